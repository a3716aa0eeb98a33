// A real dialog read from a layout file on a headless screen: its skins come
// from a style file whose images ImageMagick paints, the widgets' styles,
// images and fonts are checked against a table, and the drawn dialog is held
// to colours that the layout and the painted images give, then compared with
// a reference picture kept beside the layout, on both devices.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "engine/gui/GuiScreenSupport.h"
#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "glrender/texture/ITexture.h"
#include "support/Peers.h"

namespace ferro::test {
namespace {

// The dialog on a screen of either device.
class DialogScreenBase : public GuiScreenTest {
protected:
    void openDialog(bool direct3D9) {
        startScreen(direct3D9);
        if (HasFatalFailure()) return;
        // The dialog window: caption band, sides, a top border and a body.
        ASSERT_TRUE(paint("dialog.png", {{{0, 0, 8, 24}, {60, 60, 120}},
                                         {{8, 0, 48, 24}, {40, 40, 100}},
                                         {{56, 0, 8, 24}, {60, 60, 120}},
                                         {{0, 24, 8, 40}, {90, 90, 90}},
                                         {{56, 24, 8, 40}, {90, 90, 90}},
                                         {{8, 24, 48, 4}, {120, 120, 120}},
                                         {{8, 28, 48, 28}, {50, 50, 50}},
                                         {{8, 56, 48, 8}, {90, 90, 90}}}));
        // Buttons: an enabled row and a disabled row of three parts.
        ASSERT_TRUE(paint("button.png", {{{0, 0, 8, 16}, {30, 90, 30}},
                                         {{8, 0, 48, 16}, {40, 120, 40}},
                                         {{56, 0, 8, 16}, {30, 90, 30}},
                                         {{0, 16, 64, 16}, {90, 90, 90}}},
                          "64x32"));
        // A frame of two greys: the grid's empty-slot images (the whole
        // panel) then sit beside the frame's inner grey with a colour step
        // between them.
        ASSERT_TRUE(paint("panel.png",
                          {{{0, 0, 32, 32}, {160, 160, 160}},
                           {{2, 2, 28, 28}, {120, 120, 120}},
                           {{4, 4, 24, 24}, {20, 20, 20}}},
                          "32x32"));
        ASSERT_TRUE(paint("log.png", {{{0, 0, 32, 32}, {100, 80, 40}}, {{4, 4, 24, 24}, {10, 10, 30}}}, "32x32"));
        // Two item icons for the grid.
        ASSERT_TRUE(paint("icons.png", {{{0, 0, 32, 32}, {200, 60, 60}},
                                        {{8, 8, 16, 16}, {240, 200, 80}},
                                        {{32, 0, 32, 32}, {60, 60, 200}}},
                          "64x32"));
        std::filesystem::create_directories(host_.path() / "dialog");
        for (const char* name : {"guistyle.xml", "dialog.xml"})
            std::filesystem::copy_file(dataPath(std::string("engine/gui/data/dialog/") + name),
                                       host_.path() / "dialog" / name,
                                       std::filesystem::copy_options::overwrite_existing);
        gui->loadGUIStyle("/data/dialog/guistyle.xml");
        dialog = new CDlgBase();
        ASSERT_TRUE(dialog->load("/data/dialog/dialog.xml", false));
    }
    void TearDown() override {
        // Dialogs own widgets: they go before the manager does.
        CDlgMgr::getInstance()->destroyAll();
        dialog = nullptr;
        GuiQueuedEvent event;
        while (gui && gui->popEvent(event)) {
        }
        GuiScreenTest::TearDown();
    }

