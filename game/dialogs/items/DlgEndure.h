#pragma once
// CDlgEndure: the small always-shown figure that warns of worn equipment.
// Each body part lights in a warning look while an item worn there (in
// either set) is below a fifth of its durability, and in a broken look at
// 0; the figure shows only while some part is lit. Necklace, ring and
// mount have no part in the figure. It takes no mouse input.
// Main thread only.
#include <array>
#include <cstdint>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

class CDlgEndure : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgEndure)

public:
    static constexpr int32_t kParts = 12;
    static constexpr int32_t kFigureParts = 9;  // parts 9 to 11 have no label
    static constexpr double kWarnRatio = 0.2;
    struct PartLook {
        const char* label;
        const char* warnStyle;
        const char* breakStyle;
    };
    static const PartLook kPartLooks[kFigureParts];

    CDlgEndure();
    ~CDlgEndure() override;

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent&) override { return vexel::engine::kDlgNotHandled; }
    void onInitDlg() override;

    static bool IsShown() { return IsShow(); }
    // The whole figure computed again; the slot is not used.
    void refresh(int32_t slot = -1);
    bool isMarked(int32_t part) const { return part >= 0 && part < kParts && marked_[size_t(part)] != 0; }
    // The style a part's label shows ("null", a warning or a broken look).
    const char* partStyle(int32_t part) const;
    vexel::engine::Widget* partLabel(int32_t part) const {
        return part >= 0 && part < kParts ? partLabels_[size_t(part)].get() : nullptr;
    }

private:
    void applyPartStyle(int32_t part, const char* style);

    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kParts> partLabels_;
    std::array<uint8_t, kParts> marked_{};
    std::array<const char*, kParts> styles_{};
};
