// Screen text: 1,000 segments of 20 characters each (Latin from DejaVu Sans,
// Chinese from WenQuanYi Micro Hei, 16 pixels) on the OpenGL device of a
// headless window.
// - First frame: the segments' first cull (layout, glyph placement on the
//   pages, glyph data built) with empty glyph pages, against FreeType
//   loading and rendering the same 20,000 glyphs by hand.
// - Steady frame: a cull and draw of the ready segments through the render
//   queue, against drawing the same prepared glyph data directly, each at
//   the place the queue would draw it.
// - Steady frame, plain OpenGL: the same quads, page textures and matrices
//   drawn with nothing but OpenGL calls (one texture bind, one matrix load,
//   three array pointers and a glDrawArrays per draw): the outside peer.
//   Its pixels are checked against ours before it is measured.
// The steady frame runs twice: /0 with Mesa's rasteriser filling the pixels
// (the same pixels on every side), /1 with rasterising switched off on every
// side, which leaves the engine's own cost and the driver's call handling.
// Every steady case draws kWarmFrames frames the first time it runs in the
// process (Mesa's first frames of these arrays allocate and fault in pages,
// which belongs to no steady frame), and before each measurement draws
// frames until their time has settled (harness/SteadyWarmUp.h), so that the
// ratios do not depend on the order the cases run in. Goals are judged on
// medians of repetitions with random interleaving
// (--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true):
// the machine's load moves single figures.
#include <benchmark/benchmark.h>

#include "bench/harness/PlainGL.h"
#include "bench/harness/RasteriserSwitch.h"
#include "bench/harness/SteadyWarmUp.h"
#include "bench/harness/TextShaders.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "basic/font/FontApi.h"
#include "basic/font/FontFaceCache.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/billboards/CameraNodes.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/nodes/text/TextSupport.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/TexMapGroup.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "platform/Window.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr const char* kLatinPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kChinesePath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr int32_t kPixels = 16;
constexpr int kSegments = 1000;
constexpr int kLength = 20;
constexpr int32_t kSize = 256;
constexpr int kWarmFrames = 60;

// Measures steady frames of one case: the rasteriser in or out as the
// argument says, the warm frames first the first time the case runs with
// that argument (warmed is the case's own), then frames until their time
// has settled, before every measurement.
template <class Frame>
void measureFrames(bool (&warmed)[2], benchmark::State& state, Frame&& frame) {
    benchsupport::RasteriserSwitch rasteriser(state.range(0));
    bool& done = warmed[state.range(0) != 0];
    benchsupport::warmUntilSteady(frame, done ? 0 : kWarmFrames);
    done = true;
    for (auto _ : state) frame();
    glFinish();
    state.SetItemsProcessed(state.iterations() * kSegments);
}

std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.empty()) {
        std::fprintf(stderr, "%s is missing: run scripts/install-deps.sh\n", path);
        std::exit(1);
    }
    return bytes;
}

basic::FontHandle* g_font = nullptr;
basic::FontHandle* lookup(const char*) { return g_font; }

struct Bench {
    std::vector<uint8_t> latin = readFile(kLatinPath);
    std::vector<uint8_t> chinese = readFile(kChinesePath);
    std::vector<std::u16string> texts;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<Group> root;
    Camera camera;

