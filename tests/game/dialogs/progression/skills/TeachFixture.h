/*
 * Sets up the client state that the skill tree and teaching tests start from, and supplies the
 * helpers they drive it with. SetUp adds tables, widget styles, a profession list and the teachers
 * on top of CraftingServer. A test then picks the teacher in contact, sends offers through the
 * test server and reads the rows back from the dialog. Messages arrive asynchronously, so a test
 * has to poll for their effect before it checks anything.
 */
#pragma once
// A user in the fixture map through the protocol test server with the
// crafting fixture's professions (weapon making at 150 of 200 points and
// recipe 1 known), the sample skill and buff tables, and three teachers in view:
// a recipe teacher (NPC type 22), a skill teacher and another skill teacher
// the user does not talk to (type 21).
#include "../crafting/CraftingFixture.h"

#include <array>
#include <cstdio>
#include <ostream>

#include "game/world/Game.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/skills/DlgSkillTree.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "game/dialogs/progression/quests/DlgBook.h"

namespace ferro::test {

constexpr uint32_t kRecipeTeacher = 502;  // NPC type 22
constexpr uint32_t kSkillTeacher = 501;   // NPC type 21
constexpr uint32_t kOtherTeacher = 503;   // type 21, not in contact

// The channels are signed because getItemColor fills int32_t references; equality and the stream
// operator let EXPECT_EQ compare and print a whole colour.
struct Rgba {
    int32_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Writes each byte as four characters for a quoted tail field, so 201 becomes \xC9; part has a
// fifth place for the terminator.
inline std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char part[5];
    for (uint8_t b : bytes) {
        std::snprintf(part, sizeof part, "\\x%02X", b);
        out += part;
    }
    return out;
}

class TeachWorld : public CraftingServer {
protected:
    void SetUp() override {
        CraftingServer::SetUp();
        // A failed ASSERT leaves only the function it stands in, so SetUp has to ask after each
        // step that may fail.
        if (HasFatalFailure()) return;
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/skillbase.bin", "config/buffinfo.xml"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        loadPlainStyles(R"(
    <gui guiname="listbox"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        // Weapon making with 150 points of a limit of 200 and recipe 1
        // known: of the sample's weapon recipes 1 is known, 5 (100 points)
        // may be learned and 2 (300 points) may not.
        sendList({profession(201, 150, 200, {1})}, 1);
        if (HasFatalFailure()) return;
        appear(kRecipeTeacher, 3602, 22);
        appear(kSkillTeacher, 3601, 21);
        appear(kOtherTeacher, 3603, 21);
        if (HasFatalFailure()) return;
    }
    // The dialogs are singletons and would carry rows and selection into the next test, where a
    // check such as IsCreated() being false would then fail.
    void TearDown() override {
        CDlgTeachRecipes::Destroy();
        CDlgTeachSkills::Destroy();
        CDlgSkillTree0::Destroy();
        CDlgSkillTree1::Destroy();
        CDlgSkillTree2::Destroy();
        CDlgSkillTree3::Destroy();
        CDlgSkillTree4::Destroy();
        CDlgSkillTree5::Destroy();
        CDlgSkill::Destroy();
        CraftingServer::TearDown();
    }

    // Fills the table row before the message goes out, so the type and name are in place when the
    // client handles the appearance. The key names the NPC in the world, dbid its row.
    void appear(uint32_t key, int32_t dbid, int32_t kind) {
        NPCInfo* row = world().GetNPCInfo(dbid);
        row->nType = kind;
        row->nID = dbid;
        std::snprintf(row->szName, sizeof row->szName, "npc%d", dbid);
        row->nDirection = 2;
        send("send game NPC_APPEAR id_key=" + std::to_string(key) + " dbid=" + std::to_string(dbid) +
             " grid_x=5 grid_y=4 dest_x=5 dest_y=4");
        ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(key, 0)) != nullptr; }));
    }
    // Set directly on the client with no message, so it takes effect at once; call it before
    // sending that teacher's offers.
    void contact(uint32_t key, int32_t dbid) { user()->setContactNPC(rvMPID(key, 0), dbid); }

    // Packs {recipe, profession, price} into 8 bytes, low byte first: {5, 201, 40} gives 05 00 C9
    // 00 28 00 00 00.
    static std::vector<uint8_t> recipeOffers(std::initializer_list<std::array<int32_t, 3>> offers) {
        std::vector<uint8_t> out;
        for (const auto& o : offers) {
            const uint32_t price = uint32_t(o[2]);
            out.insert(out.end(), {uint8_t(o[0]), uint8_t(o[0] >> 8), uint8_t(o[1]), uint8_t(o[1] >> 8),
                                   uint8_t(price), uint8_t(price >> 8), uint8_t(price >> 16), uint8_t(price >> 24)});
        }
        return out;
    }
    // Packs 7 bytes, since the level takes one byte: {1, 3, 30} gives 01 00 03 1E 00 00 00.
    static std::vector<uint8_t> skillOffers(std::initializer_list<std::array<int32_t, 3>> offers) {
        std::vector<uint8_t> out;
        for (const auto& o : offers) {
            const uint32_t price = uint32_t(o[2]);
            out.insert(out.end(), {uint8_t(o[0]), uint8_t(o[0] >> 8), uint8_t(o[1]), uint8_t(price),
                                   uint8_t(price >> 8), uint8_t(price >> 16), uint8_t(price >> 24)});
        }
        return out;
    }
    // The sample's weapon recipes 1 (known), 5 (learnable) and 2 (not).
    void offerRecipes(uint32_t key = kRecipeTeacher) {
        // Returns without waiting. The count must match the list, and an entry's position is its
        // teach index, so recipe 5 has index 1.
        send("send game NPC_TEACH_RECIPES id_key=" + std::to_string(key) + " count=3 tail=\"" +
             hex(recipeOffers({{1, 201, 10}, {5, 201, 40}, {2, 201, 90}})) + "\"");
    }
    void setGold(uint32_t gold) {
        send("send game ITEM_GOLD gold=" + std::to_string(gold));
        // Also serves as a marker that earlier messages were read, but only with a new amount: an
        // unchanged one ends the poll at once.
        ASSERT_TRUE(pollUntil([&] { return uint32_t(int32_t(equip_->getPlayerData()->dwGold)) == gold; }));
    }
    static Rgba rowColour(CDlgTeach& dialog, int32_t row) {
        Rgba c{};
        dialog.getList()->getItemColor(row, c.r, c.g, c.b, c.a);
        return c;
    }
    static std::vector<std::string> rows(CDlgTeach& dialog) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < dialog.getList()->getCount(); ++i) out.push_back(dialog.getList()->getText(i));
        return out;
    }
    // Looks only among the recipes of profession 201, and the id must exist there because the
    // result is dereferenced.
    std::string recipeName(uint16_t id) {
        return ItemDBClient::getInstance().getRecipe(id, 201)->name;
    }
};


}  // namespace ferro::test
