// A GUI frame on the OpenGL device of a headless window: 100 nine-piece
// windows, each with three nine-piece buttons with captions (400 widgets),
// drawn through the GUI manager's view nodes.
// - Steady frame (nothing dirty): the view nodes' cull and the queue's draw,
//   against submitting the same prepared render data (quads and caption
//   glyphs) to the render queue directly and drawing it.
// - Steady frame, plain OpenGL: the same nine-piece quads, skin texture,
//   caption glyph quads and glyph pages, state and matrices drawn with
//   nothing but OpenGL calls (per draw a texture bind, a matrix load, three
//   array pointers and a glDrawArrays; the alpha test switched between a
//   widget image and a caption): the outside peer. Its pixels are checked
//   against ours before it is measured. It runs twice: with each draw's
//   arrays in client memory (/PlainGL, like the text benchmark's peer) and
//   with all of them in one buffer object (/PlainGLBuffer, as the device
//   too keeps its arrays in buffer objects).
// - Caption frame: the same with one caption changed every frame, against
//   the steady frame.
// Every case warms up for a while before it is measured and runs three times
// (the ratios take the medians): the driver's first frames allocate and
// fault in pages at 100 ms and more a frame, and on a loaded machine the
// first measured case of the process still came out slow after a fixed
// warm-up, which belongs to no steady frame; the steady cases therefore draw
// frames until their time has settled (harness/SteadyWarmUp.h) before each
// measurement, so that the ratios do not depend on the order of the cases.
// The steady frame also runs with rasterising off on both sides (/1).
#include <benchmark/benchmark.h>

#include "bench/harness/GuiBenchScreen.h"
#include "bench/harness/PlainGL.h"
#include "bench/harness/RasteriserSwitch.h"
#include "bench/harness/SteadyWarmUp.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/font/FontApi.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/text/RenderDatasGlyph.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "platform/Window.h"
#include "vfs/KernelFiles.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int32_t kW = 800;
constexpr int32_t kH = 600;

const char* const kStyle = R"(<guistyles>
<gui guiname="window"><style name="frame"><render mode="partition_nine" /><image file="/bench/nine" />
<lefttop rect="0, 0, 8, 8" /><top rect="8, 0, 48, 8" /><righttop rect="56, 0, 8, 8" /><left rect="0, 8, 8, 48" />
<right rect="56, 8, 8, 48" /><leftbottom rect="0, 56, 8, 8" /><bottom rect="8, 56, 48, 8" />
<rightbottom rect="56, 56, 8, 8" /><body rect="8, 8, 48, 48" /></style></gui>
<gui guiname="button"><style name="default"><render mode="partition_nine" /><image file="/bench/nine" />
<lefttop rect="0, 0, 8, 8" /><top rect="8, 0, 48, 8" /><righttop rect="56, 0, 8, 8" /><left rect="0, 8, 8, 48" />
<right rect="56, 8, 8, 48" /><leftbottom rect="0, 56, 8, 8" /><bottom rect="8, 56, 48, 8" />
<rightbottom rect="56, 56, 8, 8" /><body rect="8, 8, 48, 48" /></style>
<style name="windowclosebtn"><render mode="null" /></style><style name="windowhelpbtn"><render mode="null" /></style></gui>
</guistyles>
)";

constexpr int kWarmFrames = 80;

struct Bench : benchsupport::GuiBenchScreen {
    Camera camera;
    Widget* changing = nullptr;
    int flip = 0;

