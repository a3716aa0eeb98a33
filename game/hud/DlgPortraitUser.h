#pragma once
// CDlgPortraitUser: the HUD block that shows the player: a portrait (a
// picture from the portrait table, or the live character while the 3D
// switch is on), the HP and MP bars with their values, the level, the mask
// and hat switches, and the battle pet's bars under a mood-styled pet
// button. Clicks on the portrait or the pet button target the player or
// the pet, complete a pending skill or item use, or open the role or pet
// page.
//
// Several control names of the layout are spelled "protraituser.*": the
// layouts carry those names, so they stay as they are.
//
// The portrait table comes from "portrait.xml" in the configuration
// folder: portrait id -> picture file and rectangle, plus a default that
// every unknown id shows. Main thread only.
#include <cstdint>
#include <map>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "game/app/ModelView.h"

class CDlgPortraitUser : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgPortraitUser)

public:
    // One picture of the portrait table.
    struct PortraitImage {
        std::string file;
        int32_t left = 0, top = 0, width = 1, height = 1;
    };
    // The display-switch bits of the mask and the hat.
    static constexpr uint32_t kMaskSwitch = 0x1000;
    static constexpr uint32_t kHatSwitch = 0x800;
    static constexpr int32_t kPetExpRange = 10000;
    static constexpr int32_t kClickSound = 20;

    ~CDlgPortraitUser() override;
    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void OnResize(bool moveAlso) override;

    void SetHP(int32_t value, int32_t max);
    void SetMP(int32_t value, int32_t max);
    void SetLevel(int32_t level);
    void SetPetHP(int32_t value, int32_t max);
    void SetPetMP(int32_t value, int32_t max);
    void SetPetExp(int32_t value, int32_t max);
    // A battle's own combatant (the user, or its pet when pet) shown on the
    // bars it owns.
    void battleValues(bool pet, int32_t hp, int32_t hpMax, int32_t mp, int32_t mpMax);
    // 0 normal, 1 glad, 2 depressed, 3 hurt, 4 angry; others are ignored.
    void SetPetMood(int32_t mood);
    void ShowPetInfo(bool show);
    void HidePet();
    // The pet button usable while the player has a pet.
    void enablePetButton(bool enable);
    // The picture or the 3D view, and the switches, from the player.
    void UpdatePortrait();
    // After a look change: nothing to do before the dialog is made, as it
    // reads the player when it is.
    static void refreshIfCreated();
    void SetPortraitIcon(int32_t id);
    // The picture of an id, or the default one.
    static const PortraitImage& GetPortraintIcon(int32_t id);
    // Parses "portrait.xml"'s text into the table; false (logged, table
    // and default unchanged) when it has no "root".
    static bool parsePortraitTable(const std::string& bytes);
    // Forgets the table and puts the built-in default back.
    static void releasePortraitTable();
    static const PortraitImage& defaultPortrait();

    // Whether the player's bars carry their "value/max" text; the settings
    // page sets it directly.
    uint8_t m_bShowValues = 1;

    ModelView& modelView() { return m_modelView; }

private:
    // A click on the portrait, on the pet button, on a switch.
    int32_t clickPortrait();
    int32_t clickPet();
    int32_t clickSwitch(uint32_t bit, int32_t kind);
    static void setBar(vexel::engine::GUI_progressbar* bar, int32_t value, int32_t max, bool text);

    vexel::utils::AutoRef<vexel::engine::Widget> m_pButtonShow;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_pHP;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_pMP;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPetWindow;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPetButton;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_pPetHP;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_pPetMP;
    vexel::utils::AutoRef<vexel::engine::GUI_progressbar> m_pPetExp;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPetFrame[3];
    vexel::utils::AutoRef<vexel::engine::Widget> m_pLevel;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pMask;
    vexel::utils::AutoRef<vexel::engine::GUI_checkbox> m_pHat;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pShow;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pModelHost;
    ModelView m_modelView;
};
