#pragma once
// The chat dialogs on a headless screen with the sample site's layouts,
// string table, emoticon and action tables and icons; a player record whose
// switch field the case sets; characters the case makes, found by name and
// id through stand-in world lookups; and helpers that read a log's lines as
// the player sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <utility>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/gui/LogBox.h"
#include "engine/gui/PopMenu.h"
#include "game/app/CGameHint.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameSeams.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/PlayerData.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/Loading.h"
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

// What the stand-ins were told.
struct ChatRecord {
    std::vector<std::string> calls;
    bool hasRecord = true;
    tarrow::PlayerData player{};
    std::vector<std::unique_ptr<CClientCharBase>> characters;
    CClientCharBase* user = nullptr;
    // Head points by character: x, y, depth.
    struct Head {
        const CClientCharBase* who;
        int32_t x, y;
        float depth;
    };
    std::vector<Head> heads;
    bool inBattle = false;
    std::vector<CClientCharBase*> combatants = std::vector<CClientCharBase*>(30, nullptr);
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
        saved_ = game::gameSeams();
        savedWorld_ = game::chat::chatWorld();
        chatRecord() = ChatRecord();
        CLoading::ClearTips();
        // No equipment page here: the filter's switch words take the chat's
        // own way out. The chat bar's lines go through the world's checks.
        game::gameSeams().sendSwitchFlags = nullptr;
        theView().GetGame();
        game::chat::installSeams();
        game::GameSeams& seams = game::gameSeams();
        seams.ownPlayerData = []() -> tarrow::PlayerData* {
            return chatRecord().hasRecord ? &chatRecord().player : nullptr;
        };
        seams.userInBattle = [] { return chatRecord().inBattle; };
        seams.battleCombatant = [](int32_t slot) -> CClientCharBase* {
            return slot >= 0 && slot < 30 ? chatRecord().combatants[size_t(slot)] : nullptr;
        };
        // The world's consumers of chat lines and of the mail count, without
        // a world: straight to the chat log and the chat bar.
        seams.msgConsumers[228] = {[]() -> void* { return CDlgChatLog::GetInstance(); },
                                   [](void* log, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
                                       return static_cast<CDlgChatLog*>(log)->addChatMsg(
                                           message, *length & vexel::netio::kPackSizeMask);
                                   }};
        seams.msgConsumers[684] = {[]() -> void* { return CDlgChat::GetInstance(); },
                                   [](void* chat, vexel::netio::NetInfo*, const uint8_t* message, uint32_t* length) {
                                       if ((*length & vexel::netio::kPackSizeMask) < 8) return -1;
                                       uint32_t count;
                                       std::memcpy(&count, message + 4, 4);
                                       static_cast<CDlgChat*>(chat)->setNewMail(int32_t(count));
                                       return 0;
                                   }};
        game::chat::ChatWorld& world = game::chat::chatWorld();
        world.user = [] { return chatRecord().user; };
        world.playerByName = [](const char* name) -> CClientCharBase* {
            for (auto& c : chatRecord().characters)
                if (c->getName() == name && c->GetCharType() != CHARTYPE_NPC) return c.get();
            return nullptr;
        };
        world.player = [](const vexel::kernel::rvMPID& id) -> CClientCharBase* {
            for (auto& c : chatRecord().characters)
                if (c->MPID() == id && (c->GetCharType() == CHARTYPE_PLAYER || c->GetCharType() == CHARTYPE_USER))
                    return c.get();
            return nullptr;
        };
        world.npc = [](const vexel::kernel::rvMPID& id) -> CClientCharBase* {
            for (auto& c : chatRecord().characters)
                if (c->MPID() == id && c->GetCharType() == CHARTYPE_NPC) return c.get();
            return nullptr;
        };
        world.headPoint = [](const CClientCharBase& c, int32_t& x, int32_t& y, float& depth) {
            x = 400, y = 300, depth = 0.5f;
            for (const auto& h : chatRecord().heads)
                if (h.who == &c) x = h.x, y = h.y, depth = h.depth;
        };
        setSwitches(kAllShown);
    }
    void TearDown() override {
        ChatBleb::getInstance().release();
        for (void (*destroy)() : {&CDlgChatLog::Destroy, &CDlgChat::Destroy, &CDlgChatFilter::Destroy,
                                  &CDlgChatFace::Destroy, &CDlgFace::Destroy, &vexel::engine::CDlgPopMenu::Destroy,
                                  &DlgPlayerPopMenu::Destroy, &CDlgSystem_ChatConfig::Destroy, &CDlgMap::Destroy,
                                  &CDlgSamllMap::Destroy})
            destroy();
        vexel::engine::FaceTable::getInstance().clear();
        CGameHint::getInstance().Clear();
        CLoading::ClearTips();
        g_IconRes.release();
        game::gameSeams() = saved_;
        game::chat::chatWorld() = savedWorld_;
        chatPlayers().release();
        setGameModifierFlag(0, false);
        setGameModifierFlag(1, false);
        chatRecord().characters.clear();
        chatRecord() = ChatRecord();
        theView().endWorld();
        GameScreen::TearDown();
    }

    static void note(const std::string& call) { chatRecord().calls.push_back(call); }
    static std::vector<std::string> takeCalls() { return std::exchange(chatRecord().calls, {}); }

    static void setSwitches(uint64_t value) {
        chatRecord().player.switchWord1 = uint32_t(value);
        chatRecord().player.switchWord2 = uint32_t(value >> 32);
    }
    static uint64_t switches() {
        return uint64_t(uint32_t(chatRecord().player.switchWord1)) |
               (uint64_t(uint32_t(chatRecord().player.switchWord2)) << 32);
    }

    // A character of the kind with a name and an id (the user when asked).
    template <class T>
    static T* character(const char* name, uint32_t key, bool isUser = false) {
        auto made = std::make_unique<T>(1);
        made->setName(name);
        made->setMPID(vexel::kernel::rvMPID(key, 0));
        T* raw = made.get();
        chatRecord().characters.push_back(std::move(made));
        if (isUser) chatRecord().user = raw;
        // The world sees them too: the user as its own, the others in view.
        if constexpr (std::is_base_of_v<CClientCharUser, T>) {
            if (isUser) {
                chatPlayers().enter(*raw);
                return raw;
            }
        }
        if constexpr (std::is_base_of_v<CClientCharBase, T>) chatPlayers().add(*raw);
        return raw;
    }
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
        const game::MsgConsumer& slot = game::gameSeams().msgConsumers[id];
        if (slot.operation == nullptr) return -100;
        uint32_t length = uint32_t(record.size());
        return slot.operation(slot.getter(), nullptr, record.data(), &length);
    }

    game::GameSeams saved_;
    game::chat::ChatWorld savedWorld_{};
};

}  // namespace ferro::test
