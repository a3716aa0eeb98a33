// The login screen through the protocol test server: the digest in the
// login handshake, refused input, reconnects, the login server's replies
// and the guard password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/gui/textboxes/EditBox.h"
#include "game/data/SoundDB.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/support/GameScreen.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/DebugOutput.h"
#include "platform/MediaFake.h"
#include "platform/Socket.h"

namespace ferro::test {
namespace {

using testserver::Role;

// Tests the login flow from both ends: a test types into the real fields, presses the button or
// Enter, then reads what the test server received and scripts its answer. The effects are checked
// in the message boxes, in the login object and in the client's network singleton, which holds the
// digest, ticket, host and ports. Connections run asynchronously, so tests wait with pollUntil
// before checking a result. Tests that loop over several logins must end the connection and close
// the boxes before the next pass, because boxTexts is compared as a whole list.
class LoginScreen : public GameScreen {
protected:
    // A failed ASSERT leaves only the function it stands in, so HasFatalFailure is asked after
    // each step that may have failed. The server must be started before the login screen is shown,
    // and the login object is fetched only after GotoLogin.
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        startServer();
        if (HasFatalFailure()) return;
        theView().GotoLogin();
        login = CLogin::peekInstance();
        ASSERT_NE(login, nullptr);
        ASSERT_NE(login->accountField(), nullptr);
        ASSERT_NE(login->passwordField(), nullptr);
    }
    // Replaces the text of both fields directly, without key events, and starts no login; the
    // caller presses the button or sends Enter afterwards.
    void type(const char* account, const char* password) {
        login->accountField()->setText(account);
        login->passwordField()->setText(password);
    }
    CLogin* login = nullptr;
};

// Gives two lower-case digits per byte, so 0x0c becomes "0c". It stops at the end of the bytes: a
// record that is too short yields a shorter string, which fails the comparison instead of reading
// past the end.
std::string hexOf(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    std::string out;
    char buf[4];
    for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
        out += buf;
    }
    return out;
}

// In the 48-byte record the account starts at byte 2 and the digest field at byte 23. The 16
// digest bytes fill 23 to 38 and five zero bytes fill 39 to 43, which makes 21.
TEST_P(LoginScreen, TheHandshakeCarriesTheAccountAndThePasswordDigestPaddedTo21Bytes) {
    // RFC 1321's test strings that fit the 20-byte field.
    const struct {
        const char* password;
        const char* digest;
    } cases[] = {
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        type("hero", c.password);
        login->OnBtnLogin();
        EXPECT_TRUE(login->isLoginInProgress());
        EXPECT_TRUE(login->isWaitBoxOpen());
        // The typed text leaves the field as soon as its digest is made.
        EXPECT_EQ(login->passwordField()->getCaption(), "");
        EXPECT_EQ(login->accountField()->getCaption(), "hero");
        const auto handshake = nextRecord(Role::Login);
        ASSERT_EQ(handshake.size(), 48u);
        // Reading stops at the first zero byte, so this also checks that the account is terminated
        // inside the record.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(handshake.data() + 2)), "hero");
        EXPECT_EQ(hexOf(handshake, 23, 16), c.digest);
        EXPECT_EQ(hexOf(handshake, 39, 5), "0000000000");
        // The client keeps the digest only, never the text.
        EXPECT_EQ(hexOf(std::vector<uint8_t>(CClientNetIO_M::GetInstance().passwordDigest,
                                             CClientNetIO_M::GetInstance().passwordDigest + 21),
                        0, 21),
                  std::string(c.digest) + "0000000000");
        // The server hangs up without a reply, which ends the login with one connect error box.
        // That leaves no login in progress and no box open when the next password is tried.
        ASSERT_TRUE(server_->closeRole(Role::Login));
        ASSERT_TRUE(pollUntil([&] { return !login->isLoginInProgress(); }));
        EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text("ERROR_CONNECT")});
        closeAllBoxes();
    }
}

// The chat's face picker is made (hidden) while the player types, so the
// world's chat has it at once.
TEST_P(LoginScreen, TheChatFacePickerIsMadeHiddenWithTheScreen) {
    EXPECT_TRUE(CDlgChatFace::IsCreated());
    EXPECT_FALSE(CDlgChatFace::IsShow());
}

