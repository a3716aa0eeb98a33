// The whole prompt of 10,000 owned items of a small catalogue (a piece of a
// three-piece set with a gem, an empty hole, an enchantment and a creator,
// the set's other pieces, a weapon with two weapon types, a stack and a
// uses counter; function and condition texts, the set part, the scripts'
// hooks answered by a trivial script), against building the same lines with
// snprintf into a vector of strings from values prepared beforehand,
// without the database, the string table and Lua. The conditions, the worn
// set pieces and the gold are the world's user's: level 30 with 5,000 gold
// on its equipment page, wearing the set's helm and boots. A third case
// builds the prompts with the ItemManager hooks switched off (calls to a
// missing table are skipped); the difference to ours is the hooks' share.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gui/popups/Prompt.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/DataLua.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/world/Game.h"
#include "game/dialogs/items/ItemPrompts.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "library/luabind/luabind.h"
#include "platform/HostFiles.h"
#include "vfs/KernelFiles.h"

namespace {

// Times prompt building over one shared list of items, once through ItemPrompts and once through a
// hand-written peer. The first call of catalogue() writes the configuration files into a temporary
// folder, mounts it, loads the tables and hooks, and prepares the user and the items; later cases
// reuse that state. The hooks-off case changes the shared Lua globals and must put them back. The
// peer case compares line counts with the real builder for one item of each kind before it times
// anything, which relies on both lists keeping their kinds in the same order.
constexpr int kOwned = 10000;

// The peer repeats these wordings as literals in peerPrompt and plainCatalogue, so a text changed
// here has to be changed there too.
constexpr const char* kStrings = R"x(<?xml version="1.0" encoding="gb2312"?>
<root>
  <string id="STRING_PRO_STR" str="Strength"/>
  <string id="STRING_PRO_INT" str="Intellect"/>
  <string id="STRING_PRO_ATK" str="Attack"/>
  <string id="STRING_CONDITION_LEVEL" str="Requires level %d"/>
  <string id="STRING_ITEM_HELM" str="Helm"/>
  <string id="STRING_ITEM_FOOT" str="Boots"/>
  <string id="STRING_ITEM_HAND" str="Gloves"/>
  <string id="STRING_ITEM_WEAPON" str="Weapon"/>
  <string id="STRING_ITEM_EXPENDABLE" str="Expendable"/>
  <string id="NAME_NULL" str="Other"/>
  <string id="WEAPONTYPE_1" str="Sword"/>
  <string id="WEAPONTYPE_2" str="Axe"/>
  <string id="STRING_REVIVE" str="Revives with %d HP"/>
  <string id="STRING_ITEM_SET_COUNT" str="(%d pieces) "/>
  <string id="STRING_ITEM_HOLE" str="Hole"/>
  <string id="STRING_ITEM_COUNT" str="Count %d/%d"/>
  <string id="STRING_ITEM_ENDURE" str="Endurance %d/%d (%d)"/>
  <string id="STRING_ITEM_USE_NUMBER" str="Uses left %d"/>
  <string id="STRING_ITEM_CREATOR" str="Made by %s"/>
  <string id="STRING_ITEM_SELLPRICE" str="Sells for %d"/>
  <string id="STRING_ITEM_SELLPRICE_N" str="Sells %d for %d"/>
</root>
)x";

// The ruby, id 200, is never an owned item: it is reached through the helm's hole, whose value 17
// equals the ruby's valuex2. Its valuey1 of 3 is the "+3  Strength" in the peer's gem line.
constexpr const char* kItems = R"x(<root>
<item id="5001" setid="7" type="1" rare="3" countorenduremax="5000" price_sold_to_npc="120" condition1="1"
      conditionvalue1="30" func1="1" valuex1="327680" valuey1="10" func2="1" valuex2="196608" valuey2="5" func3="1"
      valuex3="0" valuey3="3" func4="100" valuex4="1" valuey4="7" name="Bronze Helm" desc="Cast in the old forge."/>
<item id="5002" setid="7" type="16" rare="4" countorenduremax="3000" price_sold_to_npc="80" func1="1"
      valuex1="196608" valuey1="2" name="Bronze Boots"/>
<item id="5003" setid="7" type="8" rare="5" countorenduremax="3000" price_sold_to_npc="80" func1="1"
      valuex1="0" valuey1="2" name="Bronze Gloves"/>
