// Widgets, containers and the manager's tree operations: styles from a real
// style file, geometry, layers, creation and destruction, colours, captions.
#include <tinyxml.h>

#include "engine/gui/GuiTestSupport.h"
#include "engine/gui/display/GuiViews.h"
#include "basic/image/Image.h"
#include "basic/image/PixelFormat.h"
#include "engine/scene/files/EngineClasses.h"
#include "kernel/LogCapture.h"

namespace ferro::test {
namespace {

class WidgetTest : public GuiFixture {
protected:
    void SetUp() override {
        GuiFixture::SetUp();
        // Registered here so that tests can create images by class name. The deleter casts back to
        // basic::l3Image, the type the creator made, so both must be changed together.
        kernel::l3Kernel_RegisterClass(
            "TestImage", [] { return static_cast<kernel::l3Object*>(new basic::l3Image); },
            [](kernel::l3Object* o) { delete static_cast<basic::l3Image*>(o); },
            kernel::l3Object_ScriptInterface::instance());
    }

    // Call this before styled(), which looks up the style element of the widget type. An ASSERT in
    // a helper leaves the helper only, so after a failed load the test itself runs on without
    // styles.
    void loadStyles() {
        const std::string path = std::string(FERRO_TEST_DATA_DIR) + "/engine/gui/data/guistyle.xml";
        // The legacy setting makes TinyXML take the bytes as they are instead of reading them as
        // UTF-8.
        ASSERT_TRUE(manager_->styleDocument().LoadFile(path.c_str(), TIXML_ENCODING_LEGACY)) << path;
        // Lookups by widget type go through the table, so it is rebuilt after each load of the
        // document.
        manager_->rebuildStyleTable();
    }