    Bench() {
        benchsupport::keepFreedMemory();
        kernel::l3Kernel_GetServer();
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::RegisterRenderClasses();
        glrender::useDirect3D9 = false;
        registerSceneClasses();
        registerMaterialClasses();
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        registerEngineClasses();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(kernel::l3Kernel_CreateObject("l3RenderGL")));
        if (!render || !render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "text bench", false, nullptr)) std::exit(1);
        device = render->GetDevice();
        benchsupport::makeTextShaders(device.get());
        camera.setViewport(0, 0, kSize, kSize);
        basic::l3Font_Init();
        basic::vxFont_LoadFont(latin.size(), latin.data(), "DejaVuSans.ttf");
        basic::vxFont_LoadFont(chinese.size(), chinese.data(), "wqy-microhei.ttc");
        g_font = basic::vxFont_CreateFont("wqy-microhei.ttc", "Regular", kPixels, 0, "DejaVuSans.ttf", "Book");
        setTextFontLookup(&lookup);
        // Every segment a different mix: ten Latin and ten Chinese units.
        for (int s = 0; s < kSegments; ++s) {
            std::u16string t;
            for (int i = 0; i < kLength / 2; ++i) {
                t.push_back(char16_t(u'A' + (s + i) % 58));
                t.push_back(char16_t(0x4E00 + (s * 7 + i * 13) % 3000));
            }
            texts.push_back(t);
        }
        root.reset(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Nhud3d")));
    }

    // The segments the steady cases draw, built once; the first-frame case
    // builds its own and leaves them to be built again.
    bool segmentsReady = false;
    void readySegments() {
        if (segmentsReady) return;
        buildSegments();
        segmentsReady = true;
    }

    void buildSegments() {
        segmentsReady = false;
        root->removeAllChildren();
        for (int s = 0; s < kSegments; ++s) {
            utils::AutoRef<Ntextsegment> segment(dynamic_cast<Ntextsegment*>(kernel::l3Kernel_CreateObject("Ntextsegment")));
            segment->setFont(nullptr);
            segment->setTextW(texts[size_t(s)].c_str());
            segment->setPosition((s % 8) * 32, (s / 8) % 16 * 16);
            segment->setColor(1, 1, 1, 1);
            root->addChild(segment.get());
        }
    }
    void cull() {
        camera.resetQueue();
        camera.cullInto(root.get(), device.get());
    }
    void frame() {
        device->BeginScene();
        cull();
        camera.render(device.get());
        device->EndScene();
    }
};

Bench& bench() {
    static Bench* b = new Bench;  // lives until exit: the context must outlast every case
    return *b;
}

void BM_TextFirstFrame_Ours(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        state.PauseTiming();
        b.camera.resetQueue();
        b.root->removeAllChildren();
        kernel::l3Resource_clearCache();
        basic::FontFaceCache::getInstance().clear();
        b.buildSegments();
        state.ResumeTiming();
        b.cull();
    }
    state.SetItemsProcessed(state.iterations() * kSegments * kLength);
}

void BM_TextFirstFrame_Peer(benchmark::State& state) {
    Bench& b = bench();
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face latin = nullptr, hei = nullptr;
    FT_New_Memory_Face(library, b.latin.data(), FT_Long(b.latin.size()), 0, &latin);
    FT_New_Memory_Face(library, b.chinese.data(), FT_Long(b.chinese.size()), 0, &hei);
    FT_Set_Pixel_Sizes(latin, 0, kPixels);
    FT_Set_Pixel_Sizes(hei, 0, kPixels);
    for (auto _ : state) {
        uint32_t sum = 0;
        for (const std::u16string& text : b.texts)
            for (char16_t c : text) {
                FT_Face face = c < 256 ? latin : hei;
                FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT);
                FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
                sum += face->glyph->bitmap.width;
            }
        benchmark::DoNotOptimize(sum);
    }
    FT_Done_Face(latin);
    FT_Done_Face(hei);
    FT_Done_FreeType(library);
    state.SetItemsProcessed(state.iterations() * kSegments * kLength);
}

void BM_TextSteadyFrame_Ours(benchmark::State& state) {
    Bench& b = bench();
    b.readySegments();
    // The glyph data make their device streams at their first draw.
    static bool warmed[2];
    measureFrames(warmed, state, [&] { b.frame(); });
}

// The prepared draws as the queue holds them after a cull: glyph data,
// page map group and the matrices the segment placed them with.
struct PreparedDraw {
    RenderDatasGlyph* data;
    glrender::TexMapGroup* pageMaps;
    mat44 world;
};

