// The user's NPC contact by NPC type and its gathering, through the protocol
// test server: the requests it sends (242, 250, 385, 389, 390, 593), the
// hints of its refusals and the order in which they come.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/characters/UserFixture.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "kernel/LogCapture.h"
#include "game/play/PlayRes.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

// Each test enters the world, places the user on a cell with NPCs near it and drives a contact or
// gathering call. It then compares three things: the records the test server received, the hint
// lines the user saw and the user's state. The fixture adds the hint texts and the Lua class
// registrations these paths need. Its reset() brings the user back to one known start and drains
// old records and hints, so that a table row sees just what it caused itself.
class UserNPC : public UserFixture {
protected:
    void SetUp() override {
        UserFixture::SetUp();
        // A fatal assertion in the base's SetUp returns from that function alone. Without this
        // check the lines below would go on with a world that was never built.
        if (HasFatalFailure()) return;
        // The hints of the contact and gathering, added to the world's table.
        std::ifstream in(host_.path() / "config" / "stringres.xml");
        std::stringstream text;
        text << in.rdbuf();
        std::string table = text.str();
        // The hints go in front of the last closing root tag, so the table stays one document and
        // the entries the base wrote are kept. Should the tag be absent, rfind gives npos and
        // insert throws instead of writing a broken table.
        table.insert(table.rfind("</root>"), R"(
  <string id="YOU_ARE_NOT_LEADER" str="not the leader" />
  <string id="ITEM_NPC_SELECTION" str="item goods" />
  <string id="PET_NPC_SELECTION" str="your pets" />
  <string id="PET_NPC_NOPET" str="no pets" />
  <string id="ITEM_FULL_CAN_NOT_UNRIDE" str="no room for the mount" />
  <string id="GATHER_ERROR_PLAYERSTATE" str="busy" />
  <string id="GATHER_ERROR_N0SKILL" str="no skill" />
  <string id="GATHER_ERROR_N0ENOUGH_EXP" str="level %d of %s needed" />
  <string id="GATHER_ERROR_NOTOOL" str="no tool for %s" />
  <string id="GATHER_ERROR_ENDURE" str="tool broken" />
  <string id="STRING_ITEM_FULL" str="bag full" />
  <string id="GATHER_RIDE_UNSHOW" str="dismounted" />
  <string id="GATHER_PET_UNSHOW" str="pet recalled" />
  <string id="GATHER_STOP" str="gathering stopped" />
  <string id="GATHER_ERROR_NOSUCCESSD" str="nothing to gather" />
)");
        host_.write("config/stringres.xml", table);
        // Cleared after the file is rewritten, so that texts held from the shorter table do not
        // hide the new ones.
        g_StringRes.clear();
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        using luabind::class_;
        // The gather check of the scripts takes the NPC and the user as arguments, and luabind can
        // pass a C++ object to Lua only if its class is registered in that state. A base has to
        // stand before the classes that name it, hence the order from CClientCharBase down.
        luabind::module(L)[(class_<CClientCharBase>("ClientChar"),
                            class_<CClientCharPlayer, CClientCharBase>("ClientPlayer"),
                            class_<CClientCharUser, CClientCharPlayer>("ClientUser"),
                            class_<CClientCharNPC, CClientCharBase>("ClientNPC"))];
    }
    void TearDown() override {
        // Some rows define this global in the Lua state. It is removed before the base tears down,
        // so that a later test does not gather under the last row's answer.
        vexel::kernel::l3Kernel_GetLuaManager()->DoString("formula_GatherCheck_C = nil");
        UserFixture::TearDown();
    }
    // The user idle on (3, 4) without a contact or a mount, its bag
    // stocked with the tool, nothing pending anywhere.
    void reset() {
        user()->setContactNPC(rvMPID(), 0);
        user()->setState(CClientCharUser::kStateIdle);
        user()->setTeam(nullptr);
        stockBag();
        ride(false);
        // The drain comes after the setters and the dismount, because those may send records or
        // write hints of their own. Moved further up, it would let them leak into the next
        // comparison.
        receivedUpToSentinel();
        clearSystemLines();
    }
    // The two flags are the caller's own numbers: clickNPC(id, 3) is expected as flag_a=3
    // flag_b=0, and contactNPC(id, 2, 1, 1) as flag_a=1 flag_b=1. The index is fixed at 0, as the
    // NPCs contacted here have that index.
    static std::string contactLine(uint32_t key, int flagA, int flagB) {
        return "NPC_CONTACT id_key=" + std::to_string(key) + " id_index=0 flag_a=" + std::to_string(flagA) +
               " flag_b=" + std::to_string(flagB);
    }
};

