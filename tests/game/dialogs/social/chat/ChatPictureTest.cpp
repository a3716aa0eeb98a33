// The chat dialogs of the catalogue drawn over the sample site: the mail
// indicator's looks and the faces in the chat log by their pixels, and the
// logs' rectangles after the window grew.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "ChatLogLayout.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/textboxes/LogBox.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/support/DialogCatalogue.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace {

using game_support::colourAt;
using game_support::DialogPicture;
using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;

const std::filesystem::path kSite = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";


// Carries data both ways through the callback's void pointer: the test sets mailCount before
// drawing, and the callback appends the rectangles it measures.
struct Seen {
    std::vector<GuiRect> rects;
    int32_t mailCount = 0;
};

// inspect is a plain function pointer, so the lambdas passed here cannot capture; what they need
// travels through seen. A failed draw reports its error text here, and the returned false lets the
// caller's ASSERT_TRUE stop before it uses the picture or the rectangles.
bool draw(const std::string& name, Seen& seen, void (*inspect)(CDlgBase*, void*), DialogPicture& picture) {
    std::string error;
    const bool ok = game_support::drawCatalogueDialog(kSite.string(), name, "", &picture, &error, 800, 600, inspect,
                                                      &seen);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(ChatPicture, TheMailIndicatorShowsItsBrightAndItsEmptyLook) {
    struct Case {
        int32_t count;
        float elapsed;
        uint32_t square;  // of the chat sheet: 0 null, 1 bright, 2 dark
    };
    // With one mail, 1.5 seconds expects the bright square and 0.5 the dark one; with no mail the
    // null square is expected.
    for (const Case& c : {Case{1, 1.5f, 1}, Case{1, 0.5f, 2}, Case{0, 0.0f, 0}}) {
        SCOPED_TRACE(c.square);
        Seen seen;
        seen.mailCount = c.count;
        DialogPicture picture;
        // Static so that the captureless lambda can read it. It is assigned separately because a
        // static's initialiser would run only on the first pass of the loop.
        static float elapsed;
        elapsed = c.elapsed;
        ASSERT_TRUE(draw("chat", seen, [](CDlgBase* dialog, void* user) {
            auto* chat = static_cast<CDlgChat*>(dialog);
            auto* s = static_cast<Seen*>(user);
            chat->setNewMail(s->mailCount);
            chat->update(elapsed);
            s->rects.push_back(chat->getMailIndicator()->getScreenRect());
        }, picture));
        const GuiRect mail = seen.rects.at(0);
        // On the 600-high desktop the top edge works out at 600 - 34 + 7 = 573.
        EXPECT_EQ(mail, (GuiRect{566, 600 - 34 + 7, 16, 16}));
        // The squares lie side by side, 16 pixels wide, and the middle of one is sampled: square 2
        // gives x = 16 * 2 + 8 = 40.
        const auto want = pngColourAt(kSite / "skin/image/chat/chat.png", 16 * c.square + 8, 8);
        for (const auto& [dx, dy] : {std::pair{4, 4}, {8, 8}, {12, 11}})
            EXPECT_EQ(colourAt(picture, mail.x + dx, mail.y + dy), want) << dx << "," << dy;
    }
}

TEST(ChatPicture, FaceCodesInALineAreDrawnAsTheirImages) {
    Seen seen;
    DialogPicture picture;
    ASSERT_TRUE(draw("chatlog", seen, [](CDlgBase* dialog, void* user) {
        auto* log = static_cast<CDlgChatLog*>(dialog)->getWorldLog();
        log->layoutLines();
        log->placeLines();
        // Rectangles are collected in line and run order, which is why index 0 below is the first
        // face and index 1 the second.
        for (const auto& line : log->getLines())
            for (const auto& run : line.runs)
                if (run.image && run.widget != nullptr) static_cast<Seen*>(user)->rects.push_back(run.widget->getScreenRect());
    }, picture));
    // "#01 #ab": the red face drawn 32 x 32, the blue one 16 x 16.
    ASSERT_EQ(seen.rects.size(), 2u);
    EXPECT_EQ(seen.rects[0].w, 32);
    EXPECT_EQ(seen.rects[1].w, 16);
    // One source pixel gives the colour expected at all three points of the drawn face, so this
    // check needs an evenly coloured image there.
    const auto red = pngColourAt(kSite / "skin/image/face/01.png", 16, 16);
    const auto blue = pngColourAt(kSite / "skin/image/face/ab.png", 8, 8);
    for (const auto& [dx, dy] : {std::pair{4, 4}, {16, 16}, {27, 27}})
        EXPECT_EQ(colourAt(picture, seen.rects[0].x + dx, seen.rects[0].y + dy), red) << dx << "," << dy;
    for (const auto& [dx, dy] : {std::pair{3, 3}, {8, 8}, {12, 12}})
        EXPECT_EQ(colourAt(picture, seen.rects[1].x + dx, seen.rects[1].y + dy), blue) << dx << "," << dy;
}

TEST(ChatPicture, GrowingKeepsTheLogsBottomEdgesAndMovesTheirTopsUp) {
    Seen seen;
    DialogPicture picture;
    ASSERT_TRUE(draw("chatlog", seen, [](CDlgBase* dialog, void* user) {
        auto* log = static_cast<CDlgChatLog*>(dialog);
        auto& rects = static_cast<Seen*>(user)->rects;
        // Appends main log, world log and frame in that order. The two calls around the growth
        // fill indexes 0 to 2 and 3 to 5, which the reads below rely on.
        auto note = [&] {
            rects.push_back(log->getMainLog()->getScreenRect());
            rects.push_back(log->getWorldLog()->getScreenRect());
            rects.push_back(log->GetDlgCtrl("chatlog.leftwin")->getScreenRect());
        };
        note();
        // One step for the main log, then one for the world log; each step is 40 pixels.
        log->flex(1);
        log->flex(2);
        note();
    }, picture));
    ASSERT_EQ(seen.rects.size(), 6u);
    const GuiRect main0 = seen.rects[0], world0 = seen.rects[1], frame0 = seen.rects[2];
    const GuiRect main1 = seen.rects[3], world1 = seen.rects[4], frame1 = seen.rects[5];
    // The frame stands where the layout puts it in the window, the window
    // where the layout puts it on the 800 x 600 desktop.
    const LayoutNumbers window = chatLogLayout("chatlog");
    const LayoutNumbers frame = chatLogLayout("chatlog.leftwin");
    // An alignment of 1 measures from the far edge, so an x of -200 would give 800 - 200 = 600.
    const int32_t left = window.x + (window.alignX == 1 ? 800 : 0);
    const int32_t top = window.y + (window.alignY == 1 ? 600 : 0);
    EXPECT_EQ(frame0, (GuiRect{left + frame.x, top + frame.y, frame.w, frame.h}));
    EXPECT_EQ(main1.y + main1.h, main0.y + main0.h);
    EXPECT_EQ(main1.y, main0.y - 40);
    EXPECT_EQ(world1.h, world0.h + 40);
    // The world log stands on the main log's top edge, so its own top rises by 80: 40 from the
    // main log's step and 40 from its own.
    EXPECT_EQ(world1.y + world1.h, main1.y);
    EXPECT_EQ(frame1.y, frame0.y - 80);
    EXPECT_EQ(frame1.y + frame1.h, frame0.y + frame0.h);
}

}  // namespace
}  // namespace ferro::test