// The queue's draws after a cull of the ready segments, with the projection
// they share; empty (and the case skipped) when fewer came than expected.
std::vector<PreparedDraw> preparedDraws(benchmark::State& state, mat44& projection) {
    Bench& b = bench();
    b.readySegments();
    b.frame();
    b.cull();
    std::vector<PreparedDraw> draws;
    for (const RenderItem* item : b.camera.getRenderQueue()->layers[3].plainItems) {
        auto* data = dynamic_cast<RenderDatasGlyph*>(item->renderData);
        if (!data || item->texMapGroups.empty()) continue;
        draws.push_back({data, item->texMapGroups[0], *item->world});
        projection = *item->projection;
    }
    if (draws.size() < size_t(kSegments)) {
        state.SkipWithError("the segments queued fewer draws than expected");
        draws.clear();
    }
    return draws;
}

void BM_TextSteadyFrame_Peer(benchmark::State& state) {
    Bench& b = bench();
    mat44 projection;
    std::vector<PreparedDraw> draws = preparedDraws(state, projection);
    if (draws.empty()) return;
    glrender::IShader* shader = b.device->LookupShader("text_noz");
    auto frame = [&] {
        b.device->BeginScene();
        b.device->SetShader(shader);
        b.device->SetTransform(glrender::TRANSFORM_PROJECTION, &projection);
        for (PreparedDraw& draw : draws) {
            shader->SetTexMapGroup(0, draw.pageMaps);
            b.device->SetTransform(glrender::TRANSFORM_WORLD, &draw.world);
            draw.data->drawCounter = 1;
            if (draw.data->BeginRender(b.device.get())) {
                draw.data->Render(b.device.get());
                draw.data->EndRender(b.device.get());
            }
        }
        b.device->SetShader(nullptr);
        b.device->EndScene();
    };
    static bool warmed[2];
    measureFrames(warmed, state, frame);
}

void BM_TextSteadyFrame_PlainGL(benchmark::State& state) {
    Bench& b = bench();
    mat44 projection;
    const std::vector<PreparedDraw> prepared = preparedDraws(state, projection);
    if (prepared.empty()) return;
    // The matrices as the device hands them to OpenGL.
    float glProjection[16];
    benchsupport::deviceGLMatrix(b.device.get(), glrender::TRANSFORM_PROJECTION, projection, glProjection);
    std::vector<benchsupport::PlainDraw> draws;
    for (const PreparedDraw& p : prepared) {
        benchsupport::PlainDraw d;
        d.texture = benchsupport::glTextureOf(p.pageMaps);
        if (d.texture == 0) {
            state.SkipWithError("a glyph page has no OpenGL texture");
            return;
        }
        benchsupport::deviceGLMatrix(b.device.get(), glrender::TRANSFORM_WORLD, p.world, d.modelView);
        d.positions = p.data->vertexPositions.data();
        d.texCoords = p.data->vertexTexCoords.data();
        d.vertices = GLsizei(p.data->quadCount * 4);
        d.colours.assign(size_t(d.vertices), packColorVec4(p.data->textColor));
        draws.push_back(std::move(d));
    }
    auto frame = [&] {
        benchsupport::plainScreenState(glProjection);
        for (const benchsupport::PlainDraw& d : draws) d.draw();
    };
    if (!benchsupport::drawsOurPixels(state, b.device.get(), kSize, kSize, [&] { b.frame(); }, frame)) return;
    benchsupport::PlainGLScope scope;
    static bool warmed[2];
    measureFrames(warmed, state, frame);
}

// Warm-up on top of the warm frames; repetitions and interleaving come from
// the command line.
#define STEADY_BENCHMARK(fn) BENCHMARK(fn)->MinWarmUpTime(0.5)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_TextFirstFrame_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFirstFrame_Peer)->Unit(benchmark::kMillisecond);
STEADY_BENCHMARK(BM_TextSteadyFrame_Ours);
STEADY_BENCHMARK(BM_TextSteadyFrame_Peer);
STEADY_BENCHMARK(BM_TextSteadyFrame_PlainGL);

}  // namespace