TEST_P(UserNPC, ClickingEachKindOfNPC) {
    enterWorld();
    place(3, 4);
    // This player serves as the leader in the member rows. It stands at column 20, 17 columns from
    // the user, which is what makes the leader out of range in the last row.
    ASSERT_EQ(appear("id_key=38 grid_x=20 grid_y=4 dest_x=20 dest_y=4"), 0);
    struct Case {
        const char* name;
        int32_t npcType;
        bool member;  // a team member who is not the leader
        int32_t pets;
        // The return value of clickNPC. It does not say that something was sent: the gamble shop
        // returns true without a record, since it opens on the client alone.
        bool result;
        std::vector<std::string> sent;
        std::vector<std::string> dialog;  // the NPC dialog's talk
        std::vector<std::string> hints;
        // The state after the click. Rows that open the NPC dialog end in 2, the others stay in
        // the 1 that reset() left.
        int32_t state;
    };
    const Case cases[] = {
        // The NPC dialog opens on the contact; the talk comes from the server.
        {"a plain NPC", 1, false, 0, true, {contactLine(61, 3, 0)}, {"dialog "}, {}, 2},
        {"type 8 for a leader or a player alone", 8, false, 0, true, {contactLine(61, 3, 0)}, {"dialog "}, {}, 2},
        {"type 8 for a member", 8, true, 0, false, {}, {}, {"not the leader"}, 1},
        {"type 212 for a member", 212, true, 0, false, {}, {}, {"not the leader"}, 1},
        {"the select dialog without a contact to renew", 2, false, 0, false, {}, {}, {}, 1},
        {"the gamble shop", 16, false, 0, true, {}, {}, {}, 1},
        {"items", 18, false, 0, true, {contactLine(61, 3, 0)}, {"dialog item goods"}, {}, 2},
        {"pets without a pet", 19, false, 0, true, {contactLine(61, 3, 0)}, {"dialog no pets"}, {}, 2},
        {"pets with pets", 19, false, 2, true, {contactLine(61, 3, 0)}, {"dialog your pets"}, {}, 2},
        {"type 211", 211, false, 0, true, {"NPC_REQUEST_211 id_key=61 id_index=0"}, {}, {}, 1},
        {"type 211 for a member whose leader is out of range", 211, true, 0, false, {}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh NPC of the kind beside the user.
        if (world().FindNPC(rvMPID(61, 0)) != nullptr) {
            // The rows share the key 61, so the NPC of the row before must be out of the world
            // first. The message takes effect only while the client is polled, hence the wait
            // before the next NPC is placed.
            send("send game NPC_DISAPPEAR id_key=61");
            ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(61, 0)) == nullptr; }));
        }
        CClientCharNPC* npc = npcAt(61, 4061, c.npcType, 4, 4);
        ASSERT_NE(npc, nullptr);
        npc->setNPCType(c.npcType);
        // The NPC at (4, 4) is one cell from the user at (3, 4). With a range of 1 the click can
        // act at once and no walk mixes its reports into the expected records.
        npc->setContactRange(1);
        reset();
        DlgGamable::Hide();
        std::vector<tarrow::PetData> pets;
        for (int32_t slot = 0; slot < c.pets; ++slot) pets.push_back(petRecordOf(uint8_t(slot), 1));
        givePets(pets);
        // Joined after reset(), which takes the user out of its team. The user gets place 1, a
        // plain member, and player 38 leads.
        if (c.member) joinTeam(1, 38);
        // A dialog left over from the row before would count as opened by this click, so it is
        // destroyed just ahead of it, as the gamble shop was hidden above.
        CDlgNPC::Destroy();
        EXPECT_EQ(user()->clickNPC(npc->MPID(), 3), c.result);
        expectReceived(c.sent);
        std::vector<std::string> seen;
        // The talk is turned from UTF-16 into code page 936 bytes to be compared with the table;
        // text that cannot be converted shows as "?". A plain NPC gives "dialog " with nothing
        // behind it, because its talk has not come from the server yet.
        if (CDlgNPC::IsShow())
            seen.push_back("dialog " + platform::fromUtf16(CDlgNPC::GetInstance()->lastContent(),
                                                           platform::CodePage::Cp936)
                                           .value_or("?"));
        EXPECT_EQ(seen, c.dialog);
        EXPECT_EQ(DlgGamable::IsShow(), c.npcType == 16) << "the gamble shop shown";
        EXPECT_EQ(systemLines(), c.hints);
        EXPECT_EQ(user()->getState(), c.state);
        // Type 211 sends a request of its own in place of NPC_CONTACT, so the remembered contact
        // is checked just for the rows that sent a contact.
        if (!c.sent.empty() && c.npcType != 211) {
            EXPECT_TRUE(user()->isContactNPC(npc->MPID()));
        }
    }
    EXPECT_FALSE(user()->clickNPC(rvMPID(999, 0), 0)) << "an NPC the world does not know";
    CDlgNPC::Destroy();
}