    Bench()
        : GuiBenchScreen(kStyle, kW, kH, "gui bench", [](glrender::IRenderDevice* device) {
              // The skin image: a 64 x 64 texture known by the name the style
              // gives, every texel of its own colour, so a piece drawn from
              // the wrong place, or missing over another, shows.
              std::vector<uint32_t> pixels(64 * 64);
              for (uint32_t y = 0; y < 64; ++y)
                  for (uint32_t x = 0; x < 64; ++x)
                      pixels[y * 64 + x] = 0xFF000000u | (x * 4) | (y * 4) << 8 | ((x ^ y) * 4) << 16;
              device->AllocateTexture("/bench/nine", pixels.data(), 64, 64, 1, 0, 130);
          }) {
        benchsupport::keepFreedMemory();
        camera.setViewport(0, 0, kW, kH);
        for (int i = 0; i < 100; ++i) {
            const int32_t x = (i % 10) * 80, y = (i / 10) * 60;
            auto* window = dynamic_cast<Container*>(gui->createWidget("window", nullptr, "", nullptr, {x, y, 78, 58}, 3));
            window->applyStyle("frame");
            for (int b = 0; b < 3; ++b) {
                char caption[16];
                std::snprintf(caption, sizeof caption, "B%d", i * 3 + b);
                Widget* button = gui->createWidget("button", nullptr, caption, window, {4, 4 + b * 17, 70, 16}, 3);
                button->setColor(255, 255, 255, 255);
                if (i == 55 && b == 1) changing = button;
            }
        }
        // Everything built (streams, skins, glyph pages) at the first frame;
        // then the driver's own warm-up: its first few dozen draws of these
        // buffers allocate and fault in pages at 100 ms and more a frame,
        // which belongs to neither side's steady frame.
        for (int i = 0; i < kWarmFrames; ++i) frame();
    }

    void frame() {
        glrender::IRenderDevice* device = view->getDevice();
        device->BeginScene();
        camera.resetQueue();
        camera.cullInto(root.get(), device);
        camera.render(device);
        device->EndScene();
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // lives until exit: the context must outlast every case
    return *b;
}

// Every view node under a view, depth first.
void collect(NodeContainerV* view, std::vector<NodeContainerV*>& out) {
    for (int32_t layer = 0; layer < kWindowLayers; ++layer)
        for (const auto& child : view->getChildViews(layer))
            if (auto* v = dynamic_cast<NodeContainerV*>(child.get())) {
                out.push_back(v);
                collect(v, out);
            }
}

void BM_GuiSteadyFrame_Ours(benchmark::State& state) {
    Bench& b = bench();
    benchsupport::RasteriserSwitch rasteriser(state.range(0));
    benchsupport::warmUntilSteady([&] { b.frame(); }, 0);
    for (auto _ : state) b.frame();
    state.SetItemsProcessed(state.iterations() * 400);
    // The device's draw calls in the last frame (the plain peers make one a
    // draw).
    state.counters["draws"] = double(b.view->getDevice()->GetDrawCount());
}

void BM_GuiSteadyFrame_Peer(benchmark::State& state) {
    Bench& b = bench();
    std::vector<NodeContainerV*> views;
    collect(b.gui->getDesktop(), views);
    glrender::IRenderDevice* device = b.view->getDevice();
    benchsupport::RasteriserSwitch rasteriser(state.range(0));
    auto frame = [&] {
        device->BeginScene();
        b.camera.resetQueue();
        RenderQueue* queue = b.camera.getRenderQueue();
        const math::mat44 pose = b.camera.getMatrix();
        for (NodeContainerV* v : views) {
            if (v->getSkin() && v->getRenderData().getVertexCount() > 0)
                queue->submit(device, 3, &v->getRenderData(), v->getSubmitMatrix(), pose, v, v->getSkin(), 0);
            int32_t x = 0, y = 0;
            v->getPosition(&x, &y);
            math::mat44 at;
            at.m[12] = 2.0f * float(x) / float(kW) - 1.0f;
            at.m[13] = 1.0f - 2.0f * float(y) / float(kH);
            for (size_t page = 0; page < v->getGlyphDatas().size(); ++page)
                queue->submit(device, 3, v->getGlyphDatas()[page].get(), at, pose, v, v->getGlyphSkins()[page].get(), 0);
        }
        b.camera.render(device);
        device->EndScene();
    };
    benchsupport::warmUntilSteady(frame, 0);
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * 400);
}