<item id="6001" type="512" rare="1" countorenduremax="6000" price_sold_to_npc="300" func1="1" valuex1="2949120"
      valuey1="1" func2="1" valuex2="196608" valuey2="5" func3="1" valuex3="2949120" valuey3="2" name="Blade"/>
<item id="7001" type="4096" rare="0" countorenduremax="20" price_sold_to_npc="2" func1="23" valuex1="100"
      name="Potion" desc="Drink it."/>
<item id="8001" type="134217728" rare="2" countorenduremax="1" price_sold_to_npc="6" name="Charm"/>
<item id="200" type="1048576" rare="2" func1="1" valuex1="0" valuey1="3" func2="63" valuex2="17" name="Ruby"/>
</root>
)x";

// The number after func is the count of pieces a bonus needs: func2 with valuey2 2 becomes "(2
// pieces) +2", and func3 with valuey3 4 becomes "(3 pieces) +4" in the peer.
constexpr const char* kSets = R"x(<root>
<itemset id="7" name="Bronze" func2="1" valuex2="196608" valuey2="2" func3="1" valuex3="196608" valuey3="4"
         item1="5001" item2="5002" item3="5003"/>
</root>
)x";

// Hooks that answer at once.
constexpr const char* kHooks = R"x(
ItemManager = {}
function ItemManager.getFinalName(name) return name end
function ItemManager.getItemRareLevel() return 0 end
function ItemManager.getItemBind() return 0 end
function ItemManager.getItemQuality() return 0 end
local flow = {2, 3}
function ItemManager.getEquipFlowByLua(info) return flow end
function ItemManager.getItemExtraEnchantPrompt() return "" end
function formula_price_sold_to_npc(price, endure, endureMax)
    if endureMax == 0 then return 0 end
    return math.floor(price * endure / endureMax)
end
Func = {}
function Func.doExe(kind, a, b) return "Feel the forge's heat" end
)x";

// Writes ids 0 to 29 with the same values col() computes for the peer: id 12 becomes "c0000ff",
// which is 0x0c0000ff without its leading zero.
std::string colourTable() {
    std::string xml = "<root>\n";
    for (int k = 0; k <= 29; ++k) {
        char line[96];
        std::snprintf(line, sizeof line, "<itemInfoColor id=\"%d\" color=\"%x\"/>\n", k, (k << 24) | 0xff);
        xml += line;
    }
    return xml + "</root>\n";
}

// The empty braces zero every other field, so a caller sets only what its kind of item needs; a
// creator name left at zero, for example, gives no "Made by" line.
tarrow::Item owned(uint32_t id, uint16_t count) {
    tarrow::Item item{};
    item._nID = id;
    item._wCountOrEndure = count;
    return item;
}

