/*
 * Lets the user try hair styles and colours on a preview character, then sends the chosen pair
 * with the inventory slot of a hair item. Show(true) copies the user's look into the preview
 * through loadLook; the step buttons change the preview alone, and refresh brings texts and model
 * up to date. itemSlot_ has to name the item by the time OK is clicked, because sendChoice checks
 * it. A step registered at program start calls update, which animates and turns the model while
 * the dialog is shown.
 */
#include "game/dialogs/items/DlgShellChange.h"

#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgItem.h"
#include "kernel/runtime/Time.h"

using namespace vexel::engine;

namespace shell_change {

constexpr int32_t kPreviewSceneKind = 0;

// Writes the low byte first whatever the machine's own order: 258 becomes 2, 1, 0, 0.
void putLe32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(value >> (8 * i));
}

// A control that was not found is null, and an event's sender may be null too; without the first
// test the two would match.
bool on(const GuiQueuedEvent& event, const Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

}  // namespace shell_change

using namespace shell_change;

CDlgShellChange::CDlgShellChange() = default;

// The view lets go of its window before the preview is destroyed, since refresh gave the view a
// raw pointer to that character.
CDlgShellChange::~CDlgShellChange() {
    modelView_.attach(nullptr);
    preview_.reset();
}

bool CDlgShellChange::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("shellchange.xml").c_str(), show, modal, false);
}

void CDlgShellChange::onInitDlg() {
    game::bindControl(*this, "shellchange.button.turnleft", turnLeft_);
    game::bindControl(*this, "shellchange.button.turnright", turnRight_);
    game::bindControl(*this, "shellchange.button.hairstyleprev", stylePrev_);
    game::bindControl(*this, "shellchange.button.hairstylenext", styleNext_);
    game::bindControl(*this, "shellchange.button.haircolorprev", colourPrev_);
    game::bindControl(*this, "shellchange.button.haircolornext", colourNext_);
    styleText_ = GetDlgCtrl("shellchange.statictext.hairstyledesc");
    colourText_ = GetDlgCtrl("shellchange.statictext.haircolordesc");
    game::bindControl(*this, "shellchange.button.ok", ok_);
    game::bindControl(*this, "shellchange.button.cancel", cancel_);
    shell3D_ = GetDlgCtrl("shellchange.window.Shell3D");
    if (shell3D_) {
        modelView_.attach(shell3D_.get());
        // The window's width and height size the viewport; its position is left out, so the
        // viewport starts at 0, 0.
        const GuiRect rect = shell3D_->getRect();
        modelView_.setViewport(0, 0, rect.w, rect.h);
    }
}

// Each opening starts afresh: sendChoice may have disabled OK, a turn may still have been running
// when the dialog closed, and the user's look may have changed since. Hiding resets none of this.
void CDlgShellChange::Show(bool show, bool playSound) {
    if (show) {
        if (ok_) ok_->setEnable(true);
        turningLeft_ = 0;
        turningRight_ = 0;
        loadLook();
    }
    CDlgBase::Show(show, playSound);
}

void CDlgShellChange::loadLook() {
    CClientCharBase* own = CDlgEquip::ownCharacter();
    if (own == nullptr) return;
    // The preview is created at the first opening that finds an own character and reused
    // afterwards.
    if (!preview_) preview_ = std::make_unique<CClientCharBase>(kPreviewSceneKind);
    const int32_t lookId = own->getLookId();
    preview_->loadLook(lookId, true);
    lookRecord_ = CClientCharBase::getCharLookInfo(lookId);
    // A look the table lacks comes back as another record: no record then.
    if (lookRecord_ != nullptr && lookRecord_->id != lookId) lookRecord_ = nullptr;
    // Byte 0 is the hair style and byte 1 the hair colour, both indices into the look record's
    // lists. setLook takes the seven bytes as two words, low byte first: 2, 5, 0, 1 make the first
    // word 0x01000502.
    const uint8_t* look = own->getLook();
    hairStyle_ = look[0];
    hairColour_ = look[1];
    preview_->setLook(uint32_t(look[0]) | uint32_t(look[1]) << 8 | uint32_t(look[2]) << 16 | uint32_t(look[3]) << 24,
                      uint32_t(look[4]) | uint32_t(look[5]) << 8 | uint32_t(look[6]) << 16);
    refresh();
}

// The texts need a look record, but the model is rebuilt without one too, so the preview follows
// the look even when the descriptions cannot.
void CDlgShellChange::refresh() {
    if (lookRecord_ != nullptr) {
        // A look byte past its list names nothing: the text stays.
        if (hairStyle_ >= 0 && size_t(hairStyle_) < lookRecord_->hairStyles.size() && styleText_)
            styleText_->setText(lookRecord_->hairStyles[size_t(hairStyle_)].desc.c_str());
        if (hairColour_ >= 0 && size_t(hairColour_) < lookRecord_->hairColors.size() && colourText_)
            colourText_->setText(lookRecord_->hairColors[size_t(hairColour_)].desc.c_str());
    }
    if (preview_) modelView_.CreateProtagonistModel(preview_.get(), false, true);
    if (shell3D_) shell3D_->setShow(true);
}

// Wraps at both ends: with n = 5, next from 4 gives 5 % 5 = 0, and previous from 0 gives -1 and so
// 4. n must not be 0, which the callers ensure by leaving early on an empty list.
int32_t CDlgShellChange::stepIndex(int32_t index, bool next, size_t n) {
    const int32_t stepped = next ? index + 1 : index - 1;
    if (stepped < 0) return int32_t(n) - 1;
    return int32_t(size_t(stepped) % n);
}