// A draw of the steady frame as plain OpenGL takes it: a widget image
// (the "GUI" shader: alpha test on) or a caption page (the caption shaders:
// alpha test off).
struct PlainGuiDraw {
    benchsupport::PlainDraw draw;
    bool image = false;
};

// The queue's draws after a cull of the steady frame, in their order, with
// the projection they share; empty, and the case skipped, when a draw has a
// form the plain loop does not take.
std::vector<PlainGuiDraw> plainDraws(benchmark::State& state, float glProjection[16]) {
    Bench& b = bench();
    glrender::IRenderDevice* device = b.view->getDevice();
    b.frame();
    b.camera.resetQueue();
    b.camera.cullInto(b.root.get(), device);
    auto fail = [&](const std::string& why) {
        state.SkipWithError(why.c_str());
        return std::vector<PlainGuiDraw>();
    };
    const RenderQueue* queue = b.camera.getRenderQueue();
    for (int32_t l = 0; l < RenderQueue::kLayerCount; ++l) {
        const RenderLayer& layer = queue->layers[l];
        if (!layer.groupedItems.empty() || !layer.sortedItems.empty() || !layer.blendedItems.empty() ||
            (l != 3 && !layer.plainItems.empty()))
            return fail("the frame queued draws outside layer 3's plain bucket");
    }
    // A caption page draws its edge colour while its counter is above 1,
    // then its text colour, as the queue's draws count it down.
    std::map<const RenderDatasGlyph*, uint32_t> counters;
    const mat44* projection = nullptr;
    std::vector<PlainGuiDraw> draws;
    for (const RenderItem* item : queue->layers[3].plainItems) {
        if (item->skin2 || !item->shader || item->texMapGroups.empty()) return fail("a draw without a shader and map");
        if (projection && !projection->equals44(*item->projection)) return fail("the draws' projections differ");
        projection = item->projection;
        const char* name = item->shader->GetName();
        const std::string shader = name ? name : "";
        PlainGuiDraw d;
        d.image = shader == "GUI";
        if (!d.image && shader != "text" && shader != "text_noz") return fail("a draw with the shader " + shader);
        d.draw.texture = benchsupport::glTextureOf(item->texMapGroups[0]);
        if (d.draw.texture == 0) return fail("a draw's map has no OpenGL texture");
        benchsupport::deviceGLMatrix(device, glrender::TRANSFORM_WORLD, *item->world, d.draw.modelView);
        if (auto* glyphs = dynamic_cast<const RenderDatasGlyph*>(item->renderData)) {
            if (d.image) return fail("caption glyphs under the GUI shader");
            uint32_t& counter = counters.try_emplace(glyphs, glyphs->drawCounter).first->second;
            d.draw.positions = glyphs->vertexPositions.data();
            d.draw.texCoords = glyphs->vertexTexCoords.data();
            d.draw.vertices = GLsizei(glyphs->quadCount * 4);
            d.draw.colours.assign(size_t(d.draw.vertices),
                                  packColorVec4(counter > 1 ? glyphs->edgeColor : glyphs->textColor));
            counter = counter > 1 ? counter - 1 : 0;
        } else {
            RenderDatas& data = *item->renderData;
            const int32_t vertices = data.getVertexCount();
            if (!d.image || data.primitiveType != glrender::PRIM_QUADS || data.getColorCount() != vertices ||
                data.getTexCoordCount(0) != vertices || data.indexed)
                return fail("a widget image that is not a list of coloured, textured quads");
            d.draw.positions = data.positions.data();
            d.draw.texCoords = data.texCoords2[0].data();
            d.draw.colours = data.colors;
            d.draw.vertices = GLsizei(vertices);
        }
        draws.push_back(std::move(d));
    }
    if (draws.size() < 400) return fail("the widgets queued fewer draws than expected");
    benchsupport::deviceGLMatrix(device, glrender::TRANSFORM_PROJECTION, *projection, glProjection);
    return draws;
}