// The order of the constructor matters: the files must exist and the folder must be mounted before
// the tables load, and the hooks must be in place before the first prompt is built.
struct Catalogue {
    Catalogue() {
        std::string pattern = platform::tempFolder() + "bench_prompts_XXXXXX";
        // mkdtemp replaces the six X characters inside the string itself, so root may be taken
        // from pattern only after the call.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        platform::createFolder(root + "/config");
        const std::pair<const char*, std::string> files[] = {{"stringres.xml", kStrings},
                                                             {"item.xml", kItems},
                                                             {"ItemSet.xml", kSets},
                                                             {"itemInfoColor.xml", colourTable()}};
        for (const auto& [name, text] : files)
            if (!platform::replaceFileContents(root + "/config/" + name, text)) std::abort();
        vexel::kernel::l3Kernel_GetServer();
        vexel::kernel::l3Kernel_CreateDirectory("/data");
        if (!vexel::kernel::l3Kernel_Mount("/data", vexel::kernel::kMountHostFolder, root.c_str())) std::abort();
        g_StringRes.load();
        // The global points at this object's own member, so prompts may be built only while the
        // catalogue lives.
        g_ItemDB = &db;
        db.loadItemTables();
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        registerItemLua(L);
        // The script's price formula returns 0 for a maximum of 0 instead of dividing by it;
        // called with 120, 4000 and 5000 it gives 96.
        if (!vexel::kernel::l3Kernel_GetLuaManager()->DoString(kHooks)) std::abort();

        // The world's user (the world owns it) with its script data, level
        // 30 and 5,000 gold on its equipment page, wearing the set's helm
        // and boots in the shown set.
        CGame* world = theView().GetGame();
        auto* user = new CClientCharUser(0);
        // The id has to be set before the user enters m_mapPlayers, because the map's key is read
        // back from the user.
        user->setMPID(vexel::kernel::rvMPID(7, 7));
        user->setExtObj(luabind::newtable(L));
        world->m_pUser = user;
        world->m_mapPlayers[user->MPID()] = user;
        CDlgEquip* equip = CDlgEquip::GetInstance();
        // Level 30 just meets the helm's conditionvalue1 of 30.
        equip->getPlayerData()->Level = 30;
        equip->getPlayerData()->dwGold = 5000;
        // Two worn pieces of three decide the set part of the prompts: the peer's fixed "Bronze
        // 2/3" and the colours of its piece and bonus lines hold only for this equipment.
        equip->getEquipItem(0)->_nID = 5001;
        equip->getEquipItem(6)->_nID = 5002;

        // Endurance is kept in hundredths of what the peer shows: 4000 of 5000 reads "Endurance
        // 40/50 (50)".
        tarrow::Item helm = owned(5001, 4000);
        helm._wCurrEndureMax = 5000;
        helm.hole[0] = 17;  // the ruby
        helm.hole[1] = 1;   // empty
        helm.addPro[0] = 2;
        std::strcpy(helm.name, "Smith");
        tarrow::Item boots = owned(5002, 3000);
        boots._wCurrEndureMax = 3000;
        tarrow::Item gloves = owned(5003, 0);  // broken
        gloves._wCurrEndureMax = 3000;
        tarrow::Item blade = owned(6001, 6000);
        blade._wCurrEndureMax = 6000;
        tarrow::Item charm = owned(8001, 1);
        charm.extraB = 40;
        const tarrow::Item kinds[] = {helm, boots, gloves, blade, owned(7001, 7), charm};
        // Repeats the six kinds in turn, so item i is of kind i % 6; plainCatalogue must list the
        // same kinds in the same order. With 10,000 items the first four kinds occur 1,667 times
        // and the last two 1,666 times.
        for (int i = 0; i < kOwned; ++i) items.push_back(kinds[i % 6]);
    }
    // Unmounts before deleting, then clears the folder from the inside out. A file added to the
    // constructor's list needs its name here as well.
    ~Catalogue() {
        vexel::kernel::l3Kernel_Unmount("/data");
        for (const char* name : {"stringres.xml", "item.xml", "ItemSet.xml", "itemInfoColor.xml"})
            platform::deleteFile(root + "/config/" + name);
        platform::removeFolder(root + "/config");
        platform::removeFolder(root);
    }

    std::string root;
    ItemDBClient db;
    std::vector<tarrow::Item> items;
};

// The static is built by whichever case runs first and only once. The cases call this before their
// timed loops, which keeps the setup out of the measurements.
Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

// Makes a new prompt and a new builder for each item, so their construction and destruction are
// part of the measured time. The summed line count gives the caller a result to keep alive.
size_t buildAll(Catalogue& c) {
    size_t lines = 0;
    for (const tarrow::Item& item : c.items) {
        vexel::engine::QePrompt prompt;
        ItemPrompts(c.db).createPromptForItem(item, prompt);
        lines += prompt.getLines().size();
    }
    return lines;
}

void BM_OwnedItemPrompts_Ours(benchmark::State& state) {
    Catalogue& c = catalogue();
    for (auto _ : state) benchmark::DoNotOptimize(buildAll(c));
    // Builds everything once more after the timed loop, only to report the number of lines.
    state.counters["lines"] = static_cast<double>(buildAll(c));
}
BENCHMARK(BM_OwnedItemPrompts_Ours)->Unit(benchmark::kMillisecond);

// The same builder with "ItemManager" missing: every hook call is skipped.
void BM_OwnedItemPromptsHooksOff(benchmark::State& state) {
    Catalogue& c = catalogue();
    // Only the ItemManager table goes away; Func and the price formula are separate globals and
    // stay callable. The second global keeps the table reachable, so Lua does not collect it
    // meanwhile.
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("savedItemManager = ItemManager ItemManager = nil");
    for (auto _ : state) benchmark::DoNotOptimize(buildAll(c));
    // The library may call this function several times while it settles the iteration count.
    // Without this line the next call would save nil over the table and the hooks would be lost
    // for the rest of the run.
    vexel::kernel::l3Kernel_GetLuaManager()->DoString("ItemManager = savedItemManager");
}
BENCHMARK(BM_OwnedItemPromptsHooksOff)->Unit(benchmark::kMillisecond);

