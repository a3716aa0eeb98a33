// The GUI manager, its view nodes and the window control on a real screen,
// every drawing case on both devices: the OpenGL device and the
// Direct3D-9-shaped one.
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include <tinyxml.h>

#include "engine/gui/GuiScreenSupport.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "platform/DebugOutput.h"
#include "platform/Window.h"

namespace ferro::test {
namespace {

class GuiScreen : public GuiScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { startScreen(GetParam()); }

    static NodeContainerV* viewOf(Widget* w) { return dynamic_cast<NodeContainerV*>(w->getViewNode()); }
};

INSTANTIATE_TEST_SUITE_P(Devices, GuiScreen, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Direct3D9" : "OpenGL"; });

TEST_P(GuiScreen, InitializeMakesFontsShadersDesktopAndTheScreenRectangle) {
    EXPECT_EQ(gui->getFonts().size(), 2u);
    EXPECT_NE(gui->getFont("labelfont"), nullptr);
    EXPECT_NE(gui->getFont("cjk"), gui->getFont("labelfont"));
    const char* names[4] = {"GUI", "GUILine", "GUI_ZTest", "GUILine_ZTest"};
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_NE(gui->getShader(i), nullptr) << names[i];
        EXPECT_EQ(gui->getShader(i), view->getDevice()->LookupShader(names[i]));
    }
    EXPECT_TRUE(gui->getShader(0)->GetPass(0)->desc.GetNoFog());
    EXPECT_TRUE(gui->getShader(1)->GetPass(0)->desc.GetNoFog());
    NodeContainerV* desktop = gui->getDesktop();
    ASSERT_NE(dynamic_cast<GUIVNode_desktop*>(desktop), nullptr);
    EXPECT_EQ(desktop->getParent(), root.get());
    EXPECT_EQ(desktop->getWidget(), gui);
    EXPECT_EQ(gui->getRect(), (GuiRect{0, 0, kW, kH}));
    EXPECT_EQ(gui->getManager(), gui);

    // Once only, and only with every argument.
    EXPECT_FALSE(gui->initialize(view.get(), root.get(), "/data/config/guistyle.xml"));
    GUIManager::deleteInstance();
    gui = GUIManager::getInstance();
    EXPECT_FALSE(gui->initialize(nullptr, root.get(), "/data/config/guistyle.xml"));
    EXPECT_FALSE(gui->initialize(view.get(), nullptr, "/data/config/guistyle.xml"));
    EXPECT_FALSE(gui->initialize(view.get(), root.get(), nullptr));
    // A device whose viewport reads 0 x 0 gives the screen 800 x 600.
    gl = view->getDevice();
    setDeviceViewport(0, 0);
    EXPECT_TRUE(gui->initialize(view.get(), root.get(), "/data/config/guistyle.xml"));
    EXPECT_EQ(gui->getRect(), (GuiRect{0, 0, 800, 600}));
    gl = nullptr;
}

TEST_P(GuiScreen, FontsByNameFallBackInNameOrderAndMeasureNothingWithoutFonts) {
    basic::FontHandle* label = gui->getFont("labelfont");
    basic::FontHandle* cjk = gui->getFont("cjk");
    EXPECT_EQ(gui->getFont(nullptr), label);
    {
        // A name the configuration lacks is said once, naming it, however
        // often it is asked for.
        platform::DebugOutputCapture log;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(gui->getFont("no such font"), cjk) << "the first font in name order";
        const std::string line = "[GUIManager::getFont] No font <no such font> in engine.xml; <cjk> is used instead.";
        const std::string text = log.text();
        EXPECT_NE(text.find(line), std::string::npos) << text;
        EXPECT_EQ(text.find(line), text.rfind(line)) << text;
    }
    int32_t bounds[4];
    EXPECT_TRUE(GUIManager::measureTextA("Hello", 5, "labelfont", bounds));
    EXPECT_GT(bounds[2], 20);
    EXPECT_GT(bounds[3], 8);
    // The font lookup the text nodes use is the manager's.
    EXPECT_EQ(lookupTextFont(nullptr), label);
    gui->initFonts();  // once only: nothing more is created
    EXPECT_EQ(gui->getFonts().size(), 2u);

    gui->releaseFonts();
    EXPECT_EQ(gui->getFont(nullptr), nullptr);
    EXPECT_FALSE(GUIManager::measureTextA("Hello", 5, "labelfont", bounds));
    EXPECT_EQ(bounds[2], 0);
    // Text then measures 0 and no caption is drawn, without a word from
    // the font system about the missing font, frame after frame.
    platform::DebugOutputCapture log;
    Widget* b = widget("button", "nofont", {10, 10, 100, 30}, nullptr, "Hello");
    b->setColor(255, 255, 255, 255);
    const std::vector<Pixel> f = frame();
    EXPECT_EQ(ink(f, {0, 0, 200, 60}), GuiRect{});
    b->setCaption("Hello again");
    frame();
    EXPECT_EQ(log.text().find("Invalidate font handle"), std::string::npos) << log.text();
}

// An engine.xml whose fonts cannot be created: one line says the screens
// show no text.
class GuiScreenWithoutFonts : public GuiScreen {
protected:
    std::string engineXml() const override {
        return R"(<engine><configfont>
    <font name="labelfont" file="missing.ttf" family="Missing" style="Regular" size="14" />
</configfont></engine>)";
    }
    void SetUp() override {
        log_.emplace();
        GuiScreen::SetUp();
    }
    std::optional<platform::DebugOutputCapture> log_;
};

