#pragma once
// The chat dialogs on a headless screen with the sample site's layouts,
// string table, emoticon and action tables and icons; the world made, with
// the characters a case makes in it; the equipment page's player record
// (whose switch field the case sets); the battle model when a case puts
// characters into its places; and helpers that read a log's lines as the
// player sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/popups/PopMenu.h"
#include "game/app/CGameHint.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/PlayerData.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/Loading.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/world/Game.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/support/GameScreen.h"
#include "game/support/WorldPlayers.h"
#include "netio/MsgQueue.h"
#include "tools/testserver/Scenario.h"
#include "platform/HostFiles.h"
#include "platform/Text.h"

namespace ferro::test {

inline std::string cp936(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}
inline std::u16string wide(const char* utf8) {
    return platform::toUtf16(utf8, platform::CodePage::Utf8).value();
}

// The switch field with every chat channel shown, and with none.
constexpr uint64_t kAllShown = game::chat::kSwitchTeam | game::chat::kSwitchGuild | game::chat::kSwitchCurMap |
                               game::chat::kSwitchWhisper;
constexpr uint64_t kAllHidden = game::chat::kSwitchNormalHidden | game::chat::kSwitchHelpHidden;

// The characters a case made, and the NPCs among them the world knows.
struct ChatRecord {
    std::vector<std::unique_ptr<CClientCharBase>> characters;
    CClientCharBase* user = nullptr;
    std::vector<vexel::kernel::rvMPID> npcsInView;
};
inline ChatRecord& chatRecord() {
    static ChatRecord r;
    return r;
}

class ChatTest : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="cell"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="label">
        <style name="default"><render mode="null" /></style>
        <style name="post_null"><render mode="null" /></style>
        <style name="post_bright"><render mode="null" /></style>
        <style name="post_dark"><render mode="null" /></style>
    </gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/icon.xml", "config/face.xml", "config/actionicon.xml", "config/tips.xml",
                                 "skin/image/icon/icon.png", "skin/image/face/01.png", "skin/image/face/02.png",
                                 "skin/image/face/ab.png", "skin/image/chat/chat.png"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        chatRecord() = ChatRecord();
        CLoading::ClearTips();
        // The chat bar's lines go through the world's checks; the chat
        // lines and the mail count the server sends reach the world's own
        // consumers; the chat finds the case's characters in the world.
        theView().GetGame();
        setSwitches(kAllShown);
    }
    void TearDown() override {
        leaveBattle();
        ChatBleb::getInstance().release();
        for (void (*destroy)() : {&CDlgChatLog::Destroy, &CDlgChat::Destroy, &CDlgChatFilter::Destroy,
                                  &CDlgChatFace::Destroy, &CDlgFace::Destroy, &vexel::engine::CDlgPopMenu::Destroy,
                                  &DlgPlayerPopMenu::Destroy, &CDlgSystem_ChatConfig::Destroy, &CDlgMap::Destroy,
                                  &CDlgSamllMap::Destroy, &CDlgEquip::Destroy})
            destroy();
        vexel::engine::FaceTable::getInstance().clear();
        CGameHint::getInstance().Clear();
        CLoading::ClearTips();
        g_IconRes.release();
        dropCharacters();
        setGameModifierFlag(0, false);
        setGameModifierFlag(1, false);
        chatRecord() = ChatRecord();
        theView().endWorld();
        GameScreen::TearDown();
    }

    // The own player's record: the equipment page keeps it (made on first
    // use); dropRecord() leaves the player without one.
    static tarrow::PlayerData& ownRecord() { return *CDlgEquip::GetInstance()->getPlayerData(); }
    static void dropRecord() { CDlgEquip::Destroy(); }
    static void setSwitches(uint64_t value) {
        ownRecord().switchWord1 = uint32_t(value);
        ownRecord().switchWord2 = uint32_t(value >> 32);
    }
    static uint64_t switches() {
        return uint64_t(uint32_t(ownRecord().switchWord1)) | (uint64_t(uint32_t(ownRecord().switchWord2)) << 32);
    }

    // The battle model running (waiting for its first round), with
    // characters of the case in its places; leaveBattle() empties those
    // places again and ends it.
    static void enterBattle() { theBattle().setStage(BATTLESTAGE_WAITING); }
    static void placeInBattle(int32_t slot, CClientCharBase* character) { theBattle().slot(slot)->lpChar = character; }
    static void leaveBattle() {
        for (int32_t slot = 0; slot < CBattle::kSlots; ++slot)
            for (const auto& c : chatRecord().characters)
                if (theBattle().getChar(slot) == c.get()) theBattle().slot(slot)->lpChar = nullptr;
        theBattle().setStage(BATTLESTAGE_PEACE);
    }

    // The case's characters leave the world and go.
    static void dropCharacters() {
        chatPlayers().release();
        if (CGame* world = theView().peekGame())
            for (const vexel::kernel::rvMPID& id : chatRecord().npcsInView) world->m_mapNPCs.erase(id);
        chatRecord().npcsInView.clear();
        chatRecord().characters.clear();
        chatRecord().user = nullptr;
    }

    // A character of the kind with a name and an id (the user when asked).
    // The world sees the players and the NPCs: the user as its own, the
    // others in view. Pets and monsters are found through their owners and
    // the battle.
    template <class T>
    static T* character(const char* name, uint32_t key, bool isUser = false) {
        auto made = std::make_unique<T>(1);
        made->setName(name);
        made->setMPID(vexel::kernel::rvMPID(key, 0));
        T* raw = made.get();
        chatRecord().characters.push_back(std::move(made));
        if (isUser) chatRecord().user = raw;
        if constexpr (std::is_base_of_v<CClientCharUser, T>) {
            if (isUser) {
                chatPlayers().enter(*raw);
                return raw;
            }
        }
        if constexpr (std::is_base_of_v<CClientCharPlayer, T>) {
            chatPlayers().add(*raw);
        } else if constexpr (std::is_base_of_v<CClientCharNPC, T>) {
            theView().GetGame()->m_mapNPCs[raw->MPID()] = raw;
            chatRecord().npcsInView.push_back(raw->MPID());
        }
        return raw;
    }
    // A player of the case leaves the world's view.
    static void leaveView(const CClientCharBase* who) { theView().GetGame()->m_mapPlayers.erase(who->MPID()); }
    static WorldPlayers& chatPlayers() {
        static WorldPlayers players;
        return players;
    }

    // A log's lines as shown: wrapped parts joined, faces as "{#code}".
    static std::vector<std::u16string> linesOf(const vexel::engine::GUI_editlog* log) {
        std::vector<std::u16string> out;
        if (log == nullptr) return out;
        for (const vexel::engine::LogLine& line : log->getLines()) {
            std::u16string text;
            for (const vexel::engine::LogRun& run : line.runs) text += run.image ? u"{#" + run.text + u"}" : run.text;
            if (line.continuation && !out.empty())
                out.back() += text;
            else
                out.push_back(text);
        }
        return out;
    }
    static std::vector<std::u16string> mainLines() { return linesOf(CDlgChatLog::GetInstance()->getMainLog()); }
    static std::vector<std::u16string> worldLines() { return linesOf(CDlgChatLog::GetInstance()->getWorldLog()); }

    // A GUI event as the dialog manager hands it on.
    static vexel::engine::GuiQueuedEvent event(uint32_t type, vexel::engine::Widget* sender, int32_t data1 = 0,
                                               int32_t data2 = 0) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return e;
    }
    // The click of a link: the log keeps the link's text as its own.
    static int32_t clickLink(const char* link, int32_t button, int32_t x = 0, int32_t y = 0) {
        CDlgChatLog* log = CDlgChatLog::GetInstance();
        log->getMainLog()->setHyperText(link);
        return log->ProcessMsg(event(vexel::engine::GUIEVENT_HYPERTEXT, log->getMainLog(), button,
                                     int32_t(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16))));
    }

    // The test server started and the client connected to its game role.
    void connectGame() {
        startServer();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectGame, 0));
        ASSERT_FALSE(nextRecord(testserver::Role::Game).empty()) << "the game handshake";
    }

    // A received chat record (228).
    static std::vector<uint8_t> chatMessage(uint8_t channel, uint32_t speaker, const std::string& name,
                                            const std::string& text) {
        std::vector<uint8_t> out(37, 0);
        out[0] = 228 & 0xFF;
        out[1] = 228 >> 8;
        out[2] = channel;
        std::memcpy(&out[3], &speaker, 4);
        std::memcpy(&out[11], name.data(), std::min<size_t>(name.size(), 21));
        out[36] = uint8_t(text.size());
        out.insert(out.end(), text.begin(), text.end());
        return out;
    }
    // Feeds a record through the consumer of its id, as the network client
    // does.
    static int32_t consume(const std::vector<uint8_t>& record) {
        const uint16_t id = uint16_t(record[0] | (record[1] << 8));
        const game::MsgConsumer& slot = game::gameTables().msgConsumers[id];
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }
};

}  // namespace ferro::test