// --- the peer: the same lines from prepared values ---------------------------

struct Line {
    uint32_t colour;
    std::string text;
};

// What the peer knows of an item, prepared once: no lookups while building.
struct Plain {
    const char* name;
    uint32_t nameColour;
    const char* kind;
    int kindLines;  // weapon: one kind line per weapon type
    const char* weaponTypes[2];
    int range = 0;       // a ranged function's value (alone on its line), 0 none
    // The second function is printed only when the first has a value other than 0. The helm's {5,
    // 1} and {3, 0} become "+5  Intellect    +3  Strength".
    int pairs[2][2] = {};  // two functions joined on one line: (value, property index)
    int single[2] = {};    // one function alone: (value, property index), value 0 none
    int level = 0;         // a level condition, 0 none
    bool script = false;
    bool set = false;
    const char* desc = "";
    bool stack = false, uses = false, endurance = false;
    // A stack prints this as it is, while endurance divides it by 100 and rounds up.
    int countMax = 0;
    int sold = 0;
    bool gem = false;
};

const char* const kProperty[] = {"Strength", "Intellect"};

// The attribute lets the compiler check the arguments against the format, which is parameter 3
// with its values from parameter 4 on. GCC takes the attribute in this place on a declaration but
// not on a definition, hence the two steps.
void add(std::vector<Line>& out, uint32_t colour, const char* format, ...) __attribute__((format(printf, 3, 4)));
void add(std::vector<Line>& out, uint32_t colour, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, and the result is always terminated.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out.push_back({colour, buffer});
}

// The cast comes before the shift so that it is done unsigned; in a signed int an id of 128 or
// more would reach the sign bit.
constexpr uint32_t col(int id) { return (uint32_t(id) << 24) | 0xffu; }

// Appends to out, so the caller passes an empty vector to get one item's lines. The six kinds give
// 22, 13, 13, 7, 8 and 5 lines, 68 for a full round.
void peerPrompt(const Plain& p, const tarrow::Item& item, std::vector<Line>& out) {
    add(out, p.nameColour, "%s", p.name);
    if (p.kindLines == 0) add(out, col(10), "%s", p.kind);
    // The string keeps growing from line to line: the blade gets "Weapon Sword" and then "Weapon
    // Sword Axe".
    std::string kind = p.kind;
    for (int k = 0; k < p.kindLines; ++k) {
        kind += " ";
        kind += p.weaponTypes[k];
        add(out, col(10), "%s", kind.c_str());
    }
    if (p.range != 0) add(out, 0xffffffffu, "%d - %d  %s  ", p.range, p.range + 2, "Attack");
    if (p.pairs[0][0] != 0)
        add(out, 0xffffffffu, "+%d  %s    +%d  %s  ", p.pairs[0][0], kProperty[p.pairs[0][1]], p.pairs[1][0],
            kProperty[p.pairs[1][1]]);
    if (p.single[0] != 0) add(out, 0xffffffffu, "+%d  %s  ", p.single[0], kProperty[p.single[1]]);
    if (p.stack) add(out, 0xffffffffu, "Revives with %d HP", 100);
    if (p.level != 0) add(out, col(12), "Requires level %d", p.level);
    if (p.script) add(out, col(12), "%s", "Feel the forge's heat");
    // Seven fixed lines, the first of them blank. Helm and boots are worn and keep their own name
    // colours, while the gloves and the three-piece bonus, which is not reached, share col(17).
    if (p.set) {
        add(out, col(12), "%s", "");
        add(out, col(15), "Bronze %d/%d", 2, 3);
        add(out, col(3), "%s", "Bronze Helm");
        add(out, col(4), "%s", "Bronze Boots");
        add(out, col(17), "%s", "Bronze Gloves");
        add(out, col(18), "(%d pieces) +%d  %s  ", 2, 2, "Intellect");
        add(out, col(17), "(%d pieces) +%d  %s  ", 3, 4, "Intellect");
    }
    if (p.gem) {
        add(out, col(19), "%s: ", "Hole");
        add(out, col(19), "%s: %s +%d  %s  ", "Hole", "Ruby", 3, "Strength");
        add(out, col(9), "+%d  %s  ", item.addPro[0], "Strength");
    }
    const int count = item._wCountOrEndure;
    if (p.stack) add(out, col(20), "Count %d/%d", count, p.countMax);
    // Adding 99 before the division rounds up, so a count of 1 still shows 1 and only a count of 0
    // shows 0. That broken state, which the gloves have, also switches the line to its own colour.
    if (p.endurance)
        add(out, count == 0 ? 0xff0000ffu : col(20), "Endurance %d/%d (%d)", (count + 99) / 100,
            (item._wCurrEndureMax + 99) / 100, (p.countMax + 99) / 100);
    if (p.uses) add(out, col(20), "Uses left %u", uint32_t(item.extraB));
    if (*p.desc != 0) {
        add(out, col(11), "%s", "");
        add(out, col(11), "%s", p.desc);
    }
    if (item.name[0] != 0) add(out, col(22), "Made by %s", item.name);
    add(out, col(21), "%s", "");
    // A stack multiplies the price of one piece by the count: 7 potions at 2 read "Sells 7 for
    // 14".
    if (p.stack)
        add(out, col(21), "Sells %d for %d", count, p.sold * count);
    else
        add(out, col(21), "Sells for %d", p.sold);
}

