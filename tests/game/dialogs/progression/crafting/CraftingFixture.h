/*
 * Prepares the state that crafting tests start from and gives them helpers to build server
 * records, press dialog buttons and read back what reached the scripts. SetUp works in layers: the
 * base server fixture, the configuration files, the tables reloaded after them, the Lua side, and
 * last the profession dialog kept in store_. A test then sends records through the server, waits
 * until store_ reflects them, and drains the script lists, which start empty again after each
 * read. TearDown destroys the dialogs while the Lua globals and the base fixture still exist.
 */
#pragma once
// The professions of a user who entered the fixture map through the
// protocol test server (level 9, 30 MP), with the sample world's profession
// table, recipes, layouts, texts and profession scripts (a level per 100
// points of experience limit); what the crafting dialogs tell the scripts
// is recorded by the scripts themselves.
#include "../../items/PropertyFixture.h"

#include <cstring>
#include <string>
#include <vector>

#include "game/data/HintFormat.h"
#include "game/hud/DlgWait.h"
#include "game/data/records/Profession.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/crafting/DlgRecipe.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"

namespace ferro::test {

class CraftingServer : public PropertyServer {
protected:
    void SetUp() override {
        PropertyServer::SetUp();
        // A failed ASSERT in the base SetUp only returns from that function, so the failure has to
        // be checked here before its server and host are used.
        if (HasFatalFailure()) return;
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/profession.xml", "config/ManufactureRecipe.xml"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        // Both reloads come after the files are written to the host, since they would otherwise
        // run without the sample tables in place.
        ProfessionDB::GetInstance().reloadForTesting();
        ItemDBClient::getInstance().loadManufactureRecipe();
        std::string text;
        ASSERT_TRUE(platform::readWholeFile((site / "script/client/professions.lua").string(), &text));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "professions.lua"));
        // An existing CallBack table is kept and only these two entries are replaced. Each call
        // appends one string, so a limit hint for level 2 is recorded as "limit 2", without the
        // name.
        run(R"(
crafted = {}
CallBack = CallBack or {}
CallBack.professionLimitHint = function(name, level) crafted[#crafted + 1] = "limit " .. level end
CallBack.PlayerForgetProfession = function(t) crafted[#crafted + 1] = "forget " .. t end)");
        store_ = CDlgProfession::GetInstance();
        clearShownTexts();
    }
    void TearDown() override {
        closeAllBoxes();
        CDlgRecipe::Destroy();
        CDlgManufacture::Destroy();
        CDlgProfession::Destroy();
        CDlgPet::Destroy();
        DlgWait::Destroy();
        // Lua globals outlive a test unless cleared, so the recorder, the profession table and the
        // formulas are removed here.
        run("crafted = nil Lua_Profession = nil formula_ManufactureCheck_C = nil "
            "formula_gather_expupplimit2lvl = nil formula_manufacture_expupplimit2lvl = nil");
        PropertyServer::TearDown();
    }

    // What the scripts were told since the last look.
    std::vector<std::string> crafted() { return strings("crafted"); }
    std::vector<std::string> luaProfession() {
        std::vector<std::string> out;
        luabind::object list = global("Lua_Profession")["told"];
        // Lua lists count from 1, and the first entry that is not a string, such as the nil past
        // the end, stops the loop.
        for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(list[i]));
        run("Lua_Profession.told = {}");
        return out;
    }
    std::vector<std::string> strings(const char* name) {
        std::vector<std::string> out;
        luabind::object list = global(name);
        for (int i = 1; luabind::type(list[i]) == LUA_TSTRING; ++i)
            out.push_back(luabind::object_cast<std::string>(list[i]));
        // Assigns a new empty table to the global, so the next call returns only what was recorded
        // in between.
        run(std::string(name) + " = {}");
        return out;
    }

    // A 62-byte profession record.
    static tarrow::Profession profession(uint16_t type, uint32_t exp, uint32_t limit,
                                         std::initializer_list<uint32_t> recipes = {}) {
        tarrow::Profession p{};
        p.type = type;
        p.nExp = exp;
        p.nExpUpperLimit = limit;
        for (uint32_t r : recipes) p.setRecipeLearned(r);
        return p;
    }
    static void append(std::vector<uint8_t>& out, const tarrow::Profession& p) {
        // Copies the struct's bytes as they lie in memory, so its layout must match the record on
        // the wire.
        const auto* bytes = reinterpret_cast<const uint8_t*>(&p);
        out.insert(out.end(), bytes, bytes + sizeof p);
    }
    // The header is the message number and the number of records, both 16 bits with the low byte
    // first: 382 becomes 7E 01. A negative count means the real size; any other value is written
    // as given, even when it differs from the records that follow.
    static std::vector<uint8_t> professionList(const std::vector<tarrow::Profession>& list, int32_t count = -1) {
        const uint16_t n = uint16_t(count < 0 ? list.size() : size_t(count));
        std::vector<uint8_t> out = {uint8_t(382 & 0xFF), uint8_t(382 >> 8), uint8_t(n), uint8_t(n >> 8)};
        for (const auto& p : list) append(out, p);
        return out;
    }
    static std::vector<uint8_t> professionAdd(const tarrow::Profession& p) {
        std::vector<uint8_t> out = {uint8_t(384 & 0xFF), uint8_t(384 >> 8)};
        append(out, p);
        return out;
    }
    // The list through the server; the client has it when the count is in.
    void sendList(const std::vector<tarrow::Profession>& list, int32_t expected) {
        sendBytes(testserver::Role::Game, professionList(list));
        // Only the count is compared, so the wait proves arrival only when the list changes it.
        ASSERT_TRUE(pollUntil([&] { return store_->getCount() == expected; }));
    }
    // A value message (404, 407, 409) through the server; read once a
    // marker experience of profession `marker` arrived.
    void sendValue(const char* message, uint16_t type, int64_t value) {
        send(std::string("send game ") + message + " profession=" + std::to_string(type) +
             " value=" + std::to_string(uint32_t(int32_t(value))));
    }
    // A key's text formatted as the hint shows it.
    template <class... Args>
    static std::string hint(const char* key, Args... args) {
        // The extra last argument keeps the array from having zero length when no arguments are
        // given; the span below leaves it out.
        const game::FormatArg list[] = {game::FormatArg(args)..., game::FormatArg(0)};
        std::string out;
        EXPECT_EQ(game::formatChecked(g_StringRes.GetString(key), std::span(list, sizeof...(Args)), 512, out),
                  game::FormatResult::Ok)
            << key;
        return out;
    }
    void clickOn(vexel::engine::CDlgBase& dialog, vexel::engine::Widget* widget, int32_t type = -1,
                 int32_t data1 = 0) {
        ASSERT_NE(widget, nullptr);
        vexel::engine::GuiQueuedEvent event;
        event.Type = type < 0 ? vexel::engine::GUIEVENT_MOUSECLICK : type;
        event.sender = widget;
        event.Data1 = data1;
        // The event goes straight to the dialog's handler; a negative type stands for a mouse
        // click.
        dialog.ProcessMsg(event);
    }

    // Borrowed from the dialog's singleton and invalid once TearDown has destroyed it.
    CDlgProfession* store_ = nullptr;
};

}  // namespace ferro::test
