/*
 * Works out from the durability of the worn items which look each body part gets, and shows or
 * hides the window by the result. refresh() is the whole path: it sets all parts back to plain,
 * walks both equipment sets of CDlgEquip and applies a style where one is due. Applied styles are
 * also kept in an array, so partStyle() can answer without asking a label.
 */
#include "game/dialogs/items/DlgEndure.h"

#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"

using namespace vexel::engine;

const CDlgEndure::PartLook CDlgEndure::kPartLooks[kFigureParts] = {
    {"endure.label.heml", "head_warn", "head_break"},    {"endure.label.face", "face_warn", "face_break"},
    {"endure.label.body", "body_warn", "body_break"},    {"endure.label.hand", "hand_warn", "hand_break"},
    {"endure.label.leg", "leg_warn", "leg_break"},       {"endure.label.back", "back_warn", "back_break"},
    {"endure.label.foot", "foot_warn", "foot_break"},    {"endure.label.weapon", "weapon_warn", "weapon_break"},
    {"endure.label.offhand", "offhand_warn", "offhand_break"},
};

namespace endure_figure {
// The style of an unlit part is the text "null", not a null pointer.
constexpr const char* kPlainStyle = "null";
}

CDlgEndure::CDlgEndure() {
    _bAlwaysShow = true;
    // Screen changes leave the figure as it is.
    _bExemptFromHideAll = true;
    styles_.fill(endure_figure::kPlainStyle);
}

CDlgEndure::~CDlgEndure() = default;

bool CDlgEndure::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create(game::dialogLayoutPath("endure.xml").c_str(), show, modal, false);
}

void CDlgEndure::onInitDlg() {
    for (int32_t part = 0; part < kFigureParts; ++part) game::bindControl(*this, kPartLooks[part].label, partLabels_[size_t(part)]);
    if (_pWindow) _pWindow->setEnable(false);
}

const char* CDlgEndure::partStyle(int32_t part) const {
    return part >= 0 && part < kParts ? styles_[size_t(part)] : endure_figure::kPlainStyle;
}

// Only the pointer is kept, so a style has to be a string that outlives the dialog, as the
// literals here do.
void CDlgEndure::applyPartStyle(int32_t part, const char* style) {
    styles_[size_t(part)] = style;
    if (partLabels_[size_t(part)]) partLabels_[size_t(part)]->applyStyle(style);
}

void CDlgEndure::refresh(int32_t) {
    for (int32_t part = 0; part < kParts; ++part) {
        marked_[size_t(part)] = 0;
        applyPartStyle(part, endure_figure::kPlainStyle);
    }
    bool any = false;
    // Without an equipment page the loop below is skipped: all parts stay plain and the window
    // hides.
    CDlgEquip* equip = CDlgEquip::IsCreated() ? CDlgEquip::GetInstance() : nullptr;
    for (int32_t slot = 0; equip != nullptr && slot < CDlgEquip::kSlots; ++slot) {
        const tarrow::Item* item = equip->getEquipItem(slot);
        if (item == nullptr || item->_nID == 0) continue;
        // Both sets light the same figure: slots 7 and 19 both give part 7, the weapon.
        const int32_t part = slot % kParts;
        const char* style = nullptr;
        if (item->_wCountOrEndure == 0) {
            style = part < kFigureParts ? kPartLooks[part].breakStyle : nullptr;
        } else {
            // 19 of 100 gives 0.19 and warns; 20 of 100 gives 0.2, which is not below the ratio,
            // and stays plain.
            const double ratio = double(item->_wCountOrEndure) / double(item->_wCurrEndureMax);
            if (!(ratio < kWarnRatio)) continue;
            style = part < kFigureParts ? kPartLooks[part].warnStyle : nullptr;
        }
        // Necklace, ring and mount have no label: they light nothing.
        if (style == nullptr || !partLabels_[size_t(part)]) continue;
        applyPartStyle(part, style);
        marked_[size_t(part)] = 1;
        any = true;
    }
    Show(any, false);
}
