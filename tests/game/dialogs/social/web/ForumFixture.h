#pragma once
// The forum frame and the web browser on an X display (an Xvfb the test
// starts when none is set; a missing Xvfb is a fault, as elsewhere), against
// the small forum of forum_server.py that the case starts on a loopback
// port and whose request log the case reads. The game's screens stay
// headless; the page is drawn on the display at the browser's place.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/view/View.h"
#include "game/characters/ClientCharUser.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/web/DlgBBSFrame.h"
#include "game/dialogs/social/web/WebBrowser.h"
#include "game/support/GameScreen.h"
#include "game/support/WorldPlayers.h"
#include "glrender/window/IRenderWindow.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "support/Peers.h"
#include "support/TestSupport.h"

namespace ferro::test {

inline std::string cp936Of(const char* utf8) {
    return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
}

inline std::string fromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One request the forum received.
struct ForumRequest {
    std::string method;
    std::string path;
    std::string headers;  // "Name: value\r\n" lines
    std::string body;

    std::string header(const std::string& name) const {
        size_t at = 0;
        while (at < headers.size()) {
            const size_t end = headers.find("\r\n", at);
            const std::string line = headers.substr(at, end - at);
            const size_t colon = line.find(':');
            if (colon != std::string::npos && platform::equalsIgnoreAsciiCase(line.substr(0, colon), name))
                return line.substr(colon + 2);
            if (end == std::string::npos) break;
            at = end + 2;
        }
        return {};
    }
};

// The forum server alone: started in its own folder, stopped with the object.
class ForumServer {
public:
    bool start(std::string* error) {
        // The system's interpreter: one under a user's home may not be
        // reachable by the unprivileged server.
        std::string python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : findProgram("python3");
        if (python.empty()) return *error = "python3 is missing", false;
        // The server runs unprivileged: its script is copied where it may read it.
        std::filesystem::copy_file(dataPath("game/dialogs/social/web/forum_server.py"), folder_.path() / "forum_server.py");
        openToPeers(folder_.path(), true);
        std::filesystem::permissions(folder_.path() / "forum_server.py", std::filesystem::perms::others_read,
                                     std::filesystem::perm_options::add);
        ChildProcess::Options options;
        options.workDir = folder_.path();
        options.output = folder_.path() / "server.out";
        if (!process_.start({python, (folder_.path() / "forum_server.py").string(), folder_.path().string()},
                            options))
            return *error = "the forum server did not start", false;
        if (!eventually([&] { return std::filesystem::exists(folder_.path() / "port") || !process_.running(); }) ||
            !std::filesystem::exists(folder_.path() / "port"))
            return *error = "the forum server gave no port: " + folder_.read("server.out"), false;
        port_ = std::stoi(folder_.read("port"));
        return true;
    }
    // "http://127.0.0.1:<port>"
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    std::vector<ForumRequest> requests() const {
        std::vector<ForumRequest> out;
        if (!std::filesystem::exists(folder_.path() / "requests.log")) return out;
        const std::string text = folder_.read("requests.log");
        size_t at = 0;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;  // a line still being written
            std::vector<std::string> fields;
            size_t field = at;
            for (size_t tab; (tab = text.find('\t', field)) < end; field = tab + 1)
                fields.push_back(text.substr(field, tab - field));
            fields.push_back(text.substr(field, end - field));
            if (fields.size() == 4) out.push_back({fields[0], fields[1], fromHex(fields[2]), fromHex(fields[3])});
            at = end + 1;
        }
        return out;
    }

private:
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

class ForumTest : public GameScreen {
protected:
    void SetUp() override {
        FERRO_REQUIRE_DISPLAY();
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(server_.start(&error)) << error;
        CWebBrowser::setRenderWindowForTesting(view->getWindow()->GetHWND());
        CDlgBBSFrame::forgetEventRegistrationForTesting();
        user_ = std::make_unique<CClientCharUser>(1);
        players_.enter(*user_);
        setPlayer("Bob", 1234567);
        writeConfig(server_.base() + "/forum", "");
    }
    void TearDown() override {
        CDlgBBSFrame::Destroy();
        players_.release();
        user_.reset();
        CDlgEquip::Destroy();
        CWebBrowser::setRenderWindowForTesting(0);
        GameScreen::TearDown();
    }

    // The player the forum's forms are made for, as the game knows the
    // user: the entry's player record (name in CP936) and the user
    // character (database id).
    void setPlayer(const std::string& name, int32_t dbid) {
        tarrow::PlayerData& record = *CDlgEquip::GetInstance()->getPlayerData();
        std::snprintf(record.sName, sizeof record.sName, "%s", name.c_str());
        record.nDBID = dbid;
        user_->setName(name);
        user_->setDBID(dbid);
    }

    // "bbs.xml" with the address, the sample's exit tag and extra
    // attributes of "bbsconfig".
    void writeConfig(const std::string& url, const std::string& attributes) {
        host_.write("config/bbs.xml", "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<root><bbsconfig " + attributes +
                                          "><bbsurl url=\"" + url + "\" /><exitTag text=\"" + cp936Of("退出") +
                                          "\" /><userErrorTag text=\"bad\" /></bbsconfig></root>");
    }

    // Runs the page's event loop as the game's message loop does.
    static void pump() {
        platform::Msg msg;
        platform::peekMessage(msg, 0, 0, 0, platform::PM_NOREMOVE);
    }
    // Waits until the forum received a request for the path (with the
    // method); the number of such requests must exceed `before`.
    // A bound for a page process that hangs, not a pace: a loaded machine
    // starts WebKit's processes slowly.
    static constexpr std::chrono::seconds kPageBound{90};
    ::testing::AssertionResult waitRequest(const std::string& method, const std::string& path, size_t before = 0) {
        if (eventually(
                [&] {
                    pump();
                    return count(method, path) > before;
                },
                kPageBound))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "no " << method << " " << path << "; " << received();
    }
    // The requests the forum received, for a failure's message.
    std::string received() const {
        std::string text = "the forum received:";
        for (const ForumRequest& r : server_.requests()) text += " " + r.method + " " + r.path + ";";
        return text;
    }
    size_t count(const std::string& method, const std::string& path) const {
        size_t n = 0;
        for (const ForumRequest& r : server_.requests())
            if (r.method == method && r.path == path) ++n;
        return n;
    }
    ForumRequest last(const std::string& method, const std::string& path) const {
        ForumRequest found;
        for (const ForumRequest& r : server_.requests())
            if (r.method == method && r.path == path) found = r;
        return found;
    }
    // Waits until the browser shows the page of the path, loaded.
    ::testing::AssertionResult waitPage(CWebBrowser& browser, const std::string& path) {
        if (eventually(
                [&] {
                    pump();
                    const std::string url = browser.view()->currentUrl();
                    return !browser.view()->loading() && url.size() >= path.size() &&
                           url.compare(url.size() - path.size(), path.size(), path) == 0;
                },
                kPageBound))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the page shows " << browser.view()->currentUrl()
                                             << (browser.view()->loading() ? " (loading)" : " (loaded)") << "; "
                                             << received();
    }
    // The frame made from the layout, with its browser.
    CDlgBBSFrame* frame() {
        CDlgBBSFrame* f = CDlgBBSFrame::GetInstance();
        EXPECT_NE(f->browser(), nullptr);
        EXPECT_NE(f->browser()->view(), nullptr) << "the web view did not start on the display";
        return f;
    }

    ForumServer server_;
    std::unique_ptr<CClientCharUser> user_;
    WorldPlayers players_;
};

}  // namespace ferro::test