// The other six bytes are read back from the preview and not from the user's character, so a
// colour picked earlier survives a change of style.
void CDlgShellChange::stepHairStyle(bool next) {
    if (lookRecord_ == nullptr || lookRecord_->hairStyles.empty() || !preview_) return;
    hairStyle_ = stepIndex(hairStyle_, next, lookRecord_->hairStyles.size());
    const uint8_t* look = preview_->getLook();
    preview_->setLook(uint32_t(hairStyle_ & 0xFF) | uint32_t(look[1]) << 8 | uint32_t(look[2]) << 16 |
                          uint32_t(look[3]) << 24,
                      uint32_t(look[4]) | uint32_t(look[5]) << 8 | uint32_t(look[6]) << 16);
    refresh();
}

// The counterpart of stepHairStyle for byte 1: style 2 with colour 5 puts 0x0502 in the low half
// of the first word.
void CDlgShellChange::stepHairColour(bool next) {
    if (lookRecord_ == nullptr || lookRecord_->hairColors.empty() || !preview_) return;
    hairColour_ = stepIndex(hairColour_, next, lookRecord_->hairColors.size());
    const uint8_t* look = preview_->getLook();
    preview_->setLook(uint32_t(look[0]) | uint32_t(hairColour_ & 0xFF) << 8 | uint32_t(look[2]) << 16 |
                          uint32_t(look[3]) << 24,
                      uint32_t(look[4]) | uint32_t(look[5]) << 8 | uint32_t(look[6]) << 16);
    refresh();
}

void CDlgShellChange::update(float seconds) {
    if (preview_) {
        preview_->update(seconds, 0.0f, false);
        if (Node* model = preview_->getModelNode())
            model->update(uint32_t(l3Kernel_GetTimeMs()), seconds);
    }
    // The angle grows with the elapsed time, so the turning speed does not depend on the frame
    // rate. If both flags are set, left wins.
    if (turningLeft_ != 0)
        modelView_.rotate(-seconds);
    else if (turningRight_ != 0)
        modelView_.rotate(seconds);
}

// The item is looked up again at this point because the slot's content may have changed since the
// dialog opened. It must have a nonzero id and a kind that carries the kHairItemKind bit.
void CDlgShellChange::sendChoice() {
    const tarrow::Item* item = CDlgItem::IsCreated() ? CDlgItem::GetInstance()->getItem(itemSlot_) : nullptr;
    const bool hairItem = item != nullptr && item->_nID != 0 &&
                          (g_ItemDB->getItemInfo(item->_nID)->nType & kHairItemKind) != 0;
    if (!hairItem) {
        game::ShowHint("SHELLCHANG_NOT_ITEM");
        // The dialog stays open with OK disabled until the next Show(true) enables it again.
        if (ok_) ok_->setEnable(false);
        return;
    }
    // Two id bytes and three 32-bit numbers make 14: the slot at 2, the style at 6 and the colour
    // at 10.
    uint8_t record[14] = {uint8_t(kMsgShellChange & 0xFF), uint8_t(kMsgShellChange >> 8)};
    putLe32(record + 2, itemSlot_);
    putLe32(record + 6, uint32_t(hairStyle_));
    putLe32(record + 10, uint32_t(hairColour_));
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    // The slot is forgotten once sent, so another choice needs itemSlot_ set anew.
    itemSlot_ = kNoSlot;
    Show(false, true);
}

// The base class sees each event first, and what it handles goes no further. Pressing a turn
// button just sets a flag; update does the turning until the flag is cleared.
int32_t CDlgShellChange::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgBase::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    const bool turnLeft = on(event, turnLeft_.get());
    const bool turnRight = on(event, turnRight_.get());
    switch (event.Type) {
        case GUIEVENT_MOUSELEFTDOWN:
            if (turnLeft) turningLeft_ = 1;
            if (turnRight) turningRight_ = 1;
            return turnLeft || turnRight ? kDlgHandled : kDlgNotHandled;
        // Leaving the button ends the turn without waiting for a click on it.
        case GUIEVENT_MOUSELEAVE:
            if (turnLeft) turningLeft_ = 0;
            if (turnRight) turningRight_ = 0;
            return turnLeft || turnRight ? kDlgHandled : kDlgNotHandled;
        case GUIEVENT_MOUSECLICK:
            if (game::isCloseButtonClick(*this, event) || on(event, cancel_.get())) {
                Show(false, true);
            } else if (on(event, stylePrev_.get()) || on(event, styleNext_.get())) {
                // One of the two style buttons sent this click, so a sender other than the next
                // button must be the previous one; the colour branch works alike.
                stepHairStyle(on(event, styleNext_.get()));
            } else if (on(event, colourPrev_.get()) || on(event, colourNext_.get())) {
                stepHairColour(on(event, colourNext_.get()));
            } else if (turnLeft) {
                turningLeft_ = 0;
            } else if (turnRight) {
                turningRight_ = 0;
            } else if (on(event, ok_.get())) {
                sendChoice();
            } else {
                return kDlgNotHandled;
            }
            return kDlgHandled;
        default:
            return kDlgNotHandled;
    }
}

namespace shell_change {
namespace {

// The step stays in the table whether or not the dialog exists, so it tests that first. A hidden
// dialog neither animates nor turns its model.
void installShellChangeRows() {
    game::GameTables& tables = game::gameTables();
    tables.worldDialogSteps[game::kStepDlgShellChangeIfShown] = [](float dt) {
        if (CDlgShellChange::IsCreated() && CDlgShellChange::IsShown()) CDlgShellChange::GetInstance()->update(dt);
    };
}

// Initialising this constant runs the installation during static initialisation, so gameTables()
// has to be usable that early. The comma expression supplies the value true, which nothing reads.
[[maybe_unused]] const bool g_installed = (installShellChangeRows(), true);

}  // namespace
}  // namespace shell_change