// A character entering for the first time keeps the reply's deadlines, sees
// the introduction film when the load ends, and its job's tutor is
// contacted when it comes into view, once.
TEST_P(UserNPC, ANewCharactersTutorIsContactedWhenItComesIntoView) {
    // The configuration is released before the file is written, so that the tutors are read from
    // this file and not kept from an earlier load.
    CClientCharNPC::releaseObjectStateConfig();
    host_.write("config/objectState.xml", R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <tutor job="0" dbid="4071"/>
  <tutor job="1" dbid="4070"/>
</root>)");
    // A failed ASSERT returns from the middle of the test. The destructor still runs then, and the
    // tutors of this test do not stay for the next; the films below are guarded in the same way.
    struct Release {
        ~Release() { CClientCharNPC::releaseObjectStateConfig(); }
    } release;
    // The two first-entry films, so that the one that plays can be told.
    CPlayRes::getInstance()->unloadForTesting();
    CPlayRes::getInstance()->loadFromBytes(R"(<root>
<play_style playname="cartoonplay_girl" rect="0, 0, 400, 300"><mode name="sound"><step id="1" path="/g.wav" /></mode></play_style>
<play_style playname="cartoonplay_boy" rect="0, 0, 400, 300"><mode name="sound"><step id="1" path="/b.wav" /></mode></play_style>
</root>)");
    struct Films {
        ~Films() { CPlayRes::getInstance()->unloadForTesting(); }
    } films;
    connectGame();
    // Job bit 2 is the job of index 1; sex 2 sees the girl's film.
    send("send game WORLD_LOGIN id_key=5 id_index=9 kind=0 name=\"Ann\" map=7 grid_x=3 grid_y=4 sex=2 job=2 "
         "entered=0 first_deadline=100 second_deadline=200");
    // The film and the pending tutor are decided when the level has loaded, so the wait covers
    // both the user and the load. Checking after the user alone appears would be too early.
    ASSERT_TRUE(pollUntil([&] { return user() != nullptr && world().m_bLevelLoaded; }));
    ASSERT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{32, 0}));
    EXPECT_TRUE(CPlayRes::getInstance()->isPlaying("cartoonplay_girl"));
    EXPECT_FALSE(CPlayRes::getInstance()->isPlaying("cartoonplay_boy"));
    EXPECT_FALSE(user()->isIntroPending());
    EXPECT_TRUE(user()->isTutorPending());
    // The user keeps the login reply's deadlines.
    EXPECT_EQ(user()->getSecondDeadline() - user()->getFirstDeadline(), 100);
    EXPECT_GE(user()->getFirstDeadline(), 100);
    reset();

    // The catalogue entry with its contact distance has to exist before the NPC appears, because
    // the tutor is contacted on coming into view. The NPC at (4, 4) is one cell from the user,
    // well inside the distance of 3.
    auto comes = [&](uint32_t key, int32_t dbid) {
        catalogue(dbid, 1, "Tutor");
        world().GetNPCInfo(dbid)->nContactDistance = 3;
        send("send game NPC_APPEAR id_key=" + std::to_string(key) + " dbid=" + std::to_string(dbid) +
             " grid_x=4 grid_y=4 dest_x=4 dest_y=4");
        ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(key, 0)) != nullptr; }));
    };
    // The user's job has index 1, whose tutor is 4070. The NPC 4071 belongs to job 0, so it
    // neither causes a contact nor uses up the pending one.
    comes(61, 4071);  // the tutor of another job
    expectReceived({});
    EXPECT_TRUE(user()->isTutorPending());
    comes(62, 4070);
    expectReceived({"NPC_CONTACT id_key=62 id_index=0"});
    EXPECT_FALSE(user()->isTutorPending());
    // Seen again, the tutor is left alone.
    reset();
    send("send game NPC_DISAPPEAR id_key=62");
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(62, 0)) == nullptr; }));
    comes(62, 4070);
    expectReceived({});
}