// A copy by hand of the rows in kItems; a changed row must be changed here too. The argument of
// col() in each entry is that row's rare value, such as 3 for the helm.
std::vector<Plain> plainCatalogue() {
    Plain helm{"Bronze Helm", col(3), "Helm", 0, {}};
    helm.range = 10;
    helm.pairs[0][0] = 5;
    helm.pairs[0][1] = 1;
    helm.pairs[1][0] = 3;
    helm.pairs[1][1] = 0;
    helm.level = 30;
    helm.script = helm.set = helm.gem = helm.endurance = true;
    helm.desc = "Cast in the old forge.";
    helm.countMax = 5000;
    helm.sold = 120;
    Plain boots{"Bronze Boots", col(4), "Boots", 0, {}};
    boots.single[0] = 2;
    boots.single[1] = 1;
    boots.set = boots.endurance = true;
    boots.countMax = 3000;
    boots.sold = 80;
    Plain gloves{"Bronze Gloves", col(5), "Gloves", 0, {}};
    gloves.single[0] = 2;
    gloves.set = gloves.endurance = true;
    gloves.countMax = 3000;
    gloves.sold = 80;
    Plain blade{"Blade", col(1), "Weapon", 2, {"Sword", "Axe"}};
    blade.single[0] = 5;
    blade.single[1] = 1;
    blade.endurance = true;
    blade.countMax = 6000;
    blade.sold = 300;
    Plain potion{"Potion", col(0), "Expendable", 0, {}};
    // This one flag brings the revive line, the count line and the multiplied price.
    potion.stack = true;
    potion.desc = "Drink it.";
    potion.countMax = 20;
    potion.sold = 2;
    Plain charm{"Charm", col(2), "Other", 0, {}};
    charm.uses = true;
    charm.sold = 6;
    return {helm, boots, gloves, blade, potion, charm};
}

void BM_OwnedItemPrompts_Snprintf(benchmark::State& state) {
    Catalogue& c = catalogue();
    const std::vector<Plain> plain = plainCatalogue();
    // The peer builds as many lines as ours, item for item.
    for (size_t i = 0; i < plain.size(); ++i) {
        vexel::engine::QePrompt prompt;
        ItemPrompts(c.db).createPromptForItem(c.items[i], prompt);
        std::vector<Line> lines;
        peerPrompt(plain[i], c.items[i], lines);
        // Only the number of lines is compared, not their text or colours. The first six items
        // cover each kind once, which is enough because the list repeats them.
        if (lines.size() != prompt.getLines().size()) {
            std::fprintf(stderr, "item %zu: ours %zu lines, peer %zu\n", i, prompt.getLines().size(), lines.size());
            std::abort();
        }
    }
    for (auto _ : state) {
        size_t total = 0;
        for (size_t i = 0; i < c.items.size(); ++i) {
            // A new vector for each item, as buildAll makes a new prompt for each, so both sides
            // pay for their storage every time.
            std::vector<Line> lines;
            peerPrompt(plain[i % plain.size()], c.items[i], lines);
            total += lines.size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_OwnedItemPrompts_Snprintf)->Unit(benchmark::kMillisecond);

}  // namespace
