/*
 * Drives the forum frame and its browser against a test server and checks both what the server
 * receives and what the page then shows. A case usually gets the frame, shows it or navigates,
 * waits for the request to reach the server, and then waits for the page before reading or
 * clicking in it. The frame reads its table while it is made, so a case that needs another table
 * changes it before asking for the frame. The last cases go through the Lua bindings instead of
 * calling the classes directly.
 */
#include <gtest/gtest.h>

#include "game/dialogs/social/web/ForumFixture.h"
#include "game/app/GameTables.h"
#include "game/lua/GameLua.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "platform/DebugOutput.h"
#include "vfs/FileDigest.h"

namespace ferro::test {
namespace {

using Forum = ForumTest;

// Upper-case digits, as in the password field of the posted form; 16 bytes give the 32 characters
// asserted there.
std::string hexOf(const unsigned char* bytes, size_t size) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < size; ++i) out += {hex[bytes[i] >> 4], hex[bytes[i] & 0xF]};
    return out;
}

// The password the forum expects, worked out here step by step.
std::string expectedPassword(int32_t dbid, uint16_t orMask, uint16_t xorMask) {
    // The masks are widened to 32 bits, so a negative id keeps its sign. With the masks of the
    // registering case, -5 | 0x0F0F is -1, and -1 ^ 4660 is -4661, so "-4661" is the text
    // digested.
    const std::string text = std::to_string((dbid | int32_t(orMask)) ^ int32_t(xorMask));
    CSHA sha(CSHA::kSha1);
    unsigned char shaDigest[20];
    sha.AddData(text.data(), int32_t(text.size()));
    sha.FinalDigest(shaDigest);
    CRIPEMD ripemd(CRIPEMD::kRipemd128);
    unsigned char digest[16];
    // The second digest takes the 20 raw bytes and not their hex text.
    ripemd.AddData(shaDigest, 20);
    ripemd.FinalDigest(digest);
    return hexOf(digest, 16);
}

