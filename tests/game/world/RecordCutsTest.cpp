// Every record family the client takes from a game server, cut short at
// every length below its full size, sent by the protocol test server to the
// client in the world: nothing reads past a record (the test build's
// address checker stops the program if anything does), every cut record is
// handled before the next marker, a payload too short to hold an id is
// refused with an Error line, every family that refuses its cut records
// says so in an Error line, and the client still draws its frames
// afterwards. The families that take a record of any length are listed
// below with their reason.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/net/MsgProcedurer.h"
#include "game/world/SocialFixture.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

using testserver::Role;

class RecordCuts : public SocialFixture {
protected:
    void SetUp() override {
        SocialFixture::SetUp();
        if (HasFatalFailure()) return;
        // The application's view draws on the screen's device.
        theView().attach(view->getDevice(), nullptr);
    }
    void TearDown() override {
        theView().attach(nullptr, nullptr);
        SocialFixture::TearDown();
    }
    // A connect reply whose key the client takes: everything sent before it
    // has been handled once the key is in.
    void settle() {
        ++marker_;
        send("send game WORLD_CONNECT stamp=" + std::to_string(marker_));
        ASSERT_TRUE(pollUntil([&] { return CClientNetIO_M::GetInstance().serverKey == marker_; })) << marker_;
    }
    // Back in the world after a family whose cut record was a whole record
    // of its own kind and took the client elsewhere (a role list of no
    // roles opens the select screen): the next families are world records.
    void backInWorld() {
        if (screenState() == kScreenWorld && world().GetUser() != nullptr) return;
        send("send game WORLD_LOGIN id_key=5 id_index=9 dbid=1005 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4 "
             "switches=\"\\x68\"");
        ASSERT_TRUE(pollUntil([&] {
            return screenState() == kScreenWorld && world().GetUser() != nullptr && world().m_bLevelLoaded;
        }));
    }
    static int errorLines(const CaptureAppender& log) {
        int n = 0;
        for (const auto& line : log.lines) n += line.rfind("<Error>", 0) == 0;
        return n;
    }

    uint32_t marker_ = 0x7A000000;
};

// The families that take their records whatever their length, so a cut
// record of theirs is no refusal and leaves no Error line.
const std::map<uint16_t, const char*>& anyLength() {
    static const std::map<uint16_t, const char*> families = {
        {31, "no action beyond the script offer"},
        {98, "no action beyond the script offer"},
        {244, "no action beyond the script offer"},
        {270, "no action beyond the script offer"},
        {467, "no action beyond the script offer"},
        {587, "no action beyond the script offer"},
        {589, "no action beyond the script offer"},
        {117, "the adding player's name runs to the record's end, of any length"},
        // Outside a battle its records are ignored, whatever their length
        // (a cut one inside a battle is refused with a line).
        {257, "a battle record, outside a battle"},
        {258, "a battle record, outside a battle"},
        {265, "a battle record, outside a battle"},
        {259, "leaving a battle takes a record of any length; with no battle there is nothing to end"},
    };
    return families;
}

// The full size of each family the test server can write; the others are
// cut from 64 bytes.
std::map<uint16_t, uint32_t> knownSizes() {
    std::map<uint16_t, uint32_t> sizes;
    for (const testserver::MessageLayout& m : testserver::messageTable())
        if (!m.event && m.size > 0) sizes.emplace(m.id, m.size);
    return sizes;
}

TEST_P(RecordCuts, EveryFamilyCutShortIsHandledWithoutFaultAndFramesGoOn) {
    const std::map<uint16_t, uint32_t> sizes = knownSizes();
    size_t count = 0;
    const game::net::MsgFamilyRow* rows = game::net::messageFamily(&count);
    ASSERT_GT(count, 0u);
    // Payloads of one byte and of none carry no message id at all.
    {
        ScopedLogCapture log;
        const uint8_t one = 28;
        ASSERT_TRUE(server_->sendRaw(Role::Game, &one, 1));
        settle();
        EXPECT_GE(errorLines(log), 1);
    }
    std::vector<std::string> silent;
    int families = 0;
    for (size_t i = 0; i < count; ++i) {
        const game::net::MsgFamilyRow& row = rows[i];
        // Id 0 is the transport's own events, never a server's record.
        if (row.id == 0) continue;
        const auto known = sizes.find(row.id);
        const uint32_t full = known != sizes.end() ? known->second : 64;
        if (full <= 2) continue;
        std::vector<uint8_t> record(full, 0);
        record[0] = static_cast<uint8_t>(row.id & 0xFF);
        record[1] = static_cast<uint8_t>(row.id >> 8);
        ScopedLogCapture log;
        for (uint32_t length = 2; length < full; ++length)
            sendBytes(Role::Game, std::vector<uint8_t>(record.begin(), record.begin() + length));
        settle();
        if (HasFatalFailure()) return;
        ++families;
        // The record cut to its id alone cannot be read by any family with
        // a body: at least that one is refused with a line.
        if (errorLines(log) == 0 && anyLength().count(row.id) == 0)
            silent.push_back(std::string(row.name) + " (" + std::to_string(row.id) + ")");
        backInWorld();
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(families, 100);
    std::string names;
    for (const std::string& s : silent) names += " " + s;
    EXPECT_TRUE(silent.empty()) << "refused cut records without an Error line:" << names;

    // The client goes on: frames are drawn.
    const int32_t before = framesPresented();
    ASSERT_GE(before, 0);
    for (int frame = 0; frame < 3; ++frame) theView().OnIdle();
    EXPECT_GT(framesPresented(), before);
    // The select server's records made its screen's owner on their way in
    // (hidden, the world stays): it goes the way the client leaves it.
    if (theView().peekSelect() != nullptr) theView().GotoSelect();
}

INSTANTIATE_TEST_SUITE_P(Headless, RecordCuts, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