// Character 13 is Enter. The second one arrives while the first login is still under way and must
// neither replace the connection nor use up an attempt: the first connect leaves two of three, and
// the count has to stay at 2.
TEST_P(LoginScreen, EnterTwiceStartsOneLogin) {
    type("hero", "abc");
    theView().OnChar(13, 13);
    const rvMPID first = CClientNetIO_M::GetInstance().currentConnection();
    ASSERT_NE(first, rvMPID{});
    theView().OnChar(13, 13);
    EXPECT_EQ(CClientNetIO_M::GetInstance().currentConnection(), first);
    EXPECT_EQ(login->attemptsLeft(), 2);
    EXPECT_EQ(nextRecord(Role::Login).size(), 48u);
}

// The check for empty input has to come before any effect: no connection is opened, and the stored
// digest stays all zero even where the password "abc" was typed.
TEST_P(LoginScreen, AnEmptyAccountOrPasswordSendsNothing) {
    const std::pair<const char*, const char*> cases[] = {{"", "abc"}, {"hero", ""}, {"", ""}};
    for (const auto& [account, password] : cases) {
        SCOPED_TRACE(std::string(account) + "/" + password);
        type(account, password);
        login->OnBtnLogin();
        EXPECT_EQ(CClientNetIO_M::GetInstance().currentConnection(), rvMPID{});
        EXPECT_FALSE(login->isLoginInProgress());
        EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text("ERROR_IDPWD_EMPTY")});
        for (uint8_t b : CClientNetIO_M::GetInstance().passwordDigest) EXPECT_EQ(b, 0);
        closeAllBoxes();
    }
}

TEST_P(LoginScreen, ThreeRefusedConnectsGiveTwoReconnectLinesThenTheConnectError) {
    const platform::SocketHandle s = platform::socketTcp();
    uint16_t closedPort = 0;
    ASSERT_TRUE(platform::socketBind(s, 0x7F000001u, 0));
    platform::socketLocalAddress(s, nullptr, &closedPort);
    platform::socketClose(s);
    CClientNetIO_M::GetInstance().loginPort = closedPort;
    // The capture has to exist before the login starts, or the first reconnect line could be
    // missed.
    platform::DebugOutputCapture log;
    type("hero", "abc");
    login->OnBtnLogin();
    ASSERT_TRUE(pollUntil([&] { return !login->isLoginInProgress(); }));
    const std::string lines = log.text();
    // The number is the attempts still left: the first refusal logs 2, the second logs 1, and the
    // third shows the error box instead of logging 0.
    const size_t two = lines.find("[CLogin::OnConnectFailed]Attempt to reconnect. 2");
    const size_t one = lines.find("[CLogin::OnConnectFailed]Attempt to reconnect. 1");
    EXPECT_NE(two, std::string::npos) << lines;
    EXPECT_NE(one, std::string::npos) << lines;
    EXPECT_LT(two, one);
    EXPECT_EQ(lines.find("Attempt to reconnect. 0"), std::string::npos);
    EXPECT_FALSE(login->isWaitBoxOpen());
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text("ERROR_CONNECT")});
}

TEST_P(LoginScreen, ALoginReplyWithoutAnAddressConnectsToTheConfiguredSelectServer) {
    type("hero", "abc");
    login->OnBtnLogin();
    ASSERT_EQ(nextRecord(Role::Login).size(), 48u);
    // A zero address and port mean that the reply names no select server, so the client has to
    // fall back on its configured one. The key, index and ticket must come back unchanged in the
    // select handshake.
    send("send login LOGIN_REPLY sm_key=0x11223344 sm_index=0x55667788 select_ip=0 select_port=0 "
         "server_time=1000 ticket=0xCAFEBABE version_flags=1");
    auto connected = nextFrom(Role::Select);
    ASSERT_TRUE(connected && connected->event);
    const auto handshake = nextRecord(Role::Select);
    // The expected record is written as a scenario line and compared by its named fields;
    // compareRecord returns an empty string when they match, otherwise a text that the failure
    // shows.
    testserver::Step expect;
    std::string error;
    ASSERT_TRUE(testserver::parseLine("expect select SELECT_HANDSHAKE account=\"hero\" sm_key=0x11223344 "
                                      "sm_index=0x55667788 ticket=0xCAFEBABE",
                                      expect, error));
    const uint16_t ports[testserver::kRoleCount] = {};
    EXPECT_EQ(testserver::compareRecord(*expect.message, expect.fields, ports, handshake.data(),
                                        static_cast<uint32_t>(handshake.size())),
              "");
    EXPECT_TRUE(login->passwordField()->getCaptionW().empty()) << "the password field is cleared";
    EXPECT_EQ(CClientNetIO_M::GetInstance().selectPort, server_->port(Role::Select));

    // The login connection, now the previous one, closes: nothing shows.
    ASSERT_TRUE(server_->closeRole(Role::Login));
    ASSERT_TRUE(pollUntil([] { return CClientNetIO_M::GetInstance().previousConnection() == rvMPID{}; }));
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{});
}