TEST_P(GuiScreenWithoutFonts, SaysOnceThatNoFontWasCreated) {
    EXPECT_TRUE(gui->getFonts().empty());
    Widget* b = widget("button", "nofont", {10, 10, 100, 30}, nullptr, "Hello");
    b->setColor(255, 255, 255, 255);
    frame();
    frame();
    const std::string text = log_->text();
    const std::string line = "[GUIManager::initFonts] No font created (engine.xml lists 1): no text is drawn.";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    EXPECT_EQ(text.find(line), text.rfind(line));
    EXPECT_EQ(text.find("Invalidate font handle"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Devices, GuiScreenWithoutFonts, ::testing::Values(false),
                         [](const auto& info) { return info.param ? "Direct3D9" : "OpenGL"; });

TEST_P(GuiScreen, StyleFilesAddToTheDocumentAndTheLaterGuiElementWins) {
    host_.write("config/second.xml", R"(<guistyles>
    <gui guiname="button"><style name="default"><render mode="normal" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="bodyonly" /></style></gui>
</guistyles>)");
    gui->loadGUIStyle("/data/config/second.xml");
    Widget* b = widget("button", "b", {0, 0, 10, 10});
    b->applyStyle("default");
    EXPECT_EQ(b->getRenderMode(), kSkinBodyOnly);
    // The first document's elements stay in the document.
    EXPECT_NE(gui->styleDocument().RootElement()->FirstChildElement("gui"), nullptr);
    // A missing style file is a fatal start-up error (the fatal log throws).
    EXPECT_THROW(gui->loadGUIStyle("/data/config/missing.xml"), int);
}

TEST_P(GuiScreen, CreateWidgetBindsTypedOrFallbackViewsUnderTheParentsView) {
    Widget* button = widget("button", "ok", {10, 20, 80, 30}, nullptr, "OK");
    Widget* box = widget("cell_data", "tick", {5, 5, 10, 10}, nullptr);
    Widget* win = widget("window", "dlg", {100, 100, 300, 200});
    Widget* inner = widget("label", "inner", {10, 10, 50, 20}, dynamic_cast<Container*>(win), "x");
    EXPECT_NE(dynamic_cast<GUIVNode_button*>(viewOf(button)), nullptr);
    EXPECT_EQ(std::string(box->getViewNode()->getClassName() ? box->getViewNode()->getClassName() : ""),
              "NodeContainerV");
    EXPECT_NE(dynamic_cast<GUIVNode_window*>(viewOf(win)), nullptr);
    EXPECT_NE(dynamic_cast<GUIVNode_label*>(viewOf(inner)), nullptr);
    EXPECT_EQ(viewOf(inner)->getParent(), viewOf(win));
    EXPECT_EQ(viewOf(win)->getParent(), gui->getDesktop());
    EXPECT_EQ(button->getStyleElement(), gui->getWidgetStyleNode("button"));
    EXPECT_EQ(button->getCaption(), "OK");
    EXPECT_EQ(button->getManager(), gui);
    // A typed view refuses a widget of another class.
    utils::AutoRef<GUIVNode_window> wrong(kernel::l3Kernel_CreateObject("GUIVNode_window"));
    EXPECT_FALSE(wrong->bindWidget(button));
    EXPECT_EQ(wrong->getWidget(), nullptr);
    // Without a type, or with an unknown one: null.
    EXPECT_EQ(gui->createWidget(nullptr, "x", "", nullptr, {}, 3), nullptr);
    EXPECT_EQ(gui->createWidget("nosuchtype", nullptr, "", nullptr, {}, 3), nullptr);
    // Moving a widget to another layer moves its view along.
    inner->setWindowZ(5);
    EXPECT_EQ(viewOf(win)->getChildViews(5).size(), 1u);
    EXPECT_TRUE(viewOf(win)->getChildViews(3).empty());
    gui->destroyWidget(inner);
    EXPECT_TRUE(viewOf(win)->getChildViews(5).empty());
}

TEST_P(GuiScreen, RenderDataFollowsTheDeviceQuadsAndColourOrder) {
    const bool d3d = GetParam();
    Widget* b = widget("button", "nine", {100, 100, 200, 100});
    b->applyStyle("nine");
    b->setStateColor(GuiColor{10, 20, 30, 255}, 6);
    frame();
    NodeContainerV* v = viewOf(b);
    RenderDatas& d = v->getRenderData();
    ASSERT_EQ(d.getVertexCount(), d3d ? 9 * 6 : 9 * 4);
    EXPECT_EQ(d.primitiveType, d3d ? glrender::PRIM_TRIANGLES : glrender::PRIM_QUADS);
    EXPECT_EQ(d.primitiveCount, 9 * (d3d ? 2 : 1));
    const uint32_t packed = d3d ? 0xFF0A141Eu : 0xFF1E140Au;
    for (uint32_t c : d.colors) ASSERT_EQ(c, packed);
    // The centre and size fractions.
    EXPECT_NEAR(v->getCenter().m[0], 2.0f * 200.0f / 800.0f - 1.0f, 1e-6);
    EXPECT_NEAR(v->getCenter().m[1], 1.0f - 2.0f * 150.0f / 600.0f, 1e-6);
    EXPECT_NEAR(v->getWidthFraction(), 0.25f, 1e-6);
    // The top-left corner of the first piece, on the pixel edge on either
    // device.
    EXPECT_NEAR(d.positions[0].m[0], -0.25f, 1e-6);
    EXPECT_NEAR(d.positions[0].m[1], 100.0f / 600.0f, 1e-6);
    EXPECT_NEAR(d.positions[0].m[2], 0.01f, 1e-6);
    // Corner order: top-left, bottom-left, bottom-right (then top-right, or
    // bottom-right, top-right, top-left).
    EXPECT_NEAR(d.positions[1].m[1], 100.0f / 600.0f - 2.0f * 8.0f / 600.0f, 1e-6);
    EXPECT_NEAR(d.positions[2].m[0], 2.0f * 8.0f / 800.0f - 0.25f, 1e-6);
    EXPECT_NEAR(d.texCoords2[0][0].m[0], 0.0f, 1e-6);
    EXPECT_NEAR(d.texCoords2[0][2].m[0], 8.0f / 64.0f, 1e-6);

    // A colour change rewrites only the colours.
    const int32_t built = d.getVertexCount();
    b->setStateColor(GuiColor{1, 2, 3, 4}, 6);
    frame();
    EXPECT_EQ(d.getVertexCount(), built);
    EXPECT_EQ(d.colors[0], d3d ? 0x04010203u : 0x04030201u);

    // Rotation and scale within a hair of 0 and 1 leave the matrix alone.
    b->setRotation(0.0005f);
    b->setScale(0.995f);
    frame();
    math::mat44 m = v->getSubmitMatrix();
    EXPECT_EQ(m.m[0], 1.0f);
    EXPECT_EQ(m.m[1], 0.0f);
    EXPECT_EQ(m.m[5], 1.0f);
    b->setRotation(0.5f);
    b->setScale(2.0f);
    frame();
    m = v->getSubmitMatrix();
    EXPECT_NEAR(m.m[0], 2.0f * std::cos(0.5f), 1e-5);
    EXPECT_NEAR(m.m[1], std::sin(0.5f) * 800.0f / 600.0f, 1e-5);
    EXPECT_NEAR(m.m[4], -std::sin(0.5f) * 600.0f / 800.0f, 1e-5);
    EXPECT_NEAR(m.m[12], v->getCenter().m[0], 1e-6);
}

TEST_P(GuiScreen, NinePiecesBarAndCaptionFrameLandOnTheirPixels) {
    Widget* nine = widget("button", "nine", {100, 100, 200, 100});
    nine->applyStyle("nine");
    Widget* bar = widget("button", "bar", {100, 300, 300, 16});
    bar->applyStyle("bar");
    auto* win = dynamic_cast<GUI_window*>(widget("window", "capwin", {450, 100, 56, 64}));
    ASSERT_NE(win, nullptr);
    win->applyStyle("caption");
    const std::vector<Pixel> f = frame();

    // Corners map texel to pixel: exact to their edges.
    EXPECT_TRUE(solid(f, {100, 100, 8, 8}, kNine[0]));
    EXPECT_TRUE(solid(f, {292, 100, 8, 8}, kNine[2]));
    EXPECT_TRUE(solid(f, {100, 192, 8, 8}, kNine[5]));
    EXPECT_TRUE(solid(f, {292, 192, 8, 8}, kNine[7]));
    // Stretched edges and the body are solid across their thickness; along
    // the stretch the linear filter reaches half a texel (here up to two
    // pixels) over the seam, so those pixels are left out.
    EXPECT_TRUE(solid(f, {110, 100, 180, 8}, kNine[1]));
    EXPECT_TRUE(solid(f, {110, 192, 180, 8}, kNine[6]));
    EXPECT_TRUE(solid(f, {100, 110, 8, 80}, kNine[3]));
    EXPECT_TRUE(solid(f, {292, 110, 8, 80}, kNine[4]));
    EXPECT_TRUE(solid(f, {110, 110, 180, 80}, kNine[8]));
    // Nothing outside the widget.
    EXPECT_TRUE(solid(f, {100, 99, 200, 1}, {0, 0, 0}));
    EXPECT_TRUE(solid(f, {99, 100, 1, 100}, {0, 0, 0}));
    EXPECT_TRUE(solid(f, {300, 100, 1, 100}, {0, 0, 0}));
    EXPECT_TRUE(solid(f, {100, 200, 200, 1}, {0, 0, 0}));

    // The three-part bar: ends 1:1, centre stretched.
    EXPECT_TRUE(solid(f, {100, 300, 8, 16}, kBar[0]));
    EXPECT_TRUE(solid(f, {392, 300, 8, 16}, kBar[2]));
    EXPECT_TRUE(solid(f, {111, 300, 278, 16}, kBar[1]));

    // The caption frame, cut at the window's width (56: the centre caption
    // takes 48 texels 1:1). Left and right caption ends and the body.
    EXPECT_TRUE(solid(f, {450, 100, 8, 8}, kNine[0]));
    EXPECT_TRUE(solid(f, {458, 100, 40, 8}, kNine[1]));
    EXPECT_TRUE(solid(f, {498, 100, 8, 8}, kNine[2]));
    EXPECT_TRUE(solid(f, {456, 114, 44, 40}, kNine[8]));
}

// Widgets of one skin go to the device as one draw where the captions
// queued between them allow it: an image joins an earlier one of its skin
// past captions it does not overlap, never past a caption it covers.
TEST_P(GuiScreen, OneSkinsImagesDrawAsOnePastOnlyTheCaptionsTheyDoNotCover) {
    Widget* under = widget("button", "under", {100, 100, 200, 100}, nullptr, "WWWW");
    Widget* apart = widget("button", "apart", {400, 300, 200, 100}, nullptr, "WWWW");
    Widget* over = widget("button", "over", {100, 100, 200, 100});
    for (Widget* w : {under, apart, over}) {
        w->applyStyle("nine");
        w->setColor(255, 255, 255, 255);
    }
    const std::vector<Pixel> f = frame();
    // "over" came last: its body hides the caption of "under" beneath it.
    EXPECT_TRUE(solid(f, {110, 110, 180, 80}, kNine[8]));
    // The caption of "apart" lies on its own body, drawn before it.
    int32_t inked = 0;
    for (int32_t y = 310; y < 390; ++y)
        for (int32_t x = 410; x < 590; ++x) {
            const Pixel& p = at(f, x, y);
            inked += p.r > 128 && p.g > 128;
        }
    EXPECT_GT(inked, 20);
    // The images of "under" and "apart" as one, then both captions as one,
    // then "over" on its own.
    EXPECT_EQ(view->getDevice()->GetDrawCount(), 3);
}

// A texel ramp drawn at its own size reads back texel for texel on either
// device: one pixel-centre convention, no half-pixel blend with the
// neighbouring texels.
TEST_P(GuiScreen, AnImageDrawnAtItsOwnSizeIsTexelExact) {
    constexpr uint8_t kSteps[4] = {0, 80, 160, 240};
    std::vector<std::pair<GuiRect, Rgb>> columns;
    // Each one-texel column a grey step; rows 0..3, and a white texel
    // border around so that a blend with a neighbour shows.
    columns.push_back({{0, 0, 6, 6}, {255, 255, 255}});
    for (int x = 0; x < 4; ++x) columns.push_back({{1 + x, 1, 1, 4}, Rgb{kSteps[x], kSteps[x], kSteps[x]}});
    ASSERT_TRUE(paint("ramp.png", columns));
    host_.write("config/ramp.xml", R"(<guistyles>
    <gui guiname="button"><style name="ramp">
        <render mode="normal" />
        <image file="/data/gui/ramp.png" />
        <enable rect="1, 1, 4, 4" />
    </style></gui>
</guistyles>)");
    gui->loadGUIStyle("/data/config/ramp.xml");
    const GuiRect places[2] = {{101, 203, 4, 4}, {300, 50, 4, 4}};
    for (const GuiRect& r : places) widget("button", ("ramp" + std::to_string(r.x)).c_str(), r)->applyStyle("ramp");
    const std::vector<Pixel> f = frame();
    for (const GuiRect& r : places) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                const Pixel& p = at(f, r.x + x, r.y + y);
                EXPECT_TRUE(near(p, Rgb{kSteps[x], kSteps[x], kSteps[x]}, 1))
                    << "pixel " << x << "," << y << " of the ramp at " << r.x << "," << r.y << " is " << int(p.r)
                    << " not " << int(kSteps[x]);
            }
        }
        // Nothing around it.
        EXPECT_TRUE(solid(f, {r.x - 1, r.y - 1, 6, 1}, {0, 0, 0}));
        EXPECT_TRUE(solid(f, {r.x - 1, r.y + 4, 6, 1}, {0, 0, 0}));
        EXPECT_TRUE(solid(f, {r.x - 1, r.y, 1, 4}, {0, 0, 0}));
        EXPECT_TRUE(solid(f, {r.x + 4, r.y, 1, 4}, {0, 0, 0}));
    }
}