    // A button with the style element of its type and a 64 x 64 image.
    Widget* styled(const char* name, GuiRect rect, const char* type = "button") {
        Widget* w = make(type, name, rect);
        w->setStyleElement(manager_->getWidgetStyleNode(type));
        auto* image = dynamic_cast<basic::l3Image*>(kernel::l3Kernel_CreateObject("TestImage"));
        // The size matters to the expectations: texture coordinates are pixels divided by 64, so 4
        // pixels are 0.0625 and 16 are 0.25.
        EXPECT_TRUE(image->Init(64, 64, basic::RGBA8888));
        w->setImageObject(image);
        return w;
    }
};

// Compares as many pieces as are listed, starting at first, so a test can check one group or a few
// pieces of a longer layout.
void expectRects(const Widget& w, int first, const std::vector<GuiRect>& pieces) {
    for (size_t i = 0; i < pieces.size(); ++i) {
        const GuiRect& r = w.getPieceRect(first + int(i));
        EXPECT_EQ(r, pieces[i]) << "piece " << first + i << ": " << r.x << "," << r.y << "," << r.w << "," << r.h;
    }
}
void expectTex(const TexRect& t, float l, float top, float r, float b) {
    EXPECT_FLOAT_EQ(t.left, l);
    EXPECT_FLOAT_EQ(t.top, top);
    EXPECT_FLOAT_EQ(t.right, r);
    EXPECT_FLOAT_EQ(t.bottom, b);
}

TEST_F(WidgetTest, NinePieceStyleLaysOutPiecesAndTextureRectangles) {
    loadStyles();
    Widget* w = styled("frame", {0, 0, 100, 50});
    w->applyStyle("frame");  // case-insensitive match of "Frame"
    EXPECT_EQ(w->getStyleName(), "Frame");
    EXPECT_EQ(w->getRenderMode(), kSkinNine);
    // The borders are 4 pixels, which leaves 100 - 8 = 92 across and 50 - 8 = 42 down. The pieces
    // run row by row around the edge, and the centre comes last as piece 8, not in fifth place.
    expectRects(*w, 0,
                {{0, 0, 4, 4}, {4, 0, 92, 4}, {96, 0, 4, 4}, {0, 4, 4, 42}, {96, 4, 4, 42}, {0, 46, 4, 4},
                 {4, 46, 92, 4}, {96, 46, 4, 4}, {4, 4, 92, 42}});
    // Source pixel 4 of 64 is 0.0625 and pixel 60 is 0.9375. These depend on the image and the
    // style, not on the widget's size.
    expectTex(w->getTexRect(0), 0, 0, 0.0625f, 0.0625f);
    expectTex(w->getTexRect(1), 0.0625f, 0, 0.9375f, 0.0625f);
    expectTex(w->getTexRect(7), 0.9375f, 0.9375f, 1, 1);
    expectTex(w->getTexRect(8), 0.0625f, 0.0625f, 0.9375f, 0.9375f);
    // Unnamed entries read as empty rectangles.
    EXPECT_EQ(w->getSourceRect(12), (GuiRect{0, 0, 0, 0}));

    // A new size lays the pieces out again.
    w->setRect(0, 0, 20, 30);
    // The borders keep their 4 pixels and the middle takes the rest: 20 - 8 = 12 across and 30 - 8
    // = 22 down. No new applyStyle is needed.
    expectRects(*w, 0, {{0, 0, 4, 4}, {4, 0, 12, 4}, {16, 0, 4, 4}});
    expectRects(*w, 8, {{4, 4, 12, 22}});
}

TEST_F(WidgetTest, ThreePartStyleByGroupAndTheGroupEachStateShows) {
    loadStyles();
    Widget* w = styled("bar", {0, 0, 100, 16});
    w->applyStyle("bar");
    EXPECT_EQ(w->getRenderMode(), kSkinThree);
    // Group g owns pieces 3g to 3g + 2: left, middle and right. All four groups lie on the same
    // place, 8 + 84 + 8 = 100 wide, and differ in their texture rectangles alone.
    for (int g = 0; g < 4; ++g) expectRects(*w, 3 * g, {{0, 0, 8, 16}, {8, 0, 84, 16}, {92, 0, 8, 16}});
    // The groups are stacked in the image in rows of 16 pixels. Piece 1 is the middle of group 0,
    // x 8 to 56; piece 5 is the right end of group 1; piece 9 is the left end of group 3, starting
    // at 48 / 64 = 0.75.
    expectTex(w->getTexRect(1), 0.125f, 0, 0.875f, 0.25f);
    expectTex(w->getTexRect(5), 0.875f, 0.25f, 1, 0.5f);
    expectTex(w->getTexRect(9), 0, 0.75f, 0.125f, 1);

    // Mouse-over and mouse-down share group 1, and the pressed state has group 2 to itself. The
    // group numbers do not follow the state numbers: the disabled state shows the last group.
    const struct {
        int32_t state;
        int32_t group;
    } shows[] = {{kStateNormal, 0}, {kStateDisable, 3}, {kStateMouseOn, 1}, {kStateMouseDown, 1}, {kStatePressed, 2}};
    for (const auto& s : shows) {
        w->setState(s.state);
        EXPECT_EQ(w->threePartGroup(), s.group) << "state " << s.state;
    }
}

TEST_F(WidgetTest, StyleFallbacksAndRefusals) {
    loadStyles();
    ScopedLogCapture log;
    // An unknown name falls back to "default".
    Widget* a = styled("a", {0, 0, 64, 32});
    a->applyStyle("nosuch");
    // The widget stores the name it ended up with, not the one it was asked for. That is why
    // applying "default" further down counts as the same name.
    EXPECT_EQ(a->getStyleName(), "default");
    EXPECT_EQ(a->getRenderMode(), kSkinNormal);
    // The first of four pieces covers a quarter of the 64 x 32 widget. It shows source pixels 0 to
    // 32 across and 0 to 16 down, hence 0.5 and 0.25.
    EXPECT_EQ(a->getPieceRect(0), (GuiRect{0, 0, 32, 16}));
    expectTex(a->getTexRect(0), 0, 0, 0.5f, 0.25f);
    expectTex(a->getTexRect(3), 0.5f, 0.25f, 1, 0.5f);

    // The same name again does nothing, even after the widget changed.
    a->setRenderMode(kSkinNull);
    // If the style were applied again the mode would return to kSkinNormal, so kSkinNull staying
    // proves that the call did nothing.
    a->applyStyle("default");
    EXPECT_EQ(a->getRenderMode(), kSkinNull);

    // No match and no "default": only the name changes.
    Widget* b = styled("b", {0, 0, 64, 32}, "label");
    b->applyStyle("nosuch");
    EXPECT_EQ(b->getStyleName(), "nosuch");
    EXPECT_EQ(b->getRenderMode(), kSkinNull);

    // "render" without "mode": kind 0, and nothing more is read.
    Widget* c = styled("c", {0, 0, 64, 32});
    // Set to another mode first, so that the change to kSkinNull below can be seen.
    c->setRenderMode(kSkinNormal);
    c->applyStyle("nomode");
    EXPECT_EQ(c->getRenderMode(), kSkinNull);
    EXPECT_EQ(c->getPieceRect(0), (GuiRect{}));

    // Without a style element nothing happens at all.
    Widget* d = make("button", "d", {0, 0, 10, 10});
    d->applyStyle("bar");
    EXPECT_EQ(d->getStyleName(), "");

    // A nine-piece layout without an image size changes nothing and says so.
    Widget* e = make("button", "e", {0, 0, 10, 10});
    e->setRenderMode(kSkinNine);
    // Called directly on a widget that has no image, so there is no size to divide by; the piece
    // rectangles keep their empty values.
    e->calculateNineUV();
    EXPECT_EQ(log.count("[Widget::calculateNineUV] e image=NULL||_sNewTextureID invalid"), 1);
    EXPECT_EQ(e->getPieceRect(1), (GuiRect{}));
}

TEST_F(WidgetTest, StyleEditingReplacesAndRemovesByName) {
    loadStyles();
    ScopedLogCapture log;
    TiXmlElement style("style");
    style.SetAttribute("name", "bar");
    TiXmlElement render("render");
    render.SetAttribute("mode", "bodyonly");
    // TinyXML copies the element it inserts, so the mode has to be set on render before this call.
    style.InsertEndChild(render);
    manager_->setWidgetStyle("button", &style);
    TiXmlElement* gui = manager_->getWidgetStyleNode("button");
    int bars = 0;
    // Counts the matches instead of stopping at the first: two would mean that the new style was
    // added beside the old one. Each style element here needs a name, since a std::string cannot
    // be made from the null that Attribute returns without one.
    for (TiXmlElement* e = gui->FirstChildElement("style"); e; e = e->NextSiblingElement("style"))
        if (std::string(e->Attribute("name")) == "bar") {
            ++bars;
            EXPECT_STREQ(e->FirstChildElement("render")->Attribute("mode"), "bodyonly");
        }
    EXPECT_EQ(bars, 1);
    manager_->removeWidgetStyle("button", "bar");
    for (TiXmlElement* e = gui->FirstChildElement("style"); e; e = e->NextSiblingElement("style"))
        EXPECT_STRNE(e->Attribute("name"), "bar");
    TiXmlElement nameless("style");
    // A style without a name and a widget type that is not in the file are both refused with a log
    // line, and neither stops the test.
    manager_->setWidgetStyle("button", &nameless);
    manager_->removeWidgetStyle("slider", "x");
    EXPECT_EQ(log.count("[Manager::setWidgetStyle]cant find attribute name."), 1);
    EXPECT_EQ(log.count("[Manager::removeWidgetStyle]can't find widget<slider>"), 1);
}

TEST_F(WidgetTest, HitTestEdgesAreInclusiveAndSignedUnderCapture) {
    auto* box = make<Container>("recorderbox", "box", {100, 100, 300, 300});
    ASSERT_NE(box, nullptr);
    // Inside a box at (100, 100) this spans 110 to 140 across and 120 to 160 down. Both ends count
    // as hits, so the area is one pixel wider and higher than the rectangle says.
    Widget* w = make("button", "w", {10, 20, 30, 40}, box);
    const struct {
        int32_t x, y;
        bool inside;
    } points[] = {{110, 120, true}, {140, 160, true}, {109, 120, false}, {141, 160, false},
                  {140, 161, false}, {125, 119, false}};
    for (const auto& p : points) EXPECT_EQ(w->hitTest(P(p.x, p.y)), p.inside) << p.x << "," << p.y;

    Widget* edge = make("button", "edge", {-10, -10, 20, 20});
    EXPECT_TRUE(edge->hitTest(P(-5, -3)));
    EXPECT_FALSE(edge->hitTest(P(-11, 0)));
    // The packed position must give back a negative x with its sign and leave y untouched; a drag
    // beyond the left edge depends on it.
    EXPECT_EQ(positionX(P(-5, 7)), -5);
    EXPECT_EQ(positionY(P(-5, 7)), 7);
}

TEST_F(WidgetTest, SetWindowZClampsAndMovesTheChildBetweenLists) {
    auto* box = make<Container>("recorderbox", "box", {0, 0, 300, 300});
    Widget* w = make("button", "w", {0, 0, 10, 10}, box);
    ASSERT_EQ(box->getChildren(3).size(), 1u);
    // Layers run from 0 to 6, so 9 becomes 6 and, below, -2 becomes 0. The child leaves the old
    // layer's list as it enters the new one, and its parent stays the same.
    w->setWindowZ(9);
    EXPECT_EQ(w->getWindowZ(), 6);
    EXPECT_TRUE(box->getChildren(3).empty());
    ASSERT_EQ(box->getChildren(6).size(), 1u);
    EXPECT_EQ(w->getParent(), box);
    w->setWindowZ(-2);
    EXPECT_EQ(w->getWindowZ(), 0);
    EXPECT_TRUE(box->getChildren(6).empty());
    EXPECT_EQ(box->getChildren(0).size(), 1u);
}

TEST_F(WidgetTest, CreateWidgetRefusesMissingParamsUnknownTypesAndTakenNames) {
    ScopedLogCapture log;
    ASSERT_NE(make("button", "ok", {1, 2, 3, 4}), nullptr);
    // A taken name and an unknown type give the same message, hence the count of 2 after both
    // calls.
    EXPECT_EQ(manager_->createWidget("button", "ok", "", nullptr, {}, 3), nullptr);
    EXPECT_EQ(manager_->createWidget("nosuchtype", "x", "", nullptr, {}, 3), nullptr);
    EXPECT_EQ(log.count("l3Error[Manger::createWidget]: Invalid params.You can change sUID and try again."), 2);
    EXPECT_EQ(manager_->createWidget("button", nullptr, "", nullptr, {}, 3), nullptr);
    EXPECT_EQ(manager_->createWidget(nullptr, "y", "", nullptr, {}, 3), nullptr);
    // The line end is part of the searched text: the longer message starts with the same words and
    // would otherwise be counted as well.
    EXPECT_EQ(log.count("l3Error[Manger::createWidget]: Invalid params.\r\n"), 2);
    EXPECT_EQ(manager_->getChildren(3).size(), 1u);

    // Captions from layouts are text, never formats.
    Widget* c = manager_->createWidget("label", "cap", "%s%n 100%", nullptr, {5, 6, 7, 8}, 9);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->getCaption(), "%s%n 100%");
    // The requested layer 9 is brought down to 6 at creation too, not just in setWindowZ.
    EXPECT_EQ(c->getWindowZ(), 6);
    EXPECT_EQ(c->getRect(), (GuiRect{5, 6, 7, 8}));
    EXPECT_EQ(c->getManager(), manager_.get());
}

TEST_F(WidgetTest, DestroyingAContainerDetachesChildrenAndKeepsQueuedSenders) {
    auto* box = make<Container>("recorderbox", "box", {0, 0, 300, 300});
    // The children are held by the test, so they can still be examined once the box has let go of
    // them.
    utils::AutoRef<Widget> c1 = make("button", "c1", {0, 0, 10, 10}, box);
    utils::AutoRef<Widget> c2 = make("button", "c2", {20, 0, 10, 10}, box, 5);
    manager_->injectMouseMove(0, 25, 5);
    ASSERT_EQ(manager_->getHover(), c2.get());
    manager_->postEvent(GUIEVENT_SCROLL, 3, 4, box);
    // Clears the hover event and the first scroll, so that the final comparison sees just what is
    // posted from here on.
    drain();
    manager_->postEvent(GUIEVENT_SCROLL, 3, 4, box);
    // Saved as a number because the box pointer is not to be used once the box is gone; the handle
    // can still be looked up.
    const uint32_t handle = box->getHandle();

    manager_->destroyWidget(box);
    EXPECT_EQ(c1->getParent(), nullptr);
    EXPECT_EQ(c2->getParent(), nullptr);
    EXPECT_EQ(manager_->getHover(), nullptr);
    EXPECT_TRUE(manager_->getChildren(3).empty());
    // The queued event still holds the box: it is detached, not freed.
    ASSERT_EQ(drain(), (std::vector<Ev>{{14, "box", 3, 4}, {2, "c2", -1, 0}}));
    // The drain gave up the last reference, the one held by the scroll event, so the handle now
    // finds nothing. Until then the box was intact enough for its name to be read.
    EXPECT_EQ(Widget::fromHandle(handle), nullptr) << "the box outlived its last reference";
    EXPECT_NE(Widget::fromHandle(c1->getHandle()), nullptr);
}

TEST_F(WidgetTest, HandlesNameLiveWidgetsOnlyAndAreNotReused) {
    uint32_t first;
    {
        Widget* w = make("button", "w", {0, 0, 1, 1});
        first = w->getHandle();
        EXPECT_EQ(Widget::fromHandle(first), w);
        // Nothing else refers to this widget, so destroying it frees it at once and its handle
        // stops working.
        manager_->destroyWidget(w);
    }
    EXPECT_EQ(Widget::fromHandle(first), nullptr);
    // The name is free again after the destruction, but the new widget gets a new handle, so an
    // old handle cannot lead to it by mistake.
    Widget* next = make("button", "w", {0, 0, 1, 1});
    EXPECT_NE(next->getHandle(), first);
    EXPECT_EQ(Widget::fromHandle(0), nullptr);
}

TEST_F(WidgetTest, ColoursStatesAndEnable) {
    Widget* w = make("button", "w", {0, 0, 10, 10});
    int32_t r, g, b, a;
    w->setColor(255, 128, 0, 255);
    w->getColor(r, g, b, a);
    EXPECT_EQ((GuiColor{r, g, b, a}), (GuiColor{255, 128, 0, 255})) << "colours read back as set";

    w->setTextColor(1, 2, 3, 4, 5);  // no such state: nothing stored
    // All five states, 0 to 4, still read the colour given to setColor, so that call reaches every
    // state's text colour and the one for state 5 was dropped.
    for (int i = 0; i < 5; ++i) {
        w->getTextColor(r, g, b, a, i);
        EXPECT_EQ((GuiColor{r, g, b, a}), (GuiColor{255, 128, 0, 255}));
    }
    w->setTextColor(9, 9, 9, 9, 0);
    // State 1 is the disabled state: after setEnable(false) below, its 7 is what getColor returns.
    w->setTextColor(7, 7, 7, 7, 1);
    w->getTextColor(r, g, b, a, 7);  // out of range reads state 0
    EXPECT_EQ(r, 9);

    w->setState(kStateMouseDown);
    w->setEnable(false);
    EXPECT_EQ(w->getState(), kStateDisable);
    w->getColor(r, g, b, a);
    EXPECT_EQ(r, 7) << "the disable state's colour became current";
    // setState does not look at the enabled flag, so a disabled widget can be put into another
    // state. That makes it visible that the repeated setEnable(false) returns early; the later
    // setEnable(true) is a real change and resets the state.
    w->setState(kStateMouseOn);
    w->setEnable(false);  // unchanged: no state change
    EXPECT_EQ(w->getState(), kStateMouseOn);
    w->setEnable(true);
    EXPECT_EQ(w->getState(), kStateNormal);

    // The shader follows the depth: 0.5 selects the depth-tested one and 0.01 goes back to the
    // plain one.
    w->setDepth(0.5f);
    EXPECT_EQ(w->getShader(), "GUI_ZTest");
    w->setDepth(0.01f);
    EXPECT_EQ(w->getShader(), "GUI");
}

TEST_F(WidgetTest, ControlDefaults) {
    auto* label = make("label", "l", {0, 0, 1, 1});
    EXPECT_EQ(label->getState(), kStateDisable);
    EXPECT_FALSE(label->isEnabled());
    EXPECT_FALSE(label->getEllipsis());

    auto* text = make("statictext", "s", {0, 0, 1, 1});
    // A static text starts in the disabled state, so setting that state's colour also changes the
    // current colour, which getColor reads below.
    text->setTextColor(10, 20, 30, 40, kStateDisable);
    EXPECT_EQ(text->getState(), kStateDisable);
    EXPECT_FALSE(text->isEnabled());
    EXPECT_EQ(text->getAlignH(), 0);
    int32_t r, g, b, a;
    text->getColor(r, g, b, a);
    EXPECT_EQ((GuiColor{r, g, b, a}), (GuiColor{10, 20, 30, 40}));

    auto* button = make("button", "b", {0, 0, 1, 1});
    EXPECT_EQ(button->getState(), kStateNormal);
    EXPECT_EQ(button->getAlignH(), 2);
    EXPECT_EQ(button->getFont(), "labelfont");
    EXPECT_NE(make<GUI_checkbox>("checkbox", "c", {0, 0, 1, 1}), nullptr);
}

TEST_F(WidgetTest, CaptionsTextAndFormats) {
    Widget* w = make("button", "w", {0, 0, 10, 10});
    // setText stores its argument as it is, while setCaption treats it as a format. Text from
    // outside belongs in the first, or its percent signs would be read as conversions.
    w->setText("50%s%n");
    EXPECT_EQ(w->getCaption(), "50%s%n");
    EXPECT_EQ(w->getCaptionW(), u"50%s%n");
    w->setCaption("%d/%d", 3, 4);
    EXPECT_EQ(w->getCaption(), "3/4");
    w->setCaptionW(u"\u7b2c%d\u9875", 12);
    EXPECT_EQ(w->getCaptionW(), u"\u7b2c12\u9875");
    // The literal is split because a hex escape takes every hex digit that follows: "\xda12" would
    // be read as one escape. Each of the two characters is two bytes in CP936, with the plain "12"
    // between them.
    EXPECT_EQ(w->getCaption(), "\xb5\xda" "12" "\xd2\xb3") << "the narrow copy is CP936";
    w->setTextW(u"\u4e2d");
    EXPECT_EQ(w->getCaption(), "\xd6\xd0");
    // A null text clears the caption in place of failing, and still marks it as changed.
    w->setText(nullptr);
    EXPECT_TRUE(w->getCaptionW().empty());
    EXPECT_TRUE(w->isCaptionDirty());
}

TEST_F(WidgetTest, TheEngineClassTableGetsTheGuiRows) {
    // Has to come first: the rows looked up below get their create and destroy functions here.
    fillGuiEngineClasses();
    // Controls make widgets, view rows make view nodes.
    const std::pair<const char*, bool> ours[] = {
        {"GUI_label", false},        {"GUI_button", false},          {"GUI_statictext", false},
        {"GUI_checkbox", false},     {"GUI_window", false},          {"NodeContainerV", true},
        {"GUIVNode_desktop", true},  {"GUIVNode_label", true},       {"GUIVNode_button", true},
        {"GUIVNode_window", true},   {"GUIVNode_statictext", true},  {"GUIVNode_listview_item", true}};
    const std::vector<std::string> missing = missingEngineClasses();
    for (const auto& [name, isView] : ours) {
        EXPECT_EQ(std::count(missing.begin(), missing.end(), name), 0) << name;
        const EngineClassEntry* table = engineClassTable();
        bool found = false;
        for (size_t i = 0; i < kEngineClassCount; ++i) {
            // The scan goes on after a match, so if a name had more than one row, each would be
            // created and checked.
            if (std::string(table[i].className) != name) continue;
            found = true;
            kernel::l3Object* o = table[i].create();
            // The two kinds are told apart by cast: a view row must give a NodeContainerV and a
            // control row a Widget, so a row filled with the wrong creator fails here.
            if (isView)
                EXPECT_NE(dynamic_cast<NodeContainerV*>(o), nullptr) << name;
            else
                EXPECT_NE(dynamic_cast<Widget*>(o), nullptr) << name;
            // The object goes back through the row that made it, so creation and destruction stay
            // a matching pair.
            table[i].destroy(o);
        }
        EXPECT_TRUE(found) << name;
    }
}

}  // namespace
}  // namespace ferro::test