TEST_P(UserNPC, ClosingAContactSendsOnce) {
    enterWorld();
    place(3, 4);
    CClientCharNPC* npc = npcAt(62, 4062, 1, 4, 4);
    ASSERT_NE(npc, nullptr);
    reset();
    // With no contact held, closing sends nothing.
    user()->closeNPCContact();
    expectReceived({});
    EXPECT_TRUE(user()->contactNPC(npc->MPID(), 2, 1, 1));
    EXPECT_FALSE(user()->enterNPCService(rvMPID(999, 0)));
    EXPECT_TRUE(user()->enterNPCService(npc->MPID()));
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateDialogNPC);
    // The first call sends the close and forgets the contact; the second finds none and stays
    // silent. That is why two calls give one NPC_CONTACT_CLOSE.
    user()->closeNPCContact();
    user()->closeNPCContact();
    expectReceived({contactLine(62, 1, 1), "NPC_CONTACT_CLOSE id_key=62 id_index=0"});
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateIdle);
    EXPECT_EQ(user()->getContactNPC(), rvMPID());
}

TEST_P(UserNPC, GatheringBeginsRepeatsAndStops) {
    enterWorld();
    place(3, 4);
    // The two kinds differ in their tool: type 101 is a resource gathered with one, type 4 a box
    // gathered without. Both stand next to (3, 4), so no walk is needed.
    CClientCharNPC* herbs = npcAt(63, 4063, 101, 4, 4);
    CClientCharNPC* box = npcAt(64, 4064, 4, 3, 5);
    ASSERT_TRUE(herbs != nullptr && box != nullptr);
    herbs->setNPCType(101);
    box->setNPCType(4);
    gatherer(5);
    reset();

    ASSERT_TRUE(user()->clickNPC(herbs->MPID(), 0));
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateGather);
    user()->continueGather();
    user()->continueGather();
    expectReceived({"GATHER_BEGIN id_key=63 id_index=0 tool=7", "GATHER_CONTINUE tool=7", "GATHER_CONTINUE tool=7"});

    // The server's stop with its retry byte: a resource is gathered again.
    user()->endGather(true);
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateGather);
    EXPECT_TRUE(user()->isContactNPC(herbs->MPID()));
    expectReceived({"GATHER_BEGIN id_key=63 id_index=0 tool=7"});

    // Without its tool the next round stops.
    stockBag(CDlgItem::kNoSlot);
    user()->continueGather();
    expectReceived({"GATHER_STOP"});
    EXPECT_EQ(systemLines(), std::vector<std::string>{"gathering stopped"});
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateIdle);
    EXPECT_EQ(user()->getContactNPC(), rvMPID());
    // Gathering has already ended, so a further stop must not send a second GATHER_STOP.
    user()->stopGather(true);
    expectReceived({});

    // A box needs no tool and is never started again.
    reset();
    // The contact and the state are set by hand, so no GATHER_BEGIN is sent and the expected list
    // holds the continue alone. Its tool=255 marks a round without a tool.
    user()->setContactNPC(box->MPID(), 0);
    user()->setState(CClientCharUser::kStateGather);
    user()->continueGather();
    user()->endGather(true);
    expectReceived({"GATHER_CONTINUE tool=255"});
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateIdle);
    EXPECT_EQ(user()->getContactNPC(), rvMPID());

    // Walking ends a gathering.
    reset();
    ASSERT_TRUE(user()->beginGather(herbs));
    // One step from (3, 4) to (3, 3) is a row less, code 6 in the step table. The stop goes out
    // before the step report, so the server sees the gathering end before the user leaves its
    // cell. stopMove() then flushes the single step, which is too few to be sent alone.
    frame(3, 4, 3, 3);
    user()->stopMove();
    expectReceived({"GATHER_BEGIN id_key=63 id_index=0 tool=7", "GATHER_STOP",
                    "MOVE_STEPS count=1 codes=\"\\x06\" grid_x=3 grid_y=3"});
    EXPECT_EQ(user()->getState(), CClientCharUser::kStateIdle);
    EXPECT_EQ(server_->walkFailures(), std::vector<std::string>{});
}

