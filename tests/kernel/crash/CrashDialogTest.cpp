// The crash report dialog, driven as a user would: the crash happens in a
// child process, whose dialog a modal driver fills in and presses.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "CrashChild.h"
#include "FakeFtpServer.h"
#include "ZipReader.h"
#include "kernel/crash/Dump.h"
#include "kernel/crash/Exception.h"
#include "kernel/runtime/CoreConfig.h"
#include "platform/Dialog.h"
#include "platform/HostFiles.h"
#include "support/TestSupport.h"

namespace {

using namespace vexel::kernel;
using ferro::test::TempDir;
namespace dlg = platform::dialog;

__attribute__((noinline)) void crashTestDialogFault() {
    volatile int* target = reinterpret_cast<volatile int*>(0x10);
    *target = 2;
}

// The name of the report archive in the folder ("" when there is none).
std::string archiveIn(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".zip") return entry.path().filename().string();
    return {};
}

// The user's comment as the report's machine description holds it.
bool reportHoldsComment(const std::filesystem::path& folder, const std::string& zipName, const std::string& comment) {
    const auto report = ferro::test::readZip((folder / zipName).string());
    const std::string* machine = ferro::test::findEntry(report, "env.txt");
    return machine && machine->find("\r\nUserComment: " + comment + "\r\n") != std::string::npos;
}

// The crash runs in a fresh start of the test program, which runs the case
// again from its start and so makes a server of its own: the parent's port
// goes to it in the shared folder.
void sharePort(const std::string& folder, uint16_t port) {
    if (FILE* out = std::fopen((folder + "/ftp-port").c_str(), "wb")) {
        std::fprintf(out, "%u", unsigned(port));
        std::fclose(out);
    }
}

uint16_t sharedPort(const std::string& folder) {
    unsigned port = 0;
    if (FILE* in = std::fopen((folder + "/ftp-port").c_str(), "rb")) {
        if (std::fscanf(in, "%u", &port) != 1) port = 0;
        std::fclose(in);
    }
    return uint16_t(port);
}

// The crash child's settings: capture on with the dialog (not dump-only),
// reports into the folder, uploads to the test process's fake server's
// "reports" folder.
void configureDialogCrash(const std::string& folder) {
    const uint16_t ftpPort = sharedPort(folder);
    Dump::setReportFolder(folder);
    l3Kernel_GetCoreConfig().setIntegerVar("SEH", 1);
    l3Kernel_GetCoreConfig().setIntegerVar("SEHDumpOnly", 0);
    l3Kernel_GetCoreConfig().setStringVar("SEHFtp",
                                          ("crash:pa55word@127.0.0.1/reports:" + std::to_string(ftpPort)).c_str());
}

TEST(CrashDialogTest, FirstPressWritesAndUploadsSecondPressEndsTheProcess) {
    TempDir dir;
    ferro::test::FakeFtpServer server("crash", "pa55word");
    sharePort(dir.path().string(), server.port());
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [](const std::string& folder) {
        configureDialogCrash(folder);
        dlg::setModalDriver([folder](platform::Handle dialog, const std::string& name) {
            std::string seen = "template " + name + "\n";
            const platform::Handle edit = dlg::dialogItem(dialog, kCrashCommentEdit);
            const platform::Handle button = dlg::dialogItem(dialog, kCrashSendButton);
            seen += dlg::focusedWindow() == edit ? "focus on comment\n" : "focus elsewhere\n";
            dlg::typeText(edit, "froze at login");
            dlg::pressButton(dialog, kCrashSendButton);
            seen += "button " + dlg::windowText(button) + (dlg::isWindowEnabled(button) ? " enabled" : "") +
                    "\n";
            seen += "wait cursor " + std::to_string(dlg::waitCursorCount()) + "\n";
            if (FILE* out = std::fopen((folder + "/driver.txt").c_str(), "wb")) {
                std::fputs(seen.c_str(), out);
                std::fclose(out);
            }
            dlg::pressButton(dialog, kCrashSendButton);  // ends the process
        });
        l3Kernel_InitCrashHandler handler;
        crashTestDialogFault();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0xD2);  // 0xDDDDDDD2 as the parent sees it

    std::string seen;
    ASSERT_TRUE(platform::readWholeFile((dir.path() / "driver.txt").string(), &seen));
    EXPECT_EQ(seen, "template 101\nfocus on comment\nbutton E&xit enabled\nwait cursor 0\n");

    const std::string zipName = archiveIn(dir.path());
    ASSERT_FALSE(zipName.empty());
    EXPECT_TRUE(reportHoldsComment(dir.path(), zipName, "froze at login"));
    const auto report = ferro::test::readZip((dir.path() / zipName).string());
    const std::string* dump = ferro::test::findEntry(report, ".dmp");
    ASSERT_NE(dump, nullptr);
    EXPECT_NE(dump->find("crashTestDialogFault()"), std::string::npos);

    const auto stored = server.stored();
    ASSERT_EQ(stored.count("reports/" + zipName), 1u);
    std::string bytes;
    ASSERT_TRUE(platform::readWholeFile((dir.path() / zipName).string(), &bytes));
    EXPECT_EQ(stored.at("reports/" + zipName), bytes);
}

