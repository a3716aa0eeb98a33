#pragma once
// The skill page on a headless screen with the sample site's layouts, skill
// and buff tables, string table and icons; the extra skill slots set by the
// case on the real buff list's VIP entry; the hints read back from the real
// chat log.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "../../items/InventoryFixture.h"
#include "game/app/GameTables.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/data/EffectRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/support/GameScreen.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"

namespace ferro::test {

inline std::string cp936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}

class SkillPage : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="statictext"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/icon.xml", "skin/image/icon/icon.png", "skin/image/icon/lock.png",
                                 "config/skillbase.bin", "config/buffinfo.xml", "config/skillres.xml"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        setExtraSlots(0);
        // The chat log that shows the hints, empty.
        ASSERT_NE(CDlgChatLog::GetInstance()->getMainLog(), nullptr);
        clearShownTexts();
        page_ = CDlgSkill::GetInstance();
    }
    void TearDown() override {
        CDlgSkill::Destroy();
        CDlgEquip::Destroy();
        CDlgItem::Destroy();
        DlgBuffer::Destroy();
        CDlgChatLog::Destroy();
        CDlgChatFilter::Destroy();
        g_IconRes.release();
        CDlgSkill::traverseSkills(nullptr);
        GameScreen::TearDown();
    }

    // The extra skill slots the buff list's VIP entry grants.
    static void setExtraSlots(int32_t extra) {
        DlgBuffer::getInstance()->getVIPData(CDlgSkill::kVipExtraSlotsEntry)->m_dwValue1 = uint32_t(extra);
    }

    void connectGame() {
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(testserver::Role::Game).empty()) << "the game handshake";
    }

    // A 216 record of (slot, id, level, enchant id, rate) entries; count
    // may claim more than there are.
    struct Learned {
        uint8_t slot;
        uint16_t id;
        uint8_t level;
        uint16_t enchant = 0;
        uint16_t rate = 0;
    };
    static std::vector<uint8_t> skillList(const std::vector<Learned>& skills, int32_t count = -1) {
        const uint16_t n = uint16_t(count < 0 ? int32_t(skills.size()) : count);
        std::vector<uint8_t> out = {216 & 0xFF, 216 >> 8, uint8_t(n), uint8_t(n >> 8)};
        for (const Learned& s : skills) {
            out.insert(out.end(), {s.slot, uint8_t(s.id), uint8_t(s.id >> 8), s.level, uint8_t(s.enchant),
                                   uint8_t(s.enchant >> 8), uint8_t(s.rate), uint8_t(s.rate >> 8)});
        }
        return out;
    }
    static std::vector<uint8_t> skillLearn(uint8_t slot, uint16_t id, uint8_t level) {
        return {376 & 0xFF, 376 >> 8, slot, uint8_t(id), uint8_t(id >> 8), level};
    }
    // Feeds a record through the consumer of its id, as the network client
    // does.
    static int32_t consume(const std::vector<uint8_t>& record) {
        const uint16_t id = uint16_t(record[0] | (record[1] << 8));
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        EXPECT_NE(slot.operation, nullptr) << id;
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }
    int32_t event(uint32_t type, vexel::engine::Widget* sender, int32_t data1 = 0, int32_t data2 = 0) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return page_->ProcessMsg(e);
    }
    static bool shown(const vexel::engine::Widget* widget) { return widget != nullptr && widget->isShown(); }

    CDlgSkill* page_ = nullptr;
};

}  // namespace ferro::test