TEST_P(GuiScreen, CaptionsAlignShortenAndTakeCp936Text) {
    Widget* label = widget("button", "hello", {200, 200, 200, 40}, nullptr, "Hello");
    label->setColor(255, 255, 255, 255);
    std::vector<Pixel> f = frame();
    NodeContainerV* v = viewOf(label);
    int32_t tw = 0, th = 0;
    v->getTextExtent(nullptr, nullptr, &tw, &th);
    ASSERT_GT(tw, 0);
    // Centred: ((w - tw) / 2 + 1, (h - th) / 2 + 1) in the widget.
    const GuiRect expected{200 + (200 - tw) / 2 + 1, 200 + (40 - th) / 2 + 1, tw, th};
    const GuiRect got = ink(f, {150, 150, 300, 140});
    ASSERT_GT(got.w, 0);
    EXPECT_GE(got.x, expected.x - 1);
    EXPECT_LE(got.x + got.w, expected.x + expected.w + 1);
    EXPECT_GE(got.y, expected.y - 1);
    EXPECT_LE(got.y + got.h, expected.y + expected.h + 1);

    // Right and bottom alignment.
    label->setAlignment(1, 1);
    label->setDirty(true);
    f = frame();
    const GuiRect right = ink(f, {150, 150, 300, 140});
    EXPECT_LE(right.x + right.w, 400 + 1);
    EXPECT_GT(right.x + right.w, 400 - 4);

    // The ellipsis: a 3-character caption that does not fit is "...".
    Widget* tiny = widget("button", "tiny", {10, 400, 6, 20}, nullptr, "abc");
    frame();
    EXPECT_EQ(viewOf(tiny)->getTextW(), u"...");
    // n - 4, n - 5, ... characters until it fits.
    const std::u16string text = u"abcdefghijklmnopqrstuvwxyz";
    Widget* longer = widget("button", "longer", {10, 450, 80, 20});
    longer->setTextW(text.c_str());
    frame();
    const std::u16string shown = viewOf(longer)->getTextW();
    ASSERT_GE(shown.size(), 3u);
    ASSERT_EQ(shown.substr(shown.size() - 3), u"...");
    const size_t kept = shown.size() - 3;
    EXPECT_LE(kept, text.size() - 4);
    EXPECT_EQ(shown.substr(0, kept), text.substr(0, kept));
    int32_t b[4];
    GUIManager::measureText(shown.c_str(), int32_t(shown.size()), "labelfont", b);
    EXPECT_LE(b[2], 80);
    const std::u16string oneMore = text.substr(0, kept + 1) + u"...";
    GUIManager::measureText(oneMore.c_str(), int32_t(oneMore.size()), "labelfont", b);
    EXPECT_GT(b[2], 80);
    // A label shortens only with its ellipsis flag.
    Widget* plain = widget("label", "plain", {10, 500, 6, 20}, nullptr, "abc");
    plain->setEllipsis(false);
    frame();
    EXPECT_EQ(viewOf(plain)->getTextW(), u"abc");

    // A CJK caption from CP936 bytes in the CJK font.
    Widget* cjk = widget("button", "cjk", {500, 400, 200, 40}, nullptr, "\xC4\xE3\xBA\xC3");
    cjk->setFont("cjk");
    cjk->setColor(255, 255, 255, 255);
    f = frame();
    EXPECT_EQ(viewOf(cjk)->getTextW(), u"\u4F60\u597D");
    EXPECT_EQ(viewOf(cjk)->getFontHandle(), gui->getFont("cjk"));
    EXPECT_GT(ink(f, {500, 400, 200, 40}).w, 16);
}