TEST(CrashDialogTest, PlainFtpRefusedByTheConfigurationSendsNothing) {
    TempDir dir;
    ferro::test::FakeFtpServer server("crash", "pa55word");  // speaks no TLS
    sharePort(dir.path().string(), server.port());
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [](const std::string& folder) {
        configureDialogCrash(folder);
        l3Kernel_GetCoreConfig().setIntegerVar("SEHFtpAllowPlain", 0);
        dlg::setModalDriver([](platform::Handle dialog, const std::string&) {
            dlg::pressButton(dialog, kCrashSendButton);
            dlg::pressButton(dialog, kCrashSendButton);
        });
        l3Kernel_InitCrashHandler handler;
        crashTestDialogFault();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0xD2);
    EXPECT_FALSE(archiveIn(dir.path()).empty()) << "the report stays in its folder";
    EXPECT_TRUE(server.stored().empty());
    EXPECT_EQ(server.commands().find("USER"), std::string::npos) << "no login in the clear: " << server.commands();
}

TEST(CrashDialogTest, AFailingReportLeavesTheBareDumpInTheCurrentFolder) {
    TempDir dir;
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [](const std::string& folder) {
        platform::setCurrentDirectory(folder);
        Dump::setReportFolder(folder + "/reports-not-reached");
        l3Kernel_GetCoreConfig().setIntegerVar("SEH", 1);
        l3Kernel_GetCoreConfig().setIntegerVar("SEHDumpOnly", 0);
        dlg::setModalDriver([](platform::Handle, const std::string&) { throw std::runtime_error("driver broke"); });
        l3Kernel_InitCrashHandler handler;
        crashTestDialogFault();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 254);
    std::string bare;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().extension() == ".dmp") platform::readWholeFile(entry.path().string(), &bare);
    EXPECT_NE(bare.find("address: 0x0000000000000010\n"), std::string::npos) << bare;
    EXPECT_NE(bare.find("crashTestDialogFault()"), std::string::npos);
}

// The same dialog on a display: the comment typed with synthetic keys, both
// presses given with Return (the dialog's default button), and a screenshot
// taken between them.
TEST(CrashDialogTest, OnDisplayTheTypedCommentIsReportedAndReturnTwiceEndsTheProcess) {
    FERRO_REQUIRE_DISPLAY();
    TempDir dir;
    ferro::test::FakeFtpServer server("crash", "pa55word");
    const std::string shot = (std::filesystem::path(FERRO_ARTEFACT_DIR) / "crash-dialog.png").string();
    std::filesystem::create_directories(FERRO_ARTEFACT_DIR);
    std::filesystem::remove(shot);
    sharePort(dir.path().string(), server.port());
    const auto result = ferro::test::crashInFreshChild(dir.path().string(), [shot](const std::string& folder) {
        alarm(120);  // a child that never gets its dialog ends by signal, failing the test
        configureDialogCrash(folder);
        dlg::selectDialogBackend(dlg::DialogBackend::Display);
        dlg::setDisplayedDialogHook([folder, shot](platform::Handle dialog, const std::string& name) {
            std::string seen = "template " + name + "\n";
            const platform::Handle edit = dlg::dialogItem(dialog, kCrashCommentEdit);
            const platform::Handle button = dlg::dialogItem(dialog, kCrashSendButton);
            // On a loaded machine the window can come up after the hook is
            // called: wait until the comment field has the focus.
            dlg::displayWaitFor([&] { return dlg::focusedWindow() == edit; }, 20000);
            seen += dlg::focusedWindow() == edit ? "focus on comment\n" : "focus elsewhere\n";
            dlg::displayTypeText("froze at login");
            // The first press writes and uploads; a key that reached no
            // window yet is given again until the button turns to Exit.
            for (int attempt = 0; attempt < 4 && dlg::displayedText(button) != "E_xit"; ++attempt) {
                dlg::displaySendKey(dlg::kVkReturn);
                dlg::displayWaitFor([&] { return dlg::displayedText(button) == "E_xit"; }, 10000);
            }
            seen += "button shows " + dlg::displayedText(button) + "\n";
            seen += dlg::displaySaveScreenshot(dialog, shot) ? "screenshot\n" : "no screenshot\n";
            if (FILE* out = std::fopen((folder + "/hook.txt").c_str(), "wb")) {
                std::fputs(seen.c_str(), out);
                std::fclose(out);
            }
            // The second press ends the process, so the loop only goes on
            // while a press was lost; a dialog that never ends fails the
            // test with its own exit code instead of hanging it.
            for (int attempt = 0; attempt < 20; ++attempt) {
                dlg::displaySendKey(dlg::kVkReturn);
                dlg::displayWaitFor([] { return false; }, 1000);
            }
            _exit(3);
        });
        l3Kernel_InitCrashHandler handler;
        crashTestDialogFault();
    });
    ASSERT_TRUE(result.exited) << "signal " << result.signal;
    EXPECT_EQ(result.exitCode, 0xD2);
    std::string seen;
    ASSERT_TRUE(platform::readWholeFile((dir.path() / "hook.txt").string(), &seen));
    EXPECT_EQ(seen, "template 101\nfocus on comment\nbutton shows E_xit\nscreenshot\n");
    EXPECT_GT(std::filesystem::file_size(shot), 1000u);

    const std::string zipName = archiveIn(dir.path());
    ASSERT_FALSE(zipName.empty());
    EXPECT_TRUE(reportHoldsComment(dir.path(), zipName, "froze at login"));
    EXPECT_EQ(server.stored().count("reports/" + zipName), 1u);
}

}  // namespace