TEST_P(UserNPC, GatheringRefusalsComeInOrder) {
    enterWorld();
    place(3, 4);
    CClientCharNPC* herbs = npcAt(65, 4065, 101, 4, 4);
    ASSERT_NE(herbs, nullptr);
    herbs->setNPCType(101);
    herbs->setLevel(3);
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and work through the fixture's
        // static helpers and the singletons.
        void (*setup)();
        const char* script;  // formula_GatherCheck_C's body, null for none
        bool result;
        std::vector<std::string> sent;
        std::vector<std::string> hints;
        int logLines;  // of the invalid script answer
    };
    const Case cases[] = {
        {"no profession", [] { giveProfessions({}); }, nullptr, false, {}, {"no skill"}, 0},
        {"too low a level", [] { giveProfessions({professionOf(101, 0, 200)}); }, nullptr, false, {},
         {"level 3 of "}, 0},
        {"no tool", [] { stockBag(CDlgItem::kNoSlot); }, nullptr, false, {}, {"no tool for "}, 0},
        // The bag offers no worn-out tool.
        {"a broken tool", [] { stockBag(kToolSlot, 0); }, nullptr, false, {}, {"no tool for "}, 0},
        {"no empty slot", [] { stockBag(kToolSlot, 50, 0); }, nullptr, false, {}, {"bag full"}, 0},
        {"a shown pet is recalled even when the scripts refuse",
         [] {
             givePets({petRecordOf(2, 1)});
             // The pet is shown, so it is recalled with slot=127 ahead of the script's answer. The
             // row expects that record even though the gathering is then refused.
             CDlgPet::GetInstance()->setShowIndex(2);
         },
         "return false", false, {"PET_CHOOSE_SHOW slot=127"}, {"pet recalled"}, 0},
        // The mount goes to the bag's one free slot, its last.
        {"the mount comes off, then one empty slot is too few",
         [] {
             ride(true);
             // One free slot is enough for the mount but leaves none for the goods. Of 30 slots
             // the last has index 29, hence inventory=29, and the refusal that follows is "bag
             // full".
             stockBag(kToolSlot, 50, 1);
         },
         nullptr, false, {"UNEQUIP_ASK position=11 inventory=29"}, {"dismounted", "bag full"}, 0},
        {"a script answer that is no boolean", [] {}, "return 1", false, {}, {}, 1},
        {"everything in order", [] {}, "return true", true, {"GATHER_BEGIN id_key=65 id_index=0 tool=7"}, {}, 0},
    };
    // The slot number 29 expected above rests on this capacity, so a bag of another size ends the
    // test here.
    ASSERT_EQ(CDlgItem::GetInstance()->getCapacity(), 30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // reset(), no pets and a level 5 gatherer make a start where everything is in order; the
        // row's setup then spoils one condition. It has to run last, or the defaults would put
        // back what it took away.
        reset();
        givePets({});
        gatherer(5);
        c.setup();
        auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
        // The check is defined anew or set to nil in every row, so no row answers with the script
        // of the one before.
        const std::string check = c.script != nullptr
                                      ? std::string("function formula_GatherCheck_C(t, npc, user) ") + c.script + " end"
                                      : std::string("formula_GatherCheck_C = nil");
        ASSERT_TRUE(lua->DoString(check.c_str()));
        ScopedLogCapture log;
        EXPECT_EQ(user()->beginGather(herbs), c.result);
        const std::vector<std::string> hints = systemLines();
        ASSERT_EQ(hints.size(), c.hints.size());
        // Hints are compared by their beginning, since some go on with a name, as in "no tool for
        // " and "level 3 of ". The sizes are asserted equal first, which keeps the index inside
        // both lists.
        for (size_t i = 0; i < c.hints.size(); ++i) EXPECT_EQ(hints[i].rfind(c.hints[i], 0), 0u) << hints[i];
        EXPECT_EQ(log.count("formula_GatherCheck_C return an invalid value"), c.logLines);
        expectReceived(c.sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Headless, UserNPC, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