TEST_P(GuiScreen, HiddenContainersHideChildrenAndUnstyledWidgetsTakeTheDefaultStyle) {
    auto* win = dynamic_cast<Container*>(widget("window", "box", {100, 100, 200, 200}));
    Widget* child = widget("button", "child", {10, 10, 100, 100}, win);
    child->applyStyle("nine");
    Widget* unstyled = widget("label", "unstyled", {0, 0, 10, 10});
    std::vector<Pixel> f = frame();
    EXPECT_TRUE(solid(f, {110, 110, 8, 8}, kNine[0]));
    EXPECT_EQ(unstyled->getStyleName(), "default");
    win->setShow(false);
    child->setDirty(true);
    f = frame();
    EXPECT_TRUE(solid(f, {100, 100, 200, 200}, {0, 0, 0}));
}

TEST_P(GuiScreen, ModelViewCameraViewportCountsFromTheBottom) {
    host_.write("model.xml", R"(<?xml version="1.0" ?>
<Ntransform name="model" />
)");
    Widget* w = widget("button", "model", {100, 50, 200, 150});
    w->setModelScene("/data/model.xml");
    frame();
    RenderCallbackCamera* camera = viewOf(w)->getModelCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(viewOf(w)->findRenderCallback("camera"), static_cast<RenderCallback*>(camera));
    int32_t vp[4] = {};
    camera->getCamera().getViewport(vp[0], vp[1], vp[2], vp[3]);
    EXPECT_EQ(vp[0], 100);
    EXPECT_EQ(vp[1], kH - 150 - 50);
    EXPECT_EQ(vp[2], 200);
    EXPECT_EQ(vp[3], 150);
    // An empty scene name takes the camera off the node.
    w->setModelScene("");
    frame();
    EXPECT_EQ(viewOf(w)->findRenderCallback("camera"), nullptr);
}