// Code 6 has a text of its own; 165, 239 and the largest 32-bit value share the general one. Here
// the client closes the connection itself, whereas in the handshake test the server does.
TEST_P(LoginScreen, ARefusalShowsTheTextOfItsCodeAndDisconnects) {
    const struct {
        const char* code;
        const char* key;
    } cases[] = {{"6", "ERROR_ID_PWD"}, {"239", "ERROR_UNDECIDED"}, {"0xFFFFFFFF", "ERROR_UNDECIDED"},
                 {"165", "ERROR_UNDECIDED"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        type("hero", "abc");
        login->OnBtnLogin();
        ASSERT_EQ(nextRecord(Role::Login).size(), 48u);
        send(std::string("send login LOGIN_ERROR code=") + c.code);
        ASSERT_TRUE(pollUntil([&] { return !login->isLoginInProgress(); }));
        EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text(c.key)});
        EXPECT_EQ(CClientNetIO_M::GetInstance().currentConnection(), rvMPID{});
        closeAllBoxes();
        // Taking the close event also removes it from the server's queue, so it can't be mistaken
        // for something from the next pass.
        auto closed = nextFrom(Role::Login);
        ASSERT_TRUE(closed && closed->event) << "the login server sees the close";
    }
}

// A small Lua table stands in for the guard script and stores the text it is given in a global.
// The second text has 10 digits and 22 letters, 32 bytes in all, so no terminating zero fits and
// the client must stop at the field's length.
TEST_P(LoginScreen, TheGuardRecordHandsItsTextToTheScript) {
    run("mibaoX = { begin = function(text) guardText = text end }");
    const struct {
        const char* text;
        std::string seen;
    } cases[] = {
        {"\"card 7\"", "card 7"},
        // All 32 bytes used: the text ends with the field.
        {"\"0123456789abcdefghijklmnopqrstuv\"", "0123456789abcdefghijklmnopqrstuv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seen);
        // Cleared in each pass, so that a text left by the previous one can't pass for a new call.
        run("guardText = nil");
        type("hero", "abc");
        login->OnBtnLogin();
        ASSERT_EQ(nextRecord(Role::Login).size(), 48u);
        send(std::string("send login LOGIN_GUARD text=") + c.text + " ticket=77 select_ip=0x7F000001 select_port=" +
             std::to_string(server_->port(Role::Select)));
        ASSERT_TRUE(pollUntil([&] { return !login->isLoginInProgress(); }));
        EXPECT_FALSE(login->isWaitBoxOpen());
        EXPECT_EQ(CClientNetIO_M::GetInstance().ticket, 77u);
        // The address 0x7F000001 is read with its highest byte first: 7F is 127, then 0, 0 and 1.
        EXPECT_EQ(CClientNetIO_M::GetInstance().selectHost, "127.0.0.1");
        const luabind::object seen = global("guardText");
        // If the script was never called the global is still nil; checking the type first reports
        // that as a plain failure before the cast.
        ASSERT_EQ(luabind::type(seen), LUA_TSTRING);
        EXPECT_EQ(luabind::object_cast<std::string>(seen), c.seen);
        // The guard record ends the login without the server closing, so the test disconnects
        // itself and takes the server's next item before logging in again.
        CClientNetIO_M::GetInstance().Disconnect();
        nextFrom(Role::Login);
    }
    run("mibaoX = nil; guardText = nil");
}

TEST_P(LoginScreen, AWrongGuardPasswordSuppressesTheCloseBox) {
    type("hero", "abc");
    login->OnBtnLogin();
    ASSERT_EQ(nextRecord(Role::Login).size(), 48u);
    send("send login WRONG_GUARD");
    // The client must have handled the record before the server closes. Otherwise the close could
    // be seen first and bring up the connect error box, as it does after a plain hang-up.
    ASSERT_TRUE(pollUntil([&] { return login->isCloseExpected(); }));
    ASSERT_TRUE(server_->closeRole(Role::Login));
    ASSERT_TRUE(pollUntil([&] { return !login->isLoginInProgress(); }));
    EXPECT_TRUE(boxTexts().empty());
}

// The register and password buttons start the desktop's opener with the
// address as its one argument; a recording opener stands first on PATH.
TEST_P(LoginScreen, OnlyWebAddressesReachTheOpener) {
    const std::string folder = (host_.path() / "bin").string();
    const std::string record = (host_.path() / "opened.txt").string();
    // The script appends its argument count and first argument as one line, so the file shows both
    // how often it ran and whether the address arrived in one piece.
    host_.write("bin/xdg-open", "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" + record + "'\n");
    std::filesystem::permissions(host_.path() / "bin" / "xdg-open", std::filesystem::perms::owner_all);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (folder + ":" + oldPath).c_str(), 1);
    g_StringRes.parse(
        "<root><string id=\"BAD1\" str=\"file:///bin/sh\"/><string id=\"BAD2\" str=\"/bin/sh\"/>"
        "<string id=\"BAD3\" str=\"http://x; rm\"/><string id=\"GOOD\" str=\"https://example.invalid/a?b=1&amp;c\"/>"
        "</root>");
    // Refused are a file address, a bare path, a web address containing a space and a semicolon,
    // and a key without an entry.
    for (const char* key : {"BAD1", "BAD2", "BAD3", "MISSING"}) EXPECT_FALSE(CLogin::OpenUrlOfKey(key)) << key;
    EXPECT_TRUE(CLogin::OpenUrlOfKey("GOOD"));
    setenv("PATH", oldPath.c_str(), 1);
    ASSERT_TRUE(eventually([&] { return !host_.read("opened.txt").empty(); }));
    // The opener is a separate process and may be caught halfway through; the line is complete
    // only once its newline is there.
    ASSERT_TRUE(eventually([&] { return host_.read("opened.txt").find('\n') != std::string::npos; }));
    EXPECT_EQ(host_.read("opened.txt"), "1|https://example.invalid/a?b=1&c\n");
}

