// One frame of 100 simple character nodes of one core (3 meshes, about 3,000
// vertices, 40 bones, two blended cycles and a one-second action replayed as
// it ends), loaded from real files: the node's update, its cull (loading
// step, draw gate, renderer) and the CPU build of its render data, with the
// queue cleared instead of drawn (ours), against the bare library loop of
// the skinning benchmark on the same 100 models: SkModel::update plus the
// renderer access's positions and normals into one flat buffer (peer).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SkelCrowd.h"
#include "engine/character/CharRenderDatas.h"
#include "engine/character/CharacterRender.h"
#include "engine/character/CoreCharacter.h"
#include "engine/character/Ncharsimple.h"
#include "engine/character/Nluamodel.h"
#include "engine/scene/EngineClasses.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneClasses.h"
#include "kernel/KernelApi.h"
#include "kernel/KernelServer.h"
#include "kernel/ObjectFactory.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkRenderAccess.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using engine::Ncharsimple;

constexpr int32_t kCharacters = 100;
constexpr int32_t kBones = 40;
constexpr int32_t kMeshes = 3;
constexpr int32_t kVerticesPerMesh = 1000;
constexpr int32_t kFacesPerMesh = 1800;
constexpr int32_t kAction = 2;
constexpr float kFrame = 1.0f / 60.0f;

struct World {
    World() {
        kernel::l3Kernel_Initialize();
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::registerSceneClasses();
        engine::fillCharacterEngineClasses();
        engine::fillCharacterNodeEngineClasses();
        engine::registerEngineClasses();
        kernel::l3Kernel_SetAsyncLoading(false);
        folder = std::filesystem::temp_directory_path() / ("ferro-character-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        if (!writeFiles()) return;
        kernel::l3Kernel_CreateDirectory("/bench");
        if (!kernel::l3Kernel_Mount("/bench", kernel::kMountHostFolder, folder.string().c_str())) return;
        for (int32_t c = 0; c < kCharacters; ++c) {
            utils::AutoRef<Ncharsimple> node(kernel::l3Kernel_CreateObject("Ncharsimple", nullptr));
            if (!node) return;
            node->setFile("/bench/crowd.xml");
            node->setCycleText("0,1");
            // Finishing loaded files takes a share of each frame's budget:
            // a few frames may pass before every mesh is attached.
            bool ready = false;
            for (int frame = 0; frame < 1000 && !ready; ++frame) {
                kernel::l3Kernel_UpdateFrame();
                ready = node->load(nullptr, nullptr) && node->getAttachedMeshes().size() == size_t(kMeshes);
            }
            if (!ready) return;
            node->updateChildren(0, 0.01f * static_cast<float>(c));
            nodes.push_back(node);
        }
        SkMixer* mixer = nodes[0]->getModel()->mixer();
        ok = mixer->cycleList().size() == 2;
    }
    ~World() {
        nodes.clear();
        Ncharsimple::clearCoreCache();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    bool writeFiles() {
        std::mt19937 random(11);
        const auto path = [&](const char* name) { return (folder / name).string(); };
        if (!SkFileWriter::saveSkeleton(path("crowd.csf"), benchskel::makeSkeleton(random, kBones).get()))
            return false;
        for (const char* name : {"cycle0.caf", "cycle1.caf", "action.caf"}) {
            RefHandle<SkCoreAnimation> animation = benchskel::makeAnimation(random, kBones);
            if (std::string(name) == "action.caf") animation->setDuration(1.0f);
            if (!SkFileWriter::saveAnimation(path(name), animation.get())) return false;
        }
        for (int32_t m = 0; m < kMeshes; ++m)
            if (!SkFileWriter::saveMesh(path(("mesh" + std::to_string(m) + ".cmf").c_str()), benchskel::makeMesh(random, kBones, kVerticesPerMesh, kFacesPerMesh).get()))
                return false;
        std::ofstream xml(path("crowd.xml"));
        xml << "<character csf=\"crowd.csf\"><show id=\"0\" skinslot=\"0\">"
               "<mesh file=\"mesh0.cmf\"/><mesh file=\"mesh1.cmf\"/><mesh file=\"mesh2.cmf\"/></show>"
               "<action id=\"0\" animation=\"cycle0.caf\"/><action id=\"1\" animation=\"cycle1.caf\"/>"
               "<action id=\"2\" animation=\"action.caf\"/></character>";
        return static_cast<bool>(xml);
    }

    std::filesystem::path folder;
    std::vector<utils::AutoRef<Ncharsimple>> nodes;
    engine::RenderQueue queue;
    uint32_t stamp = 0;
    bool ok = false;
};

World& world() {
    static World* shared = new World;  // lives until exit, with the kernel
    return *shared;
}

void BM_CharacterNodeFrame_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no character nodes");
    for (auto _ : state) {
        ++w.stamp;
        for (auto& node : w.nodes) {
            if (node->getModel()->mixer()->actionList().empty()) node->doAction(kAction, 0.1f, 0.1f, false);
            node->updateChildren(w.stamp, kFrame);
            node->cull(nullptr, &w.queue);
            auto* renderer = static_cast<engine::CharacterRenderCommon*>(node->getRenderer());
            for (auto& [slot, data] : renderer->getRenderDatas()) {
                data->buildCpu();
                benchmark::DoNotOptimize(data->positions.data());
            }
        }
        w.queue.reset();
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterNodeFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_CharacterNodeFrame_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no character nodes");
    std::vector<float> flat(static_cast<size_t>(6 * kMeshes * kVerticesPerMesh));
    auto* record = static_cast<engine::Action*>(w.nodes[0]->findAction(kAction));
    const int32_t action = w.nodes[0]->getCore()->loadAction(record);
    if (action < 0) return state.SkipWithError("no action animation");
    for (auto _ : state) {
        for (auto& node : w.nodes) {
            SkModel* model = node->getModel();
            SkMixer* mixer = model->mixer();
            if (mixer->actionList().empty()) mixer->playAction(action, 0.1f, 0.1f, 1.0f, false);
            model->update(kFrame);
            SkRenderAccess* access = model->renderAccess();
            float* out = flat.data();
            for (int32_t m : node->getAttachedMeshes()) {
                access->selectPart(m, 0);
                out += 6 * access->verticesAndNormals(out, 0);
            }
            benchmark::DoNotOptimize(flat.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterNodeFrame_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