std::vector<int32_t>& drained() {
    static std::vector<int32_t> types;
    return types;
}

TEST_P(GuiScreen, TheViewDrainsEventsAndItsTeardownDeletesTheManager) {
    Widget* b = widget("button", "b", {0, 0, 10, 10});
    drained().clear();
    setGuiEventSink([](const GuiQueuedEvent& e) { drained().push_back(int32_t(e.Type)); });
    gui->postEvent(GUIEVENT_MOUSECLICK, -1, 0, b);
    gui->postEvent(GUIEVENT_SCROLL, 0, 0, b);
    ASSERT_NE(viewSeams().guiDrainEvents, nullptr);
    viewSeams().guiDrainEvents();
    setGuiEventSink(nullptr);
    EXPECT_EQ(drained(), (std::vector<int32_t>{GUIEVENT_MOUSECLICK, GUIEVENT_SCROLL}));
    EXPECT_TRUE(gui->events().empty());

    // The view's teardown deletes the manager; the next access makes a
    // fresh, uninitialised one.
    GUIManager* before = gui;
    gui = nullptr;
    root->removeAllChildren();
    view->clear();
    EXPECT_EQ(GUIManager::peekInstance(), nullptr);
    GUIManager* fresh = GUIManager::getInstance();
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->getRoot(), nullptr);
    (void)before;
}

