// A GUI frame on the OpenGL device of a headless window: 100 nine-piece
// windows, each with three nine-piece buttons with captions (400 widgets),
// drawn through the GUI manager's view nodes.
// - Steady frame (nothing dirty): the view nodes' cull and the queue's draw,
//   against submitting the same prepared render data (quads and caption
//   glyphs) to the render queue directly and drawing it.
// - Caption frame: the same with one caption changed every frame, against
//   the steady frame.
#include <benchmark/benchmark.h>

#include "TextShaders.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/font/FontApi.h"
#include "engine/gui/GUIManager.h"
#include "engine/gui/GuiClasses.h"
#include "engine/gui/GuiViews.h"
#include "engine/nodes/CameraNodeClasses.h"
#include "engine/nodes/CameraNodes.h"
#include "engine/nodes/TextNodeClasses.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Config.h"
#include "engine/scene/EngineClasses.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/Skin2.h"
#include "engine/scene/View.h"
#include "engine/scene/ViewSeams.h"
#include "glrender/device/RenderGL.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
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

void writeHost(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::exit(1);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

struct Bench {
    utils::AutoRef<View> view;
    utils::AutoRef<Group> root;
    Camera camera;
    GUIManager* gui = nullptr;
    Widget* changing = nullptr;
    int flip = 0;

    Bench() {
        kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(server->getFactory());
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::RegisterRenderClasses();
        basic::RegisterMediaClasses();
        registerSceneClasses();
        registerMaterialClasses();
        fillCameraNodeEngineClasses();
        fillTextNodeEngineClasses();
        fillGuiEngineClasses();
        registerEngineClasses();
        registerGuiClasses();
        installGuiSeams();
        char folder[] = "/tmp/gui_frame_XXXXXX";
        if (!mkdtemp(folder)) std::exit(1);
        writeHost(std::string(folder) + "/guistyle.xml", kStyle);
        writeHost(std::string(folder) + "/vfs.cfg", "<vfs><directory type='font' path='/font'/></vfs>");
        kernel::l3Kernel_CreateDirectory("/data");
        kernel::l3Kernel_CreateDirectory("/font");
        kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, folder);
        kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, "/usr/share/fonts/truetype/dejavu");
        Config& config = Config::getInstance();
        config.autoMountAndMakeFileTypePath((std::string(folder) + "/vfs.cfg").c_str());
        FontConfig label;
        label.name = "labelfont";
        label.file = "DejaVuSans.ttf";
        label.family = "DejaVu Sans";
        label.style = "Book";
        label.size = 12;
        config.addFontConfig(label);
        glrender::useDirect3D9 = false;

        view.reset(dynamic_cast<View*>(kernel::l3Kernel_CreateObject("View")));
        if (!view || !view->initGfx(kW, kH, 32, 24, 8, 0, "gui bench", 0, 0)) std::exit(1);
        glrender::IRenderDevice* device = view->getDevice();
        basic::l3Font_Init();
        basic::vxFont_SetInternalCodePage(936);
        benchsupport::makeTextShaders(device);
        // The skin image: a 64 x 64 texture known by the name the style gives.
        std::vector<uint32_t> pixels(64 * 64, 0xFF808080u);
        device->AllocateTexture("/bench/nine", pixels.data(), 64, 64, 1, 0, 130);

        root.reset(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Nhud3d")));
        gui = GUIManager::getInstance();
        if (!gui->initialize(view.get(), root.get(), "/data/guistyle.xml")) std::exit(1);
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
        frame();  // everything built: streams, skins, glyph pages
        frame();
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
    for (auto _ : state) b.frame();
    state.SetItemsProcessed(state.iterations() * 400);
}

void BM_GuiSteadyFrame_Peer(benchmark::State& state) {
    Bench& b = bench();
    std::vector<NodeContainerV*> views;
    collect(b.gui->getDesktop(), views);
    glrender::IRenderDevice* device = b.view->getDevice();
    for (auto _ : state) {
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
    }
    state.SetItemsProcessed(state.iterations() * 400);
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
void BM_GuiCaptionFrame_Peer(benchmark::State& state) { BM_GuiSteadyFrame_Ours(state); }

BENCHMARK(BM_GuiSteadyFrame_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiSteadyFrame_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiCaptionFrame_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GuiCaptionFrame_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
