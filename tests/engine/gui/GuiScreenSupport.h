#pragma once
// The GUI on a real screen: a view with a headless render window (OpenGL or
// the Direct3D-9-shaped device), the GUI manager initialised from a real
// "guistyle.xml" and an "engine.xml" naming DejaVu Sans as "labelfont" and
// WenQuanYi Micro Hei as "cjk", skin images made by ImageMagick with one
// solid colour per piece, and a frame helper that reads the colour buffer
// back (top row first).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "basic/MediaClasses.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Window.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/nodes/text/TextTestSupport.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "engine/scene/ViewSeamsScope.h"
#include "kernel/runtime/Time.h"
#include "platform/HostFiles.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

// Piece colours of the skin images (opaque).
struct Rgb {
    uint8_t r, g, b;
};
inline constexpr Rgb kNine[9] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},   {255, 255, 0}, {255, 0, 255},
                                 {0, 255, 255}, {128, 0, 0},   {0, 128, 0},   {0, 0, 128}};
inline constexpr Rgb kBar[3] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};

inline std::string hex(const Rgb& c) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
    return text;
}

// An edit box's ordered selection (start line, start column, end line, end
// column), or empty without one.
inline std::vector<int32_t> selectionOf(const vexel::engine::GUI_edit* edit) {
    if (!edit->hasSelection()) return {};
    int32_t sl = 0, sc = 0, el = 0, ec = 0;
    edit->orderedSelection(sl, sc, el, ec);
    return {sl, sc, el, ec};
}

class GuiScreenTest : public TextViewTest {
protected:
    static constexpr int32_t kW = 800;
    static constexpr int32_t kH = 600;
    static inline uint64_t now_ = 0;
    static uint64_t clock() { return now_; }

    // Runs ImageMagick to paint rectangles (x, y, w, h) of colours into a
    // black PNG under gui/ (64 x 64 unless a size "WxH" is given).
    // The same drawing gives the same picture, so each one is drawn once per
    // process and its file is copied into the later cases' folders: every
    // screen's set-up paints the same skins, and ImageMagick costs more than
    // the rest of a small case.
    bool paint(const std::string& name, const std::vector<std::pair<vexel::engine::GuiRect, Rgb>>& rects,
               const char* size = "64x64") {
        std::vector<std::string> argv{magick_, "-size", size, "xc:#000000"};
        for (auto& [r, c] : rects) {
            argv.insert(argv.end(), {"-fill", hex(c), "-draw",
                                     "rectangle " + std::to_string(r.x) + "," + std::to_string(r.y) + " " +
                                         std::to_string(r.x + r.w - 1) + "," + std::to_string(r.y + r.h - 1)});
        }
        std::string drawing;
        for (const std::string& word : argv) drawing.append(word).push_back('\n');
        static std::map<std::string, std::string> drawn;
        const std::string relative = "gui/" + name;
        if (const auto known = drawn.find(drawing); known != drawn.end()) {
            host_.write(relative, known->second);
            return true;
        }
        argv.push_back("PNG32:" + (host_.path() / relative).string());
        std::string bytes;
        if (runProgram(argv) != 0 || !platform::readWholeFile((host_.path() / relative).string(), &bytes)) return false;
        drawn.emplace(std::move(drawing), std::move(bytes));
        return true;
    }