// --- input through the render window's message queue ---------------------------------

// Takes every input; keeps the character inputs.
class CharRecorder : public Widget {
public:
    int32_t onEvent(int32_t kind, int32_t data1, int32_t, Manager*) override {
        if (kind == kInputChar) chars.push_back(data1);
        return kInputHandled;
    }
    std::vector<int32_t> chars;
};

class GuiInput : public GuiScreen {
protected:
    void post(uint32_t message, platform::WPARAM w, int32_t x, int32_t y) {
        const platform::LPARAM l = platform::LPARAM((uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
        ASSERT_TRUE(platform::postMessage(view->getWindow()->GetHWND(), message, w, l));
        view->pumpMessages();
    }
    std::vector<std::pair<int32_t, std::string>> drain() {
        std::vector<std::pair<int32_t, std::string>> out;
        GuiQueuedEvent e;
        while (gui->popEvent(e)) {
            const char* n = e.sender ? e.sender->getObjectName() : nullptr;
            out.emplace_back(int32_t(e.Type), n ? n : "");
        }
        return out;
    }
};
INSTANTIATE_TEST_SUITE_P(Devices, GuiInput, ::testing::Values(false),
                         [](const auto&) { return std::string("OpenGL"); });

TEST_P(GuiInput, WindowMessagesReachWidgetsHoverClickAndDrag) {
    auto* win = dynamic_cast<GUI_window*>(widget("window", "dlg", {100, 100, 200, 150}));
    Widget* ok = widget("button", "ok", {20, 20, 60, 30}, win);
    win->setMovable(true);
    post(platform::WM_MOUSEMOVE, 0, 130, 130);
    EXPECT_EQ(ok->getState(), kStateMouseOn);
    post(platform::WM_LBUTTONDOWN, 1, 130, 130);
    post(platform::WM_LBUTTONUP, 0, 130, 130);
    using E = std::vector<std::pair<int32_t, std::string>>;
    EXPECT_EQ(drain(), (E{{GUIEVENT_MOUSEON, "ok"},
                          {GUIEVENT_PRESS, "ok"},
                          {GUIEVENT_MOUSELEFTDOWN, "ok"},
                          {GUIEVENT_MOUSECLICK, "ok"}}))
        << "a press on the child button is the button's; the window posts nothing";

    // Drag the window by its frame past the left edge: the pointer counts
    // as x = 0.
    post(platform::WM_MOUSEMOVE, 0, 110, 200);
    post(platform::WM_LBUTTONDOWN, 1, 110, 200);
    post(platform::WM_MOUSEMOVE, 1, 60, 210);
    EXPECT_EQ(win->getRect(), (GuiRect{50, 110, 200, 150}));
    post(platform::WM_MOUSEMOVE, 1, -30, 210);
    EXPECT_EQ(win->getRect(), (GuiRect{-10, 110, 200, 150}));
    post(platform::WM_LBUTTONUP, 0, -30, 210);
    drain();
    // Not movable: never moves.
    win->setMovable(false);
    post(platform::WM_LBUTTONDOWN, 1, 0, 200);
    post(platform::WM_MOUSEMOVE, 1, 300, 300);
    post(platform::WM_LBUTTONUP, 0, 300, 300);
    EXPECT_EQ(win->getRect(), (GuiRect{-10, 110, 200, 150}));

    // Two WM_CHAR bytes of one CP936 character arrive as one character
    // input (kind 4) with its UTF-16 unit.
    kernel::l3Kernel_RegisterClass(
        "GUI_charrecorder", [] { return static_cast<kernel::l3Object*>(new CharRecorder); },
        [](kernel::l3Object* o) { delete static_cast<CharRecorder*>(o); }, kernel::l3Object_ScriptInterface::instance());
    auto* edit = dynamic_cast<CharRecorder*>(widget("charrecorder", "edit", {0, 0, 10, 10}));
    ASSERT_NE(edit, nullptr);
    edit->setFocusable(true);
    gui->setFocus(edit);
    post(platform::WM_CHAR, 0xC4, 0, 0);
    post(platform::WM_CHAR, 0xE3, 0, 0);
    ASSERT_EQ(edit->chars.size(), 1u);
    EXPECT_EQ(uint32_t(edit->chars[0]) >> 16, 0x4F60u);
}

TEST_P(GuiInput, WindowClicksDoubleClickBelow401Milliseconds) {
    auto* win = dynamic_cast<GUI_window*>(widget("window", "dlg", {100, 100, 200, 150}));
    using E = std::vector<std::pair<int32_t, std::string>>;
    auto click = [&] {
        post(platform::WM_LBUTTONDOWN, 1, 150, 150);
        post(platform::WM_LBUTTONUP, 0, 150, 150);
    };
    click();
    now_ += 400;
    click();
    E events = drain();
    EXPECT_EQ(std::count(events.begin(), events.end(), E::value_type{GUIEVENT_MOUSECLICK, "dlg"}), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), E::value_type{GUIEVENT_MOUSEDOUBLECLICK, "dlg"}), 1);
    now_ += 1000;
    click();
    now_ += 401;
    click();
    events = drain();
    EXPECT_EQ(std::count(events.begin(), events.end(), E::value_type{GUIEVENT_MOUSECLICK, "dlg"}), 2);
    EXPECT_EQ(std::count(events.begin(), events.end(), E::value_type{GUIEVENT_MOUSEDOUBLECLICK, "dlg"}), 0);
    (void)win;
}

