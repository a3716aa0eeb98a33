// The house as scripts see it on a real Lua state, the VIP item bridge, and
// the lines a key adds to its prompt.
#include "HomeFixture.h"
#include "engine/gui/popups/Prompt.h"
#include "game/data/DataLua.h"
#include "game/lua/GameLua.h"
#include "game/lua/GameRecordsLua.h"
#include "game/support/LuaChunks.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"

namespace ferro::test {
namespace {

// Runs scripts against the model of the fixture: a test sets up a house or keys in C++, evaluates
// Lua expressions through show, and compares the text that comes back. Each test gets the housing
// bindings registered on its Lua state by SetUp.
class HomeLua : public HomeTest {
protected:
    void SetUp() override {
        HomeTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before the Lua state is used.
        if (HasFatalFailure()) return;
        registerItemLua(L);
        game::lua::registerPetRecordsLua(L);
        game::gameTables().gameLuaSteps[game::kLuaHome](L);
        game::lua::gameLuaGroups().homeFunctions(L);
    }
    void TearDown() override {
        // The payment ids are static values handed out by reference, so an id that a script set
        // would last into the next test unless the defaults are written back.
        ClientHome::dormPayItem() = ClientHome::kDefaultDormPayItem;
        ClientHome::apartmentPayItem() = ClientHome::kDefaultApartmentPayItem;
        // Clears the globals the tests leave behind while the base fixture is still up; a leftover
        // lua_home_usevip would spoil the check that a missing function is logged.
        run("lua_home_usevip = nil t = nil");
        HomeTest::TearDown();
    }
    std::string show(const std::string& expression) { return showLuaValue(L, expression); }
    // The text resources are CP936 bytes while prompt lines hold UTF-16, so expected texts go
    // through this first. A failed conversion gives "?".
    static std::u16string wide(const std::string& cp936) {
        return platform::toUtf16(cp936, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u"?");
    }
    static std::string s(const char* key) { return g_StringRes.GetString(key); }
};

// Fills the model from message 824 and reads it back through the bindings. The box getters give
// nil one past the last slot: 90 for items, 10 for pets. A feed place answers with the box slot it
// holds, so place 0 gives 1, and 255 stands for no slot.
TEST_P(HomeLua, TheHouseThroughItsClassChain) {
    ownHouse();
    const std::pair<const char*, const char*> cases[] = {
        {"g_ClientHome._nID", "7"},           {"g_ClientHome._nZone", "3"},
        {"g_ClientHome._nAddress", "9"},      {"g_ClientHome._nRental", "100"},
        {"g_ClientHome._nRentTime", "500000"}, {"g_ClientHome._nLastPayRental", "1000000"},
        {"g_ClientHome._nRentalBanance", "250"}, {"g_ClientHome._nItemMax", "30"},
        {"g_ClientHome._nPetMax", "4"},       {"g_ClientHome._nPetEnergy", "80"},
        {"g_ClientHome._nPetEnergyMax", "200"}, {"g_ClientHome._nLastFeedPet", "999000"},
        {"class_info(g_ClientHome).name", "ClientHome"},
        {"g_ClientHome:getItem(2)._nID", "701"}, {"g_ClientHome:getItem(90)", "nil"},
        {"g_ClientHome:getPet(3)._cPos", "3"},   {"g_ClientHome:getPet(10)", "nil"},
        {"g_ClientHome:getPetFeed(0)", "1"},     {"g_ClientHome:getPetFeed(5)", "255"},
        {"g_ClientHome:getbed()", "2"},          {"checkShowHomeDebt()", "false"},
        {"getHomeDormPayItemId()", "16281"},     {"getHomeApartmentItemId()", "16282"},
    };
    // Defines class_info in the Lua state, which one of the expressions above calls.
    luabind::bind_class_info(L);
    for (const auto& [expression, expected] : cases) EXPECT_EQ(show(expression), expected) << expression;
    // An assignment is a statement in Lua, so it is wrapped in a function to pass as an
    // expression. The error it raises comes back as text, which must name the property as
    // read-only.
    EXPECT_EQ(show("(function() g_ClientHome._nID = 1 end)()").find("read-only") != std::string::npos, true);
    // The payment ids take 1 .. 0x7ffffffe only.
    run("setHomeDormPayItemId(0) setHomeApartmentItemId(2147483647)");
    // 0 lies just below the range and 2147483647, which is 0x7fffffff, just above it. Both calls
    // are ignored and the defaults stay.
    EXPECT_EQ(show("getHomeDormPayItemId()"), "16281");
    EXPECT_EQ(show("getHomeApartmentItemId()"), "16282");
    // A value inside the range is taken, and the C++ side sees the same static value.
    run("setHomeDormPayItemId(5)");
    EXPECT_EQ(ClientHome::dormPayItem(), 5);
}

// Each fresh call rebuilds its list from the inventory, and the for loop then walks it. The
// argument is a zone to keep, or -1 for all zones. Both chief key items count as chief keys, and
// entries come in slot order.
TEST_P(HomeLua, KeyListsInAForLoop) {
    put(key(0, kChiefKey, 3, 9, 5));
    put(key(1, kTitleDeed, 3, 9, 5));
    put(key(2, kChiefKey, 4, 17, 6));
    put(key(3, kSubKey, 3, 9, 5));
    put(key(5, kChiefKey2, 3, 40, 8));
    const std::string list =
        "t = {} for k in g_ClientHome.chiefkeys do t[#t + 1] = k.nPos .. '=' .. k.nStr end r = table.concat(t, ',')";
    run("g_ClientHome:freshchiefkey(-1) " + list);
    const std::string zone3 = home().getAddressText(3, 9);
    const std::string zone4 = home().getAddressText(4, 17);
    const std::string far = home().getAddressText(3, 40);
    EXPECT_EQ(luabind::object_cast<std::string>(global("r")), "0=" + zone3 + ",2=" + zone4 + ",5=" + far);
    // Zone 3 drops the key in slot 2, which belongs to zone 4, and leaves slots 0 and 5.
    run("g_ClientHome:freshchiefkey(3) " + list);
    EXPECT_EQ(luabind::object_cast<std::string>(global("r")), "0=" + zone3 + ",5=" + far) << "never the title deed";
    run("g_ClientHome:freshtitle(-1) t = {} for k in g_ClientHome.titlekeys do t[#t + 1] = k.nPos end "
        "r = table.concat(t, ',')");
    EXPECT_EQ(luabind::object_cast<std::string>(global("r")), "1");
    // The one sub key is of zone 3, so asking for zone 4 gives an empty list and the joined text
    // is empty.
    run("g_ClientHome:freshsubkey(4) t = {} for k in g_ClientHome.subkeys do t[#t + 1] = k.nPos end "
        "r = table.concat(t, ',')");
    EXPECT_EQ(luabind::object_cast<std::string>(global("r")), "");
    // The argument is an inventory slot, not a place in a list; 255 is the answer when the slot
    // holds no key.
    EXPECT_EQ(show("g_ClientHome:getkeyzone(2)"), "4");
    EXPECT_EQ(show("g_ClientHome:getkeyzone(1)"), "255") << "a title deed is no key";
    EXPECT_EQ(show("g_ClientHome:getkeyzone(9)"), "255") << "an empty slot";
    // A line whose text fills all 256 bytes reads 255 of them.
    ClientHome::Home_Key_Info full;
    // The entry is put straight into the list without a fresh call, and its text has no
    // terminating zero. Reading must stop inside the array by itself.
    full.nPos = 7;
    std::memset(full.nStr, 'x', sizeof full.nStr);
    home().getChiefKeys().assign(1, full);
    EXPECT_EQ(show("(function() for k in g_ClientHome.chiefkeys do return #k.nStr end end)()"), "255");
}

TEST_P(HomeLua, TheVipItemGoesToItsScriptFunction) {
    // The item is only built, not put into the inventory; the script function receives its slot
    // number, 13.
    const tarrow::Item vip = record(13, kCharm);
    {
        ScopedLogCapture log;
        luahome::usevip(&vip);
        EXPECT_EQ(log.count("luahome::usevip"), 1) << "no function";
        luahome::usevip(nullptr);
        // The count stays at 1, so a null item returns without a log line of its own.
        EXPECT_EQ(log.count("luahome::usevip"), 1);
    }
    run("function lua_home_usevip(position) used = position end");
    luahome::usevip(&vip);
    EXPECT_EQ(show("used"), "13");
    // Through the inventory's use of a house VIP item (function 252).
    ASSERT_TRUE(g_ItemDB->parseItemXml("<?xml version=\"1.0\" encoding=\"gb2312\"?>\n<root>\n"
                                       "<item id=\"790\" name=\"HouseVip\" type=\"4096\" needoccasion=\"3\" func1=\"252\"/>\n"
                                       "</root>\n"));
    put(record(14, 790));
    user_.setState(CGame::kStateIdle);
    // Clears the 13 of the direct call, so that the 14 below can only come from useItem.
    run("used = nil");
    item_->useItem(14);
    EXPECT_EQ(show("used"), "14");
    // An error raised inside the script function must not leave usevip; it ends as one log line.
    run("function lua_home_usevip() error('broken') end");
    ScopedLogCapture log;
    luahome::usevip(&vip);
    EXPECT_EQ(log.count("[LUA]error occurred when call luahome::usevip"), 1);
    run("used = nil");
}

// The prompt combines the key's own data with the stored summary of its house, found by zone 4 and
// address 17. The lock number 77 is the same in the key and in the summary.
TEST_P(HomeLua, KeyPromptColoursAndLines) {
    put(key(4, kChiefKey, 4, 17, 77));
    const tarrow::Item& held = *item_->getItem(4);
    constexpr int32_t kWeek = 604800;
    constexpr int32_t kDay = 86400;
    struct Case {
        int32_t deadline;  // seconds left; 0 or less: overdue
        int32_t energy;
        int32_t energyMax;
        uint32_t deadlineColour;
        std::string deadlineLine;
        uint32_t energyColour;
    };
    const std::string owe = s("HOME_DEADLINE") + " " + s("HOME_OWE");
    const std::string left = s("HOME_DEADLINE") + " ";
    const Case cases[] = {
        {2 * kDay + 1, 0, 50, 0xee6000ffu, left + "2" + s("STRING_DAY"), 0xee0000ffu},
        {3 * kDay, 100, 50, 0xeeee00ffu, left + "3" + s("STRING_DAY"), 0xee6000ffu},
        {-1, 150, 200, 0xee0000ffu, owe + "1" + s("STRING_WEEK"), 0xeeee00ffu},
        {-8 * kDay, 150, 100, 0xee0000ffu, owe + "2" + s("STRING_WEEK"), 0xee0000ffu},
    };
    // Every case starts from an empty model, so no summary of the case before is left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deadline);
        home().reset();
        // The clock reads kNow plus the ticks. With 3 days left it stands 604800 - 259200 = 345600
        // seconds after kNow. A negative deadline moves it past the paid week; the largest case,
        // 1296000 seconds, still fits 32 bits as milliseconds.
        tickMs_ = uint32_t(kWeek - c.deadline) * 1000u;  // one week bought at kNow
        tarrow::HomeQueryInfo info{};
        info.zone = 4;
        info.address = 17;
        info.lockNumber = 77;
        // A balance of 100 at a rent of 100 a week pays for exactly one week from lastPay.
        info.balance = 100;
        info.rental = 100;
        info.lastPay = kNow;
        info.itemSlots = 30;
        info.petSlots = 4;
        info.energy = c.energy;
        info.energyMax = c.energyMax;
        home().updateHomeInfo(info);
        vexel::engine::QePrompt prompt;
        home().createKeyPrompt(held, prompt);
        const auto& lines = prompt.getLines();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], (vexel::engine::PromptLine{0xeeee00ffu, u""}));
        EXPECT_EQ(lines[1], (vexel::engine::PromptLine{0xeeee00ffu,
                                                       wide(s("HOME_ADDRESS") + " " + home().getAddressText(4, 17))}));
        EXPECT_EQ(lines[2], (vexel::engine::PromptLine{c.deadlineColour, wide(c.deadlineLine)}));
        EXPECT_EQ(lines[3], (vexel::engine::PromptLine{0xeeee00ffu, wide(s("HOME_ITEM_SLOT") + " 30       " +
                                                                          s("HOME_PET_SLOT") + ": 4")}));
        // The colour does not simply follow how full the energy is: 100 of 50 and 150 of 100 are
        // both over the maximum, yet their colours differ.
        EXPECT_EQ(lines[4], (vexel::engine::PromptLine{c.energyColour, wide(s("HOME_ENERGY") + " " +
                                                                            std::to_string(c.energy) + "/" +
                                                                            std::to_string(c.energyMax))}));
    }
    // A summary without a weekly rent shows no deadline line.
    tarrow::HomeQueryInfo free{};
    free.zone = 4;
    free.address = 17;
    free.lockNumber = 77;
    // Replaces the summary of the same house. Its rental of 0 leaves no week to count, so one line
    // fewer is expected.
    home().updateHomeInfo(free);
    vexel::engine::QePrompt prompt;
    home().createKeyPrompt(held, prompt);
    EXPECT_EQ(prompt.getLines().size(), 4u);
    // A key whose lock number is 0 no longer opens anything.
    put(key(6, kSubKey, 4, 17, 0));
    vexel::engine::QePrompt invalid;
    home().createKeyPrompt(*item_->getItem(6), invalid);
    // The summary of house 4, 17 is still stored, but the prompt stops after the address and the
    // notice.
    EXPECT_EQ(invalid.getLines(),
              (std::vector<vexel::engine::PromptLine>{{0xffff00ffu, wide(home().getAddressText(4, 17))},
                                                      {0xff0000ffu, wide(s("HOME_KEY_INVALID"))}}));
    // Anything but a key adds nothing.
    put(record(7, kCharm));
    vexel::engine::QePrompt plain;
    home().createKeyPrompt(*item_->getItem(7), plain);
    EXPECT_TRUE(plain.getLines().empty());
}

// Parameterised tests run only when instantiated; the single value gives one run of each.
INSTANTIATE_TEST_SUITE_P(Headless, HomeLua, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
