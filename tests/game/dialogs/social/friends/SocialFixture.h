#pragma once
// The friend list and the team dialogs on the chat dialogs' headless screen
// (sample layouts and string table): the characters a case makes are found
// by id and database id, the own player is the case's user, and the
// requests the dialogs send reach the real test server.
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/popups/MsgBox.h"
#include "game/characters/ClientTeam.h"
#include "game/hud/InputBox.h"
#include "game/dialogs/social/chat/ChatFixture.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {

class SocialTest : public ChatTest {
protected:
    void TearDown() override {
        for (void (*destroy)() : {&CDlgSoce_Friend::Destroy, &CDecreasePointHint::Destroy, &CDlgTeam::Destroy,
                                  &CInputBox::Destroy, &CDlgTeamPortrait::DestroyInstance})
            destroy();
        CDecreasePointHint::setTarget(0, "");
        ChatTest::TearDown();
    }

    // The world's player of an id.
    static CClientCharBase* findById(const vexel::kernel::rvMPID& id) { return worldFindPlayer(id); }
    // A player in view with an object id and a database id; the user is
    // the world's own character.
    static CClientCharPlayer* player(const char* name, uint32_t key, int32_t dbid, bool isUser = false) {
        CClientCharPlayer* made = isUser ? static_cast<CClientCharPlayer*>(character<CClientCharUser>(name, key, true))
                                         : character<CClientCharPlayer>(name, key);
        made->setDBID(dbid);
        if (isUser) {
            // The login reply's player record names the user too.
            ownRecord().nDBID = dbid;
            std::snprintf(ownRecord().sName, sizeof ownRecord().sName, "%s", name);
        }
        return made;
    }

    // One 233-byte friend record.
    static std::vector<uint8_t> friendRecord(int32_t id, const std::string& name, bool online, uint8_t level = 1,
                                             uint16_t favour = 0, uint16_t favourToSelf = 0) {
        std::vector<uint8_t> r(CDlgSoce_Friend::kRecordBytes, 0);
        std::memcpy(r.data(), &id, 4);
        std::memcpy(r.data() + 4, name.data(), std::min<size_t>(name.size(), 21));
        r[26] = 1;
        r[27] = level;
        std::memcpy(r.data() + 30, &favour, 2);
        std::memcpy(r.data() + 32, &favourToSelf, 2);
        r[232] = online ? 1 : 0;
        return r;
    }
    static std::vector<uint8_t> withHead(uint16_t id, std::vector<uint8_t> body) {
        body.insert(body.begin(), {uint8_t(id), uint8_t(id >> 8)});
        return body;
    }
    static std::vector<uint8_t> friendList(const std::vector<std::vector<uint8_t>>& records) {
        std::vector<uint8_t> body{uint8_t(records.size())};
        for (const auto& r : records) body.insert(body.end(), r.begin(), r.end());
        return withHead(110, body);
    }
    static std::vector<uint8_t> idAndText(uint16_t message, int32_t id, const std::string& text) {
        std::vector<uint8_t> body(4);
        std::memcpy(body.data(), &id, 4);
        body.insert(body.end(), text.begin(), text.end());
        body.push_back(0);
        return withHead(message, body);
    }

    // The string table's text of a key formatted as the hint shows it.
    static std::vector<std::u16string> hintLines() { return mainLines(); }

};

}  // namespace ferro::test