TEST_P(GuiInput, WindowButtonsComeFromSixValueRectsAndStayOnResize) {
    auto* win = dynamic_cast<GUI_window*>(widget("window", "dlg", {100, 100, 200, 150}));
    win->applyStyle("frame");
    ASSERT_NE(win->getHelpButton(), nullptr);
    ASSERT_NE(win->getCloseButton(), nullptr);
    EXPECT_EQ(win->getHelpButton()->getRect(), (GuiRect{160, 4, 16, 16}));
    EXPECT_EQ(win->getCloseButton()->getRect(), (GuiRect{180, 4, 16, 16}));
    EXPECT_EQ(win->getHelpButton()->getStyleName(), "windowhelpbtn");
    win->setRect(100, 100, 300, 150);
    EXPECT_EQ(win->getHelpButton()->getRect(), (GuiRect{160, 4, 16, 16})) << "a resize does not move it";
    // The current style again: nothing happens, even after a change.
    win->getHelpButton()->setRect(0, 0, 1, 1);
    win->applyStyle("frame");
    EXPECT_EQ(win->getHelpButton()->getRect(), (GuiRect{0, 0, 1, 1}));
    // A style without "helpbutton": hidden and disabled, and wanting it
    // shown does not show it.
    win->applyStyle("plainframe");
    EXPECT_FALSE(win->getHelpButton()->isShown());
    EXPECT_FALSE(win->getHelpButton()->isEnabled());
    win->showHelpButton(true);
    EXPECT_FALSE(win->getHelpButton()->isShown());
    // The caption frame places its buttons from the caption's height.
    auto* cap = dynamic_cast<GUI_window*>(widget("window", "cap", {0, 0, 100, 80}));
    cap->applyStyle("caption");
    EXPECT_EQ(cap->getHelpButton()->getRect(), (GuiRect{100 - 18, 1, 6, 6}));
    EXPECT_EQ(cap->getCloseButton()->getRect(), (GuiRect{100 - 12 + 3, 1, 6, 6}));
    EXPECT_EQ(cap->getPieceRect(1), (GuiRect{8, 0, 92, 8}));
    EXPECT_EQ(cap->getSourceRect(1), (GuiRect{8, 0, 92, 8})) << "cut at the window's width";
    cap->setRect(0, 0, 200, 80);
    EXPECT_EQ(cap->getPieceRect(1), (GuiRect{8, 0, 92, 8})) << "laid out when the style is applied only";
    // Release destroys both buttons.
    win->releaseSubWidgets();
    EXPECT_EQ(win->getHelpButton(), nullptr);
    EXPECT_TRUE(win->getChildren(3).empty());
}

}  // namespace
}  // namespace ferro::test
