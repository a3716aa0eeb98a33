#pragma once
// The equipment page's neighbours (titles, fatigue reminders, prompts, the
// durability figure, the information card and the hair style dialog) on the
// property fixture's user, with the sample world's title table, strings and
// dialog script.
#include "PropertyFixture.h"

#include <string>
#include <vector>

#include "engine/gui/popups/DlgPrompt.h"
#include "game/data/GameClock.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/dialogs/items/DlgEndure.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/items/DlgListboxTitle.h"
#include "game/dialogs/items/DlgShellChange.h"
#include "game/dialogs/items/TitleBuff.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/Text.h"

namespace ferro::test {

// UTF-8 text of the sample's code page 936 strings.
inline std::string periphery936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}

class EquipPeriphery : public PropertyServer {
protected:
    static inline uint32_t tick_ = 0;
    static inline std::vector<std::pair<int32_t, int32_t>> customEvents_;

    void SetUp() override {
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="window"><style name="default"><render mode="null" /></style></gui>)");
        CDlgEquip::resetFatigueState();
        FatigueSettings::getInstance() = FatigueSettings();
        // Events an earlier case left queued go out before the recorder is
        // hung: a case records only its own.
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        customEvents_.clear();
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(
            6, "title test", [](const vexel::kernel::CustomEvent& e) { customEvents_.push_back({e.Data1(), e.Data2()}); });
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        std::filesystem::copy_file(site / "config" / "title.xml", host_.path() / "config" / "title.xml",
                                   std::filesystem::copy_options::overwrite_existing);
        std::string text;
        ASSERT_TRUE(platform::readWholeFile((site / "script/client/dialogs.lua").string(), &text));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "dialogs.lua"));
        clearShownTexts();
    }
    void TearDown() override {
        vexel::kernel::ScriptEventMgr::getInstance().regCustomEventHandler(6, "title test",
                                                                            vexel::kernel::CustomEventCallback{});
        run("DlgFatigue = nil Dlg_Sta = nil LuaBufferRefresh = nil");
        CDlgShellChange::Destroy();
        CDlgInfoCard::Destroy();
        CDlgEndure::Destroy();
        cDlgListboxTitle::Destroy();
        vexel::engine::CDlgPrompt::Destroy();
        CDlgEquip::resetFatigueState();
        FatigueSettings::getInstance() = FatigueSettings();
        GameClock::getInstance().setTickSource(nullptr);
        PropertyServer::TearDown();
        DlgBuffer::Destroy();
    }

    // The game clock at a second count from here on.
    static void clockAt(uint32_t seconds) {
        GameClock& clock = GameClock::getInstance();
        tick_ = 0;
        clock.setTickSource([] { return tick_; });
        clock.set(seconds);
    }
    static void advanceTo(uint32_t secondsSinceSet) { tick_ = secondsSinceSet * 1000u; }

    // The system lines shown since the last look.
    std::vector<std::string> hints() {
        std::vector<std::string> out = shownTexts();
        clearShownTexts();
        return out;
    }
    int32_t fatigueChanges() { return luabind::object_cast<int32_t>(luabind::globals(L())["DlgFatigue"]["changes"]); }
    static lua_State* L() { return vexel::kernel::l3Kernel_GetLuaManager()->state(); }
    std::vector<std::pair<int32_t, int32_t>> titleEvents() {
        vexel::kernel::ScriptEventMgr::getInstance().dispatchCustomEvents();
        std::vector<std::pair<int32_t, int32_t>> out;
        out.swap(customEvents_);
        return out;
    }
    // The worn title and owned titles of the record as set directly.
    void ownTitles(std::initializer_list<uint8_t> titles, uint8_t worn) {
        tarrow::PlayerData* data = equip_->getPlayerData();
        for (uint8_t& byte : data->titles) byte = 0;
        for (uint8_t t : titles) data->titles[t / 8] = uint8_t(data->titles[t / 8] | (1u << (t % 8)));
        data->cTitle = worn;
    }
    std::vector<std::string> titleLines() {
        std::vector<std::string> out;
        vexel::engine::GUI_listbox* list = cDlgListboxTitle::GetInstance()->list();
        for (int32_t i = 0; list != nullptr && i < list->getCount(); ++i) out.push_back(list->getText(i));
        return out;
    }
    // The buff list's entries as their icons.
    static std::vector<uint16_t> buffIcons() {
        std::vector<uint16_t> out;
        for (BuffData* entry : DlgBuffer::GetInstance()->shownList()) out.push_back(entry->getIcon());
        return out;
    }
    // A click on a control of a dialog, as the GUI queues it.
    static int32_t clickOn(vexel::engine::CDlgBase* dialog, vexel::engine::Widget* widget, int32_t type = 3,
                           int32_t data1 = 0) {
        vexel::engine::GuiQueuedEvent event;
        event.Type = type;
        event.sender = widget;
        event.Data1 = data1;
        return dialog->ProcessMsg(event);
    }
};

}  // namespace ferro::test