    Widget* ctrl(const char* name) {
        Widget* w = dialog->GetDlgCtrl(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // The dialog with text in its log and edit and two items in its grid,
    // drawn.
    std::vector<Pixel> drawFilledDialog() {
        auto* log = dynamic_cast<GUI_editlog*>(ctrl("log"));
        auto* grid = dynamic_cast<GUI_cell*>(ctrl("grid"));
        EXPECT_NE(log, nullptr);
        EXPECT_NE(grid, nullptr);
        if (!log || !grid) return {};
        log->addLineA("Welcome back.", true, nullptr, 255, 255, 0);
        log->addLineA("Settings are saved on OK.", true, nullptr, 200, 200, 255);
        ctrl("name")->setText("Rowan");
        glrender::ITexture* icons = Widget::loadTexture(view->getDevice(), "/data/gui/icons.png");
        EXPECT_NE(icons, nullptr);
        EXPECT_TRUE(grid->setItem(icons, {0, 0, 32, 32}, 5, true, 0));
        EXPECT_TRUE(grid->setItem(icons, {32, 0, 32, 32}, 1, false, 2));
        return frame();
    }

    CDlgBase* dialog = nullptr;
};

class DialogScreen : public DialogScreenBase, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { openDialog(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Devices, DialogScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Direct3D9" : "OpenGL"; });

// What the style file, the layout and the painted images give each control.
struct StyleRow {
    const char* name;
    const char* style;
    int32_t renderMode;
    const char* image;  // texture name, "" for none
    uint32_t imageW, imageH;
    const char* font;
    GuiRect rect;  // on screen
};

TEST_P(DialogScreen, StylesImagesAndFontsComeFromTheStyleFileAndTheLayout) {
    // Controls without a style take their type's "default" when first drawn.
    frame();
    const std::vector<StyleRow> rows{
        // A window without a font takes the GUI's label font.
        {"settings", "dialog", kSkinWindowCaption, "/data/gui/dialog.png", 64, 64, "labelfont", {100, 80, 520, 400}},
        {"title", "default", kSkinNull, "", 0, 0, "labelfont", {120, 120, 120, 24}},
        {"name", "default", kSkinNine, "/data/gui/panel.png", 32, 32, "labelfont", {250, 120, 200, 24}},
        {"grid", "default", kSkinNine, "/data/gui/panel.png", 32, 32, "labelfont", {120, 160, 160, 80}},
        {"log", "default", kSkinNine, "/data/gui/log.png", 32, 32, "labelfont", {300, 160, 300, 260}},
        // "icon" is matched without regard to case and names a four-state skin.
        {"help", "icon", kSkinNormal, "/data/gui/button.png", 64, 32, "labelfont", {120, 440, 16, 16}},
        {"ok", "default", kSkinThree, "/data/gui/button.png", 64, 32, "labelfont", {400, 440, 90, 24}},
        {"cancel", "default", kSkinThree, "/data/gui/button.png", 64, 32, "cjk", {510, 440, 90, 24}},
    };
    for (const StyleRow& row : rows) {
        SCOPED_TRACE(row.name);
        Widget* w = ctrl(row.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->getStyleName(), row.style);
        EXPECT_EQ(w->getRenderMode(), row.renderMode);
        glrender::ITexture* texture = w->getImageTexture();
        if (!*row.image) {
            EXPECT_EQ(texture, nullptr);
        } else {
            ASSERT_NE(texture, nullptr);
            EXPECT_STREQ(texture->GetName(), row.image);
            EXPECT_EQ(texture->GetWidth(), row.imageW);
            EXPECT_EQ(texture->GetHeight(), row.imageH);
        }
        EXPECT_EQ(w->getFont(), row.font);
        EXPECT_EQ(w->getScreenRect(), row.rect);
    }
    // Named fonts resolve to the faces of the configuration.
    EXPECT_NE(gui->getFont("labelfont"), nullptr);
    EXPECT_NE(gui->getFont("cjk"), nullptr);
    EXPECT_NE(gui->getFont("labelfont"), gui->getFont("cjk"));

    // Skin pieces: the ends of a three-part button keep the image's 8
    // pixels, the centre stretches over the rest; the edit's corners keep 4.
    Widget* ok = ctrl("ok");
    EXPECT_EQ(ok->getSourceRect(0), (GuiRect{0, 0, 8, 16}));
    EXPECT_EQ(ok->getSourceRect(1), (GuiRect{8, 0, 48, 16}));
    Widget* edit = ctrl("name");
    EXPECT_EQ(edit->getSourceRect(0), (GuiRect{0, 0, 4, 4}));
    EXPECT_EQ(edit->getSourceRect(8), (GuiRect{4, 4, 24, 24}));
    // The four states of the icon, in the order enable, disable, on, down,
    // with texture rectangles by the painted image's 64 x 32 size.
    Widget* help = ctrl("help");
    const GuiRect states[4] = {{0, 0, 16, 16}, {16, 0, 16, 16}, {0, 16, 16, 16}, {16, 16, 16, 16}};
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(help->getPieceRect(i), states[i]) << "state " << i;
    const TexRect disabled = help->getTexRect(1);
    EXPECT_FLOAT_EQ(disabled.left, 0.25f);
    EXPECT_FLOAT_EQ(disabled.top, 0.0f);
    EXPECT_FLOAT_EQ(disabled.right, 0.5f);
    EXPECT_FLOAT_EQ(disabled.bottom, 0.5f);
    // The disabled button and the prompt of the other.
    EXPECT_FALSE(ctrl("cancel")->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(ok->getPrompt(), "Keep the settings");
}

// --- the drawn dialog against its reference picture ------------------------------------

// Raw RGBA through ImageMagick, both ways.
bool writePng(const std::string& magick, const std::vector<Pixel>& pixels, int32_t w, int32_t h,
              const std::filesystem::path& png) {
    const std::filesystem::path raw = png.string() + ".rgba";
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(pixels.data()), std::streamsize(pixels.size() * sizeof(Pixel)));
        if (!out) return false;
    }
    const int rc = runProgram({magick, "-size", std::to_string(w) + "x" + std::to_string(h), "-depth", "8",
                               "rgba:" + raw.string(), "PNG32:" + png.string()});
    std::filesystem::remove(raw);
    return rc == 0;
}
bool readPng(const std::string& magick, const std::filesystem::path& png, const std::filesystem::path& work,
             std::vector<Pixel>& pixels, int32_t w, int32_t h) {
    const std::filesystem::path raw = work / "reference.rgba";
    if (runProgram({magick, png.string(), "-depth", "8", "rgba:" + raw.string()}) != 0) return false;
    std::ifstream in(raw, std::ios::binary);
    pixels.assign(size_t(w) * size_t(h), Pixel{});
    in.read(reinterpret_cast<char*>(pixels.data()), std::streamsize(pixels.size() * sizeof(Pixel)));
    return in && in.peek() == std::char_traits<char>::eof();
}

int luminance(const Pixel& p) { return (p.r * 299 + p.g * 587 + p.b * 114) / 1000; }
bool glyphStep(const Pixel& p, const Pixel& q) { return std::abs(luminance(p) - luminance(q)) > 40; }

// Marks the pixels of the rectangles that lie next to a step (by the
// predicate, diagonals included) in either picture.
template <class Step>
void markFringe(const std::vector<Pixel>& a, const std::vector<Pixel>& b, int32_t w, int32_t h,
                const std::vector<GuiRect>& rects, Step step, std::vector<bool>& mask) {
    for (const GuiRect& r : rects)
        for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.h, h); ++y)
            for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.w, w); ++x) {
                bool edge = false;
                for (const std::vector<Pixel>* f : {&a, &b})
                    for (int32_t dy = -1; dy <= 1; ++dy)
                        for (int32_t dx = -1; dx <= 1; ++dx) {
                            const int32_t nx = x + dx, ny = y + dy;
                            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                            edge = edge || step((*f)[size_t(y * w + x)], (*f)[size_t(ny * w + nx)]);
                        }
                if (edge) mask[size_t(y * w + x)] = true;
            }
}

TEST_P(DialogScreen, DrawnDialogMatchesItsReferencePicture) {
    const std::vector<Pixel> got = drawFilledDialog();
    ASSERT_EQ(got.size(), size_t(kW * kH));

    // First the colours the inputs decide, away from text and from the
    // seams between skin pieces (where filtering may mix neighbours).
    struct Area {
        const char* what;
        GuiRect rect;  // on screen
        Pixel colour;
    };
    const Area areas[] = {
        // The help icon's enabled state, texel for texel: the button image's
        // first 16 x 16 pixels, the end piece's green then the centre's.
        {"help icon, left half", {120, 440, 8, 16}, {30, 90, 30, 255}},
        {"help icon, right half", {128, 440, 8, 16}, {40, 120, 40, 255}},
        // "OK" (400, 440, 90 x 24): the ends keep their 8 pixels, the centre
        // piece stretches between them; its text sits in the middle rows.
        // The image's 16 rows stretch to 24, so the filter reaches the
        // neighbouring row of the image in the first and last rows.
        {"OK, left end", {400, 441, 7, 22}, {30, 90, 30, 255}},
        {"OK, right end", {483, 441, 7, 22}, {30, 90, 30, 255}},
        {"OK, centre above the text", {409, 441, 72, 2}, {40, 120, 40, 255}},
        {"OK, centre below the text", {409, 461, 72, 2}, {40, 120, 40, 255}},
        // "Cancel" is disabled: the image's disabled row, one grey.
        {"Cancel, left end", {510, 441, 7, 22}, {90, 90, 90, 255}},
        {"Cancel, right end", {593, 441, 7, 22}, {90, 90, 90, 255}},
        // The log (300, 160, 300 x 260): a 4-pixel frame of the log image
        // (brown outer band) around its dark centre, below its two lines of
        // text. The centre's 24 texels stretch over some 290 pixels: within
        // 8 pixels of the band the filter mixes the band in.
        {"log, left band", {300, 240, 4, 170}, {100, 80, 40, 255}},
        {"log, right band", {596, 240, 4, 170}, {100, 80, 40, 255}},
        {"log, bottom band", {320, 416, 260, 4}, {100, 80, 40, 255}},
        {"log, inside below the text", {312, 240, 276, 168}, {10, 10, 30, 255}},
        // Around the dialog the screen keeps its black clear colour.
        {"screen above", {0, 0, kW, 80}, {0, 0, 0, 255}},
        {"screen left", {0, 80, 100, 400}, {0, 0, 0, 255}},
        {"screen right", {620, 80, kW - 620, 400}, {0, 0, 0, 255}},
        {"screen below", {0, 480, kW, kH - 480}, {0, 0, 0, 255}},
    };
    for (const Area& area : areas) {
        int32_t wrong = 0;
        for (int32_t y = area.rect.y; y < area.rect.y + area.rect.h; ++y)
            for (int32_t x = area.rect.x; x < area.rect.x + area.rect.w; ++x) {
                const Pixel& p = got[size_t(y * kW + x)];
                if (std::abs(p.r - area.colour.r) <= 2 && std::abs(p.g - area.colour.g) <= 2 &&
                    std::abs(p.b - area.colour.b) <= 2)
                    continue;
                if (wrong++ == 0)
                    ADD_FAILURE() << area.what << ": (" << x << ", " << y << ") is " << int(p.r) << "," << int(p.g)
                                  << "," << int(p.b) << ", not " << int(area.colour.r) << "," << int(area.colour.g)
                                  << "," << int(area.colour.b);
            }
        EXPECT_EQ(wrong, 0) << area.what;
    }
    // The dialog reaches every edge of its rectangle: its outermost pixels
    // are drawn (every skin colour is lighter than the clear black).
    for (const auto& [x, y] : {std::pair{100, 80}, {619, 80}, {100, 479}, {619, 479}, {360, 80}, {360, 479},
                               {100, 280}, {619, 280}})
        EXPECT_GT(luminance(got[size_t(y * kW + x)]), 20) << "dialog pixel " << x << "," << y;

    const std::filesystem::path reference = dataPath("engine/gui/data/dialog/dialog.png");
    const std::filesystem::path out =
        std::filesystem::temp_directory_path() / "ferro-gui-frames" /
        (std::string("dialog.") + (GetParam() ? "Direct3D9" : "OpenGL") + ".png");
    std::filesystem::create_directories(out.parent_path());
    auto keepFrame = [&] {
        EXPECT_TRUE(writePng(magick_, got, kW, kH, out)) << out;
        return "the frame drawn is in " + out.string() + " (reference " + reference.string() + ")";
    };
    std::vector<Pixel> want;
    if (!std::filesystem::exists(reference) || !readPng(magick_, reference, host_.path(), want, kW, kH)) {
        ADD_FAILURE() << "no readable reference picture; " << keepFrame();
        return;
    }

    // Text lies in the caption band, the label, the edit, the grid (an
    // item's count), the log and the buttons; elsewhere every pixel is compared.
    std::vector<GuiRect> text{{100, 80, 520, 24}};
    for (const char* name : {"title", "name", "grid", "log", "ok", "cancel"}) text.push_back(ctrl(name)->getScreenRect());
    // Glyph edges: their coverage depends on the rasteriser.
    std::vector<bool> masked(want.size(), false);
    markFringe(want, got, kW, kH, text, glyphStep, masked);
    int32_t bad = 0, firstX = -1, firstY = -1, skipped = 0;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const size_t i = size_t(y * kW + x);
            if (masked[i]) {
                ++skipped;
                continue;
            }
            const Pixel& a = want[i];
            const Pixel& b = got[i];
            if (std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2) continue;
            if (bad++ == 0) firstX = x, firstY = y;
        }
    // The mask stays a thin fringe: it may not hide the picture.
    EXPECT_LT(skipped, kW * kH / 40) << skipped << " pixels left out";
    if (bad != 0)
        ADD_FAILURE() << bad << " pixels differ by more than 2, the first at (" << firstX << ", " << firstY
                      << "): " << int(want[size_t(firstY * kW + firstX)].r) << ","
                      << int(want[size_t(firstY * kW + firstX)].g) << "," << int(want[size_t(firstY * kW + firstX)].b)
                      << " wanted, " << int(got[size_t(firstY * kW + firstX)].r) << ","
                      << int(got[size_t(firstY * kW + firstX)].g) << "," << int(got[size_t(firstY * kW + firstX)].b)
                      << " drawn; " << keepFrame();
}

// The same dialog drawn by both devices, glyphs included, agrees pixel for
// pixel within 2.
class DialogOnBothDevices : public DialogScreenBase {
protected:
    void SetUp() override {}
};

TEST_F(DialogOnBothDevices, DrawTheSameFrame) {
    openDialog(false);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Pixel> openGL = drawFilledDialog();
    TearDown();
    openDialog(true);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<Pixel> direct3D9 = drawFilledDialog();
    ASSERT_EQ(openGL.size(), size_t(kW * kH));
    ASSERT_EQ(direct3D9.size(), openGL.size());
    EXPECT_EQ(framesDiffer(openGL, direct3D9, kW), 0);
}

}  // namespace
}  // namespace ferro::test