// A video's stop (its end, or the key that skips it) empties the edit box
// the player was typing into, so the key leaves no trace there; the other
// field keeps its text.
TEST_P(LoginScreen, AVideosStopEmptiesTheFocusedEditBoxOnly) {
    vexel::engine::GUIManager* gui = vexel::engine::GUIManager::getInstance();
    // The GUI manager is a singleton, so the focus is dropped on leaving the test, even when an
    // ASSERT returns early.
    struct Restore {
        vexel::engine::GUIManager* gui;
        ~Restore() { gui->setFocus(nullptr); }
    } restore{gui};
    for (vexel::engine::GUI_edit* focused : {login->accountField(), login->passwordField()}) {
        type("hero", "abc");
        gui->setFocus(focused);
        ASSERT_EQ(gui->getFocusWidget(), focused);
        theView().VideoStop();
        EXPECT_FALSE(theView().isVideoPlaying());
        // With the account focused the captions end as "" and "abc"; with the password focused, as
        // "hero" and "".
        const bool account = focused == login->accountField();
        EXPECT_EQ(login->accountField()->getCaption(), account ? "" : "hero");
        EXPECT_EQ(login->passwordField()->getCaption(), account ? "abc" : "");
    }
}

TEST_P(LoginScreen, TheOpeningVideoIsTriedOnceAndTheLoginMusicStartsEitherWay) {
    platform::media::FakeMediaBackend media;
    platform::media::setBackendForTesting(&media);
    SoundDB::getInstance().reset();
    // Declared after the fake backend and therefore destroyed before it, so the backend is
    // unregistered while it still exists.
    struct Restore {
        ~Restore() {
            platform::media::setBackendForTesting(nullptr);
            SoundDB::getInstance().reset();
        }
    } restore;
    std::filesystem::copy_file(std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/config/soundres.xml",
                               host_.path() / "config/soundres.xml",
                               std::filesystem::copy_options::overwrite_existing);
    const std::vector<std::string> loginMusic = SoundDB::getInstance().getMusicName(0);
    const std::vector<std::string> selectMusic = SoundDB::getInstance().getMusicName(1);
    ASSERT_FALSE(loginMusic.empty());
    // If both lists were equal, the check after GotoLogin couldn't tell a change of music from
    // none.
    ASSERT_NE(loginMusic, selectMusic);
    // The first showing: the screen's window takes no video here, so the
    // video's failure path starts the music at once; the video is not
    // tried again.
    for (bool first : {true, false}) {
        SCOPED_TRACE(first);
        // The flag is set by hand for each pass: true must be used up by the showing, false must
        // stay false. Select music is put on first, so the login list found afterwards can only
        // come from GotoLogin.
        CLogin::openingVideoPending() = first;
        theView().PlayMusic(&selectMusic);
        theView().GotoLogin();
        EXPECT_FALSE(CLogin::openingVideoPending());
        EXPECT_FALSE(theView().isVideoPlaying());
        EXPECT_EQ(theView().getMusicList(), loginMusic);
    }
}

// The TEST_P bodies run only through this instantiation, once each with the parameter false.
INSTANTIATE_TEST_SUITE_P(OpenGL, LoginScreen, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