// The plain frame: the caption state, and the "GUI" shader's alpha test
// (its reference set, its function "always") switched on for a widget
// image and off for a caption; both shaders cull back faces, which the
// quads' winding never shows. `begin` runs once the state is set,
// `draw(i)` draws draws[i].
template <class Begin, class Draw>
void plainGuiFrame(const float* glProjection, const std::vector<PlainGuiDraw>& draws, Begin&& begin, Draw&& draw) {
    benchsupport::plainScreenState(glProjection);
    begin();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glAlphaFunc(GL_ALWAYS, 0.5f);
    bool image = false;
    for (size_t i = 0; i < draws.size(); ++i) {
        if (draws[i].image != image) {
            image = draws[i].image;
            if (image) {
                glEnable(GL_ALPHA_TEST);
            } else {
                glDisable(GL_ALPHA_TEST);
            }
        }
        draw(i);
    }
}

// Checks the plain frame's pixels against ours, then measures it.
template <class Frame>
void measurePlain(benchmark::State& state, Frame&& frame) {
    Bench& b = bench();
    if (!benchsupport::drawsOurPixels(state, b.view->getDevice(), kW, kH, [&] { b.frame(); }, frame)) return;
    benchsupport::PlainGLScope scope;
    benchsupport::RasteriserSwitch rasteriser(state.range(0));
    benchsupport::warmUntilSteady(frame, kWarmFrames);
    for (auto _ : state) frame();
    state.SetItemsProcessed(state.iterations() * 400);
}

// Each draw's arrays from client memory, as the text benchmark's plain peer
// draws.
void BM_GuiSteadyFrame_PlainGL(benchmark::State& state) {
    float glProjection[16];
    const std::vector<PlainGuiDraw> draws = plainDraws(state, glProjection);
    if (draws.empty()) return;
    measurePlain(state, [&] {
        plainGuiFrame(glProjection, draws, [] {}, [&](size_t i) { draws[i].draw.draw(); });
    });
}

// All draws' arrays in one buffer object: the device too keeps its arrays in
// buffer objects, where client arrays make the driver copy every draw's
// vertices.
void BM_GuiSteadyFrame_PlainGLBuffer(benchmark::State& state) {
    float glProjection[16];
    const std::vector<PlainGuiDraw> draws = plainDraws(state, glProjection);
    if (draws.empty()) return;
    std::vector<const benchsupport::PlainDraw*> list;
    for (const PlainGuiDraw& d : draws) list.push_back(&d.draw);
    const benchsupport::PlainDrawBuffer buffer(list);
    measurePlain(state, [&] {
        plainGuiFrame(glProjection, draws, [&] { buffer.bind(); }, [&](size_t i) { buffer.draw(i, draws[i].draw); });
    });
}

void BM_GuiCaptionFrame_Ours(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        b.changing->setText((b.flip ^= 1) ? "Changed" : "Again");
        b.frame();
    }
    state.SetItemsProcessed(state.iterations() * 400);
}

// The steady frame as the caption frame's reference.
void BM_GuiCaptionFrame_Peer(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) b.frame();
    state.SetItemsProcessed(state.iterations() * 400);
}

#define GUI_BENCHMARK(fn) \
    BENCHMARK(fn)->MinWarmUpTime(1.0)->Repetitions(3)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
GUI_BENCHMARK(BM_GuiSteadyFrame_Ours)->Arg(0)->Arg(1);
GUI_BENCHMARK(BM_GuiSteadyFrame_Peer)->Arg(0)->Arg(1);
GUI_BENCHMARK(BM_GuiSteadyFrame_PlainGL)->Arg(0)->Arg(1);
GUI_BENCHMARK(BM_GuiSteadyFrame_PlainGLBuffer)->Arg(0)->Arg(1);
GUI_BENCHMARK(BM_GuiCaptionFrame_Ours);
GUI_BENCHMARK(BM_GuiCaptionFrame_Peer);

}  // namespace