// The value of a field of a urlencoded body, decoded to its bytes.
std::string fieldOf(const std::string& body, const std::string& name) {
    // Each round takes one pair, up to the next & or the end of the body. After the last pair the
    // position is one past the size, which ends the loop.
    size_t at = 0;
    while (at <= body.size()) {
        size_t end = body.find('&', at);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(at, end - at);
        // The equals sign is part of the comparison, so asking for "password" does not stop at
        // "password2".
        if (pair.compare(0, name.size() + 1, name + "=") == 0) {
            std::string out;
            for (size_t i = name.size() + 1; i < pair.size(); ++i) {
                if (pair[i] == '%' && i + 2 < pair.size() + 1) {
                    // "%D5" becomes the single byte D5. The index moves on by two here and by one
                    // more in the loop head, past the whole escape.
                    out += char(std::stoi(pair.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else {
                    out += pair[i] == '+' ? ' ' : pair[i];
                }
            }
            return out;
        }
        at = end + 1;
    }
    // A field that is present but empty gives an empty string, so an absent one needs a text of
    // its own.
    return "<missing>";
}

TEST_P(Forum, ShowingOpensTheIndexAndTheLoginCheckMatchesTheNameExactly) {
    CDlgBBSFrame* f = frame();
    ASSERT_NE(f->browser()->view(), nullptr);
    EXPECT_EQ(f->forumAddress(), server_.base() + "/forum/");
    f->Show(true, true);
    // This only shows that the server got the request. The page may still be loading, so the login
    // check has to wait for waitPage below.
    ASSERT_TRUE(waitRequest("GET", "/forum/index.php"));
    EXPECT_EQ(f->stepFlags(), 3u);
    EXPECT_TRUE(f->shownFlag());
    EXPECT_TRUE(f->browser()->IsShow());
    // The frame's own widgets stay hidden: only the page shows.
    EXPECT_FALSE(f->IsShow());
    CWebBrowser& browser = *f->browser();
    ASSERT_TRUE(waitPage(browser, "/forum/index.php"));
    EXPECT_TRUE(browser.isLoggedIn(u"Bob"));
    // Another case, a shorter name, a trailing space and an empty name must all miss.
    for (const char16_t* other : {u"bob", u"Bo", u"Bob ", u""}) EXPECT_FALSE(browser.isLoggedIn(other));
    // Shown again while the page names the player: nothing is loaded.
    const size_t loads = count("GET", "/forum/index.php");
    f->Show(true, true);
    // That no request comes cannot be waited for, so the loop gives a late one fifty turns to show
    // up before the count is compared.
    for (int i = 0; i < 50; ++i) pump();
    EXPECT_EQ(count("GET", "/forum/index.php"), loads);

    browser.Navigate((server_.base() + "/forum/plain.php").c_str());
    ASSERT_TRUE(waitPage(browser, "/forum/plain.php"));
    EXPECT_FALSE(browser.isLoggedIn(u"Bob"));  // a cite in a span of another class
}

TEST_P(Forum, NavigateKeepsTheFirst255BytesOfTheAddress) {
    CWebBrowser& browser = *frame()->browser();
    ASSERT_NE(browser.view(), nullptr);
    const std::string prefix = server_.base() + "/forum/long/";
    std::string address = prefix;
    // Running through the alphabet makes the cut visible: a path shortened at another place would
    // not equal the expected one.
    for (int i = 0; address.size() < 300; ++i) address += char('a' + i % 26);
    browser.Navigate(address.c_str());
    // The server sees only the path, while the 255 bytes count the whole address. With a base of
    // 22 bytes, for instance, 233 bytes of path would remain.
    const std::string kept = address.substr(server_.base().size(), 255 - server_.base().size());
    ASSERT_TRUE(waitRequest("GET", kept));
    EXPECT_EQ(count("GET", address.substr(server_.base().size())), 0u);
}

TEST_P(Forum, RegisteringPostsTheFormWithEncodedNamesAndTheDerivedPassword) {
    // Written before the frame is asked for, because that is when the table is read. One mask is
    // hexadecimal and the other decimal (4660 is 0x1234), and the space and @ in the address have
    // to be encoded in the form.
    writeConfig(server_.base() + "/forum/", "ormask=\"0x0F0F\" xormask=\"4660\" email=\"a b@example.org\"");
    CDlgBBSFrame* f = frame();
    ASSERT_NE(f->browser()->view(), nullptr);
    EXPECT_EQ(f->forumAddress(), server_.base() + "/forum/");  // kept as it was
    CWebBrowser& browser = *f->browser();
    // A page without the log-out link, so registering posts.
    browser.Navigate((server_.base() + "/forum/plain.php").c_str());
    ASSERT_TRUE(waitPage(browser, "/forum/plain.php"));

    const struct {
        std::string name;
        std::string encoded;
        int32_t dbid;
    } cases[] = {
        {"a&b=c", "a%26b%3Dc", 1234567},
        {cp936Of("张三"), "%D5%C5%C8%FD", -5},
        {"Bob", "Bob", 0x7FFF0000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        setPlayer(c.name, c.dbid);
        // The earlier rounds posted to the same address, so the wait below needs the count so far
        // to recognise this round's request.
        const size_t before = count("POST", "/forum/register.php");
        f->registerAccount();
        EXPECT_EQ(f->stepFlags(), 3u);
        ASSERT_TRUE(waitRequest("POST", "/forum/register.php", before));
        const ForumRequest got = last("POST", "/forum/register.php");
        const std::string password = expectedPassword(c.dbid, 0x0F0F, 4660);
        ASSERT_EQ(password.size(), 32u);
        // The whole body is compared, so the order of the fields and the empty ones count too. The
        // hash field is sent even though its value is empty.
        EXPECT_EQ(got.body, "username=" + c.encoded + "&password=" + password + "&password2=" + password +
                                "&email=a+b%40example.org&gendernew=1&year=&month=&day=&locationnew=&site=&oicq="
                                "&icq=&yahoo=&msn=&bio=&styleidnew=&tppnew=0&pppnew=0&timeformatnew=12&cstatus="
                                "&dateformatnew=yyyy-mm-dd&showemail=1&newsletter=1&timeoffsetnew=8&avatar=&sig="
                                "&regsubmit=ture&formhash=");
        // Decoding has to give back the exact name bytes, which shows that the & and = inside a
        // name did not split the field.
        EXPECT_EQ(fieldOf(got.body, "username"), c.name);
        EXPECT_EQ(fieldOf(got.body, "password"), fieldOf(got.body, "password2"));
        EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
        // The forum's answer is the page; nothing of the form is in it. The
        // form's own page has the answer's address, and the forum may have
        // the request before the view knows its page is going: wait for the
        // answer itself.
        std::string body;
        // Pumping lets the view make progress between looks. The loading test comes before the
        // body is read, so a page still on its way is not taken for the answer.
        ASSERT_TRUE(eventually(
            [&] {
                pump();
                if (browser.view()->loading()) return false;
                body = browser.GetBody();
                return body.find("POST /forum/register.php") != std::string::npos;
            },
            kPageBound))
            << body;
        ASSERT_TRUE(waitPage(browser, "/forum/register.php"));
        EXPECT_EQ(body.find(password), std::string::npos);
        EXPECT_EQ(body.find("password"), std::string::npos);
    }
    // Every registration reached the forum: none was served from a cache.
    EXPECT_EQ(count("POST", "/forum/register.php"), 3u);
}

TEST_P(Forum, TheLogOutLinkIsFollowedAndThePageIsReadAsCp936) {
    CDlgBBSFrame* f = frame();
    ASSERT_NE(f->browser()->view(), nullptr);
    CWebBrowser& browser = *f->browser();
    browser.Navigate((server_.base() + "/forum/index.php").c_str());
    ASSERT_TRUE(waitPage(browser, "/forum/index.php"));

    const std::string body = browser.GetBody();
    // GetBody gives the text as code page 936 bytes, while bodyText gives the same text as UTF-16.
    EXPECT_NE(body.find(cp936Of("论坛公告")), std::string::npos) << body;
    EXPECT_NE(browser.bodyText().find(u"论坛公告"), std::u16string::npos);
    // Loading a page does not pick up its hash; it stays empty until readFormHash is called.
    EXPECT_TRUE(browser.formHash().empty());
    browser.readFormHash();
    EXPECT_EQ(browser.formHash(), u"a1b2c3d4");

    EXPECT_FALSE(browser.clickText(u"退"));  // outer text must match whole
    // Registering on a page with the log-out link leaves the forum instead.
    f->registerAccount();
    EXPECT_EQ(f->stepFlags(), CDlgBBSFrame::kStepRegister);
    ASSERT_TRUE(waitRequest("GET", "/forum/logout.php"));
    // Checked after the log-out request has arrived, so the choice between following the link and
    // posting has already been made.
    EXPECT_EQ(count("POST", "/forum/register.php"), 0u);
    ASSERT_TRUE(waitPage(browser, "/forum/logout.php"));
    EXPECT_FALSE(browser.clickText(u"退出"));  // not on this page
}

TEST_P(Forum, KeysHideOrStayAwayFromThePageAndEvent32HidesIt) {
    CDlgBBSFrame* f = frame();
    ASSERT_NE(f->browser()->view(), nullptr);
    CWebBrowser& browser = *f->browser();
    // Taken before the page is shown, to compare with the window that has the focus once the page
    // is hidden.
    const platform::HWND render = view->getWindow()->GetHWND();
    f->Show(true, true);
    EXPECT_EQ(platform::getFocus(), browser.hostWindow());
    browser.Navigate((server_.base() + "/forum/keys.php").c_str());
    ASSERT_TRUE(waitPage(browser, "/forum/keys.php"));

    platform::WebView& page = *browser.view();
    // True means the key was held back, false that it goes on to the page.
    EXPECT_TRUE(page.pressKeyForTesting('N', true));    // Control+N never reaches the page
    EXPECT_FALSE(page.pressKeyForTesting('A', false));  // other keys do
    std::string title;
    // The page notes the keys it gets in its title. A was pressed after Control+N, so once "a;" is
    // there, a missing "n;" means the key was held back and is not just late.
    EXPECT_TRUE(eventually([&] {
        pump();
        return page.runScriptForTesting("document.title", title) && title.find("a;") != std::string::npos;
    })) << title;
    EXPECT_EQ(title.find("n;"), std::string::npos) << title;
    EXPECT_EQ(title.find("N;"), std::string::npos) << title;
    EXPECT_TRUE(CWebBrowser::swallowsInput(platform::WM_RBUTTONUP, 0, false));
    EXPECT_TRUE(CWebBrowser::swallowsInput(platform::WM_RBUTTONDBLCLK, 0, false));
    // N without Control is let through; only the combination is held back.
    EXPECT_FALSE(CWebBrowser::swallowsInput(platform::WM_KEYDOWN, 'N', false));

    // Escape hides the frame's page and gives the focus back.
    EXPECT_FALSE(page.pressKeyForTesting(0x1B, false));
    EXPECT_FALSE(browser.IsShow());
    EXPECT_FALSE(f->shownFlag());
    EXPECT_EQ(platform::getFocus(), render);
    // Shown again at once: WebKit hands back the Escape the page did not
    // take, and that return is no second press that hides the page again.
    f->Show(true, true);
    std::string answer;
    ASSERT_TRUE(page.runScriptForTesting("document.title", answer));  // the page process's replies came in
    EXPECT_TRUE(browser.IsShow());

    // Custom event 32 while shown hides it too; the handler is there once.
    f->Show(true, true);
    f->Show(true, true);
    ASSERT_TRUE(browser.IsShow());
    vexel::kernel::ScriptEventMgr& events = vexel::kernel::ScriptEventMgr::getInstance();
    events.postCustomEvent(32, 0, 0);
    // Posting only queues the event; the handler runs in this call, so the check can follow at
    // once.
    events.dispatchCustomEvents();
    EXPECT_FALSE(browser.IsShow());
    EXPECT_EQ(platform::getFocus(), render);
    // Closing a page that is already hidden must do no harm.
    f->close();
    EXPECT_FALSE(f->shownFlag());
}

TEST_P(Forum, WithoutItsTableTheFrameDoesNothing) {
    // The table has to be gone before the frame is made, and the capture has to be running by then
    // to catch the message.
    std::filesystem::remove(host_.path() / "config" / "bbs.xml");
    platform::DebugOutputCapture log;
    CDlgBBSFrame* f = frame();
    EXPECT_NE(log.text().find("[CoreCharacterPlayer::loadAttachmentInfo]: Open file </data/config/bbs.xml> failed.\r\n"),
              std::string::npos)
        << log.text();
    EXPECT_TRUE(f->forumAddress().empty());
    f->Show(true, true);
    f->registerAccount();
    // Neither showing nor registering started a step, because there is no address to go to.
    EXPECT_EQ(f->stepFlags(), 0u);
    EXPECT_FALSE(f->browser()->IsShow());
    // No root element: the same.
    CDlgBBSFrame::Destroy();
    host_.write("config/bbs.xml", "<?xml version=\"1.0\" ?>\n");
    platform::DebugOutputCapture second;
    f = frame();
    EXPECT_NE(second.text().find("/data/config/bbs.xml doest have root element.\r\n"), std::string::npos)
        << second.text();
    EXPECT_TRUE(f->forumAddress().empty());
    // Gives a request that should not exist the time to arrive before the server's list is
    // checked.
    for (int i = 0; i < 20; ++i) pump();
    EXPECT_TRUE(server_.requests().empty());
}

TEST_P(Forum, AScriptMakesABrowserMovesItAndNavigates) {
    ASSERT_NE(game::gameTables().gameLuaSteps[game::kLuaWebBrowser], nullptr);
    // The step adds the browser class to the Lua state, so it must run before the script that uses
    // the class.
    game::gameTables().gameLuaSteps[game::kLuaWebBrowser](L);
    // The script leaves its results in globals, which are read afterwards. Its order matters:
    // _bShow is set once before Init, where it must have no effect, and once after, where it must
    // show the page.
    run("wb = WebBrowser(nil)\n"
        "before = wb._bShow\n"
        "wb._bShow = true\n"
        "still = wb._bShow\n"
        "first = wb._vRect:get(0)\n"
        "wb._OnDocumentComplete = function() end\n"
        "kept = type(wb._OnDocumentComplete)\n"
        "started = wb:Init(Vector4i(10, 20, 300, 200))\n"
        "again = wb:Init(Vector4i(0, 0, 1, 1))\n"
        "wb._vRect = Vector4i(30, 40, 320, 240)\n"
        "x, w = wb._vRect:get(0), wb._vRect:get(2)\n"
        "wb._bShow = true\n"
        "shown = wb._bShow\n"
        "wb:Navigate('" + server_.base() + "/forum/plain.php?lua')\n");
    EXPECT_FALSE(luabind::object_cast<bool>(global("before")));
    EXPECT_FALSE(luabind::object_cast<bool>(global("still")));
    EXPECT_EQ(luabind::object_cast<int>(global("first")), 1);
    EXPECT_EQ(luabind::object_cast<std::string>(global("kept")), "function");
    EXPECT_TRUE(luabind::object_cast<bool>(global("started")));
    // A second Init is refused, and the browser goes on working with its first view, as the calls
    // after it show.
    EXPECT_FALSE(luabind::object_cast<bool>(global("again")));
    // Reading back 30 and 320 shows that assigning _vRect took the place of the 10 and 300 given
    // to Init.
    EXPECT_EQ(luabind::object_cast<int>(global("x")), 30);
    EXPECT_EQ(luabind::object_cast<int>(global("w")), 320);
    EXPECT_TRUE(luabind::object_cast<bool>(global("shown")));
    EXPECT_TRUE(waitRequest("GET", "/forum/plain.php?lua"));
    // Drops the script's reference and collects at once, so the browser goes now and not at some
    // later collection.
    run("wb = nil collectgarbage()");
}

TEST_P(Forum, TheScriptFunctionsOpenRegisterAndCloseTheForum) {
    ASSERT_NE(game::lua::gameLuaGroups().forumFunctions, nullptr);
    // Adds the script functions to the Lua state; without it the calls below would find no such
    // names.
    game::lua::gameLuaGroups().forumFunctions(L);
    run("openBBS()");
    ASSERT_TRUE(waitRequest("GET", "/forum/index.php"));
    CDlgBBSFrame* f = CDlgBBSFrame::GetInstance();
    EXPECT_TRUE(f->browser()->IsShow());
    // registerBBS looks for the log-out link in the loaded page, so the page must be complete
    // before the script calls it.
    ASSERT_TRUE(waitPage(*f->browser(), "/forum/index.php"));
    run("registerBBS()");  // the page has the log-out link: it is followed
    EXPECT_TRUE(waitRequest("GET", "/forum/logout.php"));
    run("colseBBS()");
    EXPECT_FALSE(f->browser()->IsShow());
    EXPECT_FALSE(f->shownFlag());
}

// The cases written with TEST_P run only through an instantiation; the single value false gives
// one run of each.
INSTANTIATE_TEST_SUITE_P(Headless, Forum, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
