// The game's run-time tables in a process of its own, as the client has them
// when it starts: every library is linked whole and nothing but the
// libraries themselves has filled a table, so an entry missing here is one
// the running client would miss.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "game/app/GameTables.h"
#include "kernel/LogCapture.h"
#include "kernel/runtime/Logger.h"
#include "platform/HostFiles.h"
#include "support/FreshChild.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

std::string outcomeOf(const ChildResult& result, const TempDir& dir) {
    EXPECT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0);
    std::string outcome;
    EXPECT_TRUE(platform::readWholeFile(dir.path().string() + "/outcome.txt", &outcome));
    return outcome;
}

// Every row of the server message family has its consumer, every world
// dialog step and every Lua registration step, group and dialog class is
// filled, and the start-up check says nothing.
TEST(GameTablesStartUp, EveryTableEntryIsFilledAndTheStartUpCheckLogsNoError) {
    TempDir dir;
    const ChildResult result = runInFreshChild(dir.path().string(), [](const std::string& folder) {
        ScopedLogCapture errors(vexel::kernel::LOG_ERROR);
        std::string outcome;
        for (const std::string& entry : game::emptyGameTableEntries()) outcome += entry + "; ";
        const size_t empty = game::checkGameTables();
        outcome += "check " + std::to_string(empty) + ", error lines " + std::to_string(errors.count("[GameTables]"));
        std::ofstream(folder + "/outcome.txt") << outcome;
    });
    EXPECT_EQ(outcomeOf(result, dir), "check 0, error lines 0");
}

// An entry a library did not fill comes out by name, one Error line each:
// a message row, a world dialog step and a Lua dialog class emptied here
// stand for what a missing piece would leave.
TEST(GameTablesStartUp, AnEmptyEntryIsAnErrorLineNamingIt) {
    TempDir dir;
    const ChildResult result = runInFreshChild(dir.path().string(), [](const std::string& folder) {
        game::GameTables& tables = game::gameTables();
        tables.msgConsumers[216] = {};
        tables.worldDialogSteps[game::kStepDlgMap] = nullptr;
        tables.luaDialogClasses[game::kLuaDlgSpeedBar] = nullptr;
        ScopedLogCapture errors(vexel::kernel::LOG_ERROR);
        std::string outcome = "check " + std::to_string(game::checkGameTables());
        for (const std::string& line : errors.lines) {
            const size_t from = line.find("[GameTables]");
            if (from != std::string::npos) outcome += " | " + line.substr(from, line.find(" is empty") - from);
        }
        std::ofstream(folder + "/outcome.txt") << outcome;
    });
    const std::string outcome = outcomeOf(result, dir);
    EXPECT_EQ(outcome.substr(0, 7), "check 3") << outcome;
    for (const char* entry : {"[GameTables] message GMA2C_PLAYER_SKILLEXPLIST (216)", "[GameTables] world dialog step DlgMap",
                              "[GameTables] Lua registration CDlgSpeedBar"})
        EXPECT_NE(outcome.find(entry), std::string::npos) << entry << " in " << outcome;
}

}  // namespace
}  // namespace ferro::test