    // The engine configuration the screen's GUI takes its fonts from; the
    // files it names are looked for in "/font" (DejaVu Sans and WenQuanYi
    // Micro Hei are there).
    virtual std::string engineXml() const {
        return R"(<?xml version="1.0" encoding="gb2312" ?>
<engine>
    <configfont>
        <font name="labelfont" file="DejaVuSans.ttf" family="DejaVu Sans" style="Book" size="14" charset="CC_GB2312" />
        <font name="cjk" file="wqy-microhei.ttc" family="WenQuanYi Micro Hei" style="Regular" size="16" charset="CC_GB2312" />
    </configfont>
</engine>
)";
    }

    // Headless unless another window backend is asked for.
    void startScreen(bool direct3D9, platform::WindowBackend backend = platform::WindowBackend::Headless) {
        MaterialTest::SetUp();
        device = nullptr;  // the view's device takes the name "$RenderDevice"
        magick_ = findProgram("convert");
        ASSERT_FALSE(magick_.empty()) << "ImageMagick is missing: run scripts/install-deps.sh";
        ASSERT_TRUE(platform::selectWindowBackend(backend));
        platform::resetInputState();
        glrender::RegisterRenderClasses();
        basic::RegisterMediaClasses();
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        fillGuiEngineClasses();
        registerEngineClasses();
        registerGuiClasses();
        // Only the GUI's entries for these screens; the process's own are
        // put back afterwards, for the cases that come next.
        seamsScope_.emplace();
        {
            // The tear-down entries stay: screens that show characters or
            // terrain must have the view empty those caches before it lets
            // every resource go, or the caches keep what it destroyed.
            const ViewSeams process = viewSeams();
            viewSeams() = ViewSeams();
            viewSeams().terrainReleaseShared = process.terrainReleaseShared;
            viewSeams().characterReleaseShared = process.characterReleaseShared;
            viewSeams().nodesReleaseShared = process.nodesReleaseShared;
        }
        installGuiSeams();
        now_ = 100000;
        l3Kernel_SetTimeSourceForTesting(&GuiScreenTest::clock);

        std::filesystem::create_directories(host_.path() / "gui");
        std::filesystem::create_directories(host_.path() / "font");
        // A case may open a second screen in the same folder.
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        std::filesystem::copy_file(fonttest::kDejaVuSans, host_.path() / "font" / "DejaVuSans.ttf", overwrite);
        std::filesystem::copy_file(fonttest::kMicroHei, host_.path() / "font" / "wqy-microhei.ttc", overwrite);
        ASSERT_TRUE(paint("nine.png", {{{0, 0, 8, 8}, kNine[0]},
                                       {{8, 0, 48, 8}, kNine[1]},
                                       {{56, 0, 8, 8}, kNine[2]},
                                       {{0, 8, 8, 48}, kNine[3]},
                                       {{56, 8, 8, 48}, kNine[4]},
                                       {{0, 56, 8, 8}, kNine[5]},
                                       {{8, 56, 48, 8}, kNine[6]},
                                       {{56, 56, 8, 8}, kNine[7]},
                                       {{8, 8, 48, 48}, kNine[8]}}));
        ASSERT_TRUE(paint("bar.png", {{{0, 0, 8, 16}, kBar[0]}, {{8, 0, 48, 16}, kBar[1]}, {{56, 0, 8, 16}, kBar[2]}}));
        host_.write("config/guistyle.xml", styleText());
        host_.write("engine.xml", engineXml());
        // Mount points; they stay in the tree once made.
        kernel::l3Kernel_CreateDirectory("/data");
        kernel::l3Kernel_CreateDirectory("/font");
        ASSERT_TRUE(kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, host_.path().string().c_str()));
        ASSERT_TRUE(
            kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, (host_.path() / "font").string().c_str()));
        Config& config = Config::getInstance();
        // Files of the kind "font" live in "/font".
        ASSERT_TRUE(config.autoMountAndMakeFileTypePath(
            host_.write("vfs.cfg", "<vfs><directory type='font' path='/font'/></vfs>").string().c_str()));
        config.fonts.clear();
        const std::string engineXml = host_.read("engine.xml");
        ASSERT_TRUE(config.initializeFromText(engineXml.c_str(), engineXml.size()));
        glrender::useDirect3D9 = direct3D9;  // after the configuration's render settings

        view = TextViewTest::make<View>("View");
        ASSERT_TRUE(view);
        ASSERT_TRUE(view->initGfx(kW, kH, 32, 24, 8, 0, "gui screen", 0, 0));
        ASSERT_NE(view->getDevice(), nullptr);
        ASSERT_TRUE(basic::l3Font_Init());
        basic::vxFont_SetInternalCodePage(936);
        ASSERT_NE(makeTextShader(*view->getDevice(), "text"), nullptr);
        ASSERT_NE(makeTextShader(*view->getDevice(), "text_noz"), nullptr);
        root = TextViewTest::make<Nhud3d>("Nhud3d");
        view->setRootNodePtr(root.get());
        view->getDefaultCamera().setViewport(0, 0, kW, kH);
        view->setClearColor(vec4(0.0f, 0.0f, 0.0f, 1.0f));
        gui = GUIManager::getInstance();
        ASSERT_TRUE(gui->initialize(view.get(), root.get(), "/data/config/guistyle.xml"));
    }

    void TearDown() override {
        // The widgets and their views go while the device lives; then the
        // view's teardown takes the rest.
        gui = nullptr;
        GUIManager::deleteInstance();
        if (root) root->removeAllChildren();
        root = nullptr;
        view.reset();
        Config::getInstance().fonts.clear();
        kernel::l3Kernel_Unmount("/font");
        kernel::l3Kernel_Unmount("/data");
        l3Kernel_SetTimeSourceForTesting(nullptr);
        TextViewTest::TearDown();
    }

    // The nine pieces of "nine.png" as style elements.
    static std::string ninePieces() {
        return R"(
            <lefttop rect="0, 0, 8, 8" />
            <top rect="8, 0, 48, 8" />
            <righttop rect="56, 0, 8, 8" />
            <left rect="0, 8, 8, 48" />
            <right rect="56, 8, 8, 48" />
            <leftbottom rect="0, 56, 8, 8" />
            <bottom rect="8, 56, 48, 8" />
            <rightbottom rect="56, 56, 8, 8" />
            <body rect="8, 8, 48, 48" />
)";
    }

    static std::string styleText() {
        return R"(<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="button">
        <style name="default">
            <render mode="null" />
        </style>
        <style name="nine">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
)" + ninePieces() + R"(        </style>
        <style name="bar">
            <render mode="partition_three" />
            <image file="/data/gui/bar.png" />
            <leftenable rect="0, 0, 8, 16" />
            <centerenable rect="8, 0, 48, 16" />
            <rightenable rect="56, 0, 8, 16" />
            <lefton rect="0, 0, 8, 16" />
            <centeron rect="8, 0, 48, 16" />
            <righton rect="56, 0, 8, 16" />
            <leftdown rect="0, 0, 8, 16" />
            <centerdown rect="8, 0, 48, 16" />
            <rightdown rect="56, 0, 8, 16" />
            <leftdisable rect="0, 0, 8, 16" />
            <centerdisable rect="8, 0, 48, 16" />
            <rightdisable rect="56, 0, 8, 16" />
        </style>
        <style name="windowclosebtn"><render mode="null" /></style>
        <style name="windowhelpbtn"><render mode="null" /></style>
    </gui>
    <gui guiname="label">
        <style name="default"><render mode="null" /></style>
    </gui>
    <gui guiname="window">
        <style name="frame">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
)" + ninePieces() + R"(            <helpbutton rect="-40, 4, 16, 16, 1, 0" />
            <closebutton rect="-20, 4, 16, 16, 1, 0" style="windowclosebtn" />
        </style>
        <style name="plainframe">
            <render mode="partition_nine" />
            <image file="/data/gui/nine.png" />
            <lefttop rect="0, 0, 8, 8" />
            <body rect="8, 8, 48, 48" />
        </style>
        <style name="caption">
            <render mode="windowcaption" />
            <image file="/data/gui/nine.png" />
            <leftcaption rect="0, 0, 8, 8" />
            <centercaption rect="8, 0, 48, 8" />
            <rightcaption rect="56, 0, 8, 8" />
            <sidetop rect="0, 8, 8, 8" />
            <sidemiddle rect="0, 8, 8, 8" />
            <sidebottom rect="0, 56, 8, 8" />
            <bordertop rect="8, 8, 48, 4" />
            <borderbottom rect="8, 56, 48, 8" />
            <body rect="8, 8, 48, 48" />
            <helpbutton rect="0, 0, 6, 6" />
            <closebutton rect="0, 0, 6, 6" />
        </style>
    </gui>
</guistyles>
)";
    }

    // One frame through the view's default camera over black; top row first.
    std::vector<Pixel> frame() {
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        std::vector<Pixel> pixels(size_t(kW * kH));
        const bool d3d = glrender::useDirect3D9;
        EXPECT_TRUE(view->getDevice()->ReadColorBuffer(0, 0, kW, kH, d3d ? 4 : 0, glrender::READTYPE_UINT8,
                                                       pixels.data()));
        view->frameEnd();
        if (d3d) return pixels;
        std::vector<Pixel> flipped(pixels.size());
        for (int32_t row = 0; row < kH; ++row)
            std::memcpy(&flipped[size_t(row * kW)], &pixels[size_t((kH - 1 - row) * kW)], size_t(kW) * sizeof(Pixel));
        return flipped;
    }

    static bool near(const Pixel& p, const Rgb& c, int tolerance) {
        return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
               std::abs(p.b - c.b) <= tolerance;
    }
    static const Pixel& at(const std::vector<Pixel>& f, int32_t x, int32_t y) { return f[size_t(y * kW + x)]; }
    // Every pixel of the rectangle has the colour (within the tolerance);
    // the first one that does not, for the message.
    static ::testing::AssertionResult solid(const std::vector<Pixel>& f, GuiRect r, const Rgb& c, int tol = 1) {
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                const Pixel& p = at(f, x, y);
                if (!near(p, c, tol))
                    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << int(p.r) << ","
                                                         << int(p.g) << "," << int(p.b) << " not " << hex(c);
            }
        return ::testing::AssertionSuccess();
    }
    // The ink (non-black pixels) of a region: its bounding box.
    static GuiRect ink(const std::vector<Pixel>& f, GuiRect r) {
        int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = -1, y1 = -1;
        for (int32_t y = r.y; y < r.y + r.h; ++y)
            for (int32_t x = r.x; x < r.x + r.w; ++x) {
                const Pixel& p = at(f, x, y);
                if (p.r + p.g + p.b < 60) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        return x1 < 0 ? GuiRect{} : GuiRect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }

    Widget* widget(const char* type, const char* name, GuiRect rect, Container* parent = nullptr,
                 const char* caption = "") {
        Widget* w = gui->createWidget(type, name, caption, parent, rect, 3);
        EXPECT_NE(w, nullptr) << type;
        return w;
    }

    TempDir host_;
    std::string magick_;
    std::optional<ViewSeamsScope> seamsScope_;
    utils::AutoRef<View> view;
    GUIManager* gui = nullptr;
};

}  // namespace ferro::test
