// One frame of the paged terrain with everything near the eye linked: the
// paging step (the linked set walked, the (2r + 1)^2 table look-ups of the
// request scan) and the cull of the 81 patches of a 9 x 9 neighbourhood
// (frustum test, level choice; no device, so nothing is drawn and the
// queue stays empty); against two plain loops: one that only tests the
// same 81 patch boxes against the same frustum, and one that also does the
// plain form of the rest of the frame's work (the eye's patch cell compared
// with the last frame's, which finds nothing to page, and the level chosen
// from the squared eye distance for every patch not outside).
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/harness/MediaKernel.h"
#include "engine/landscape/Nlandscape.h"
#include "engine/landscape/PatchLg.h"
#include "engine/landscape/TerrainLg.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/luahost/LuaManager.h"
#include "vfs/KernelLua.h"
#include "kernel/runtime/CoreConfig.h"
#include "kernel/server/KernelApi.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using namespace vexel::engine;
using namespace vexel::engine::landscape;
namespace fs = std::filesystem;

constexpr float kScale = 2.0f;
constexpr float kWidth = 32.0f * kScale;
constexpr int kHalf = 4;  // patches -4..4 on both axes
constexpr int kRadius = 6;  // the whole 9 x 9 square lies within it

void writePatch(const fs::path& root, int px, int pz, std::string& rows) {
    const fs::path folder = root / ("patch." + std::to_string(px) + "." + std::to_string(pz));
    fs::create_directories(folder);
    std::ofstream(folder / "patch.xml") << "<patch><details><detail tile=\"4\" collide=\"2\" texture=\"g.dds\"/>"
                                           "</details><childobjs/></patch>";
    std::vector<float> f;
    float lo = 1e30f, hi = -1e30f;
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 33; ++c) {
            const float x = float(32 * px + c) * kScale, z = float(32 * pz + r) * kScale;
            const float y = 0.05f * x + 0.02f * z;
            lo = std::min(lo, y);
            hi = std::max(hi, y);
            f.insert(f.end(), {x, y, z});
        }
    for (int i = 0; i < 1089; ++i) f.insert(f.end(), {0.0f, 1.0f, 0.0f});
    const float box[6] = {(float(32 * px) + 16) * kScale, (lo + hi) / 2, (float(32 * pz) + 16) * kScale,
                          16 * kScale, (hi - lo) / 2, 16 * kScale};
    f.insert(f.end(), box, box + 6);
    std::ofstream(folder / "patch.hm", std::ios::binary).write(reinterpret_cast<const char*>(f.data()),
                                                               std::streamsize(f.size() * 4));
    char row[256];
    std::snprintf(row, sizeof row, "<patch key=\"%d\" aabb=\"%g,%g,%g,%g,%g,%g\"/>",
                  static_cast<int32_t>(patchKey(px, pz)), box[0], box[1], box[2], box[3], box[4], box[5]);
    rows += row;
}

// A patch as the plain loop keeps it: its box, the squared distances at
// which each level starts, and the level chosen.
struct PlainPatch {
    Box box;
    std::array<float, 6> thresholds;
    int32_t level = -1;
    const PatchLg* patch = nullptr;
};

struct World {
    fs::path root;
    utils::AutoRef<Nlandscape> node;
    Camera camera;
    std::vector<Box> boxes;
    std::vector<PlainPatch> patches;
    std::string error;
};

World& world() {
    static World w = [] {
        World out;
        startMediaKernel();
        kernel::l3Kernel_SetAsyncLoading(false);
        registerSceneClasses();
        registerMaterialClasses();
        kernel::registerKernelLua();
        registerSceneLua(kernel::l3Kernel_GetLuaManager()->state());
        // The patches' material: one unlit pass with the light map, built
        // once per patch on its first cull as the game's skin script does.
        kernel::l3Kernel_GetLuaManager()->DoString(R"(
function createSkin2_TerrainD1(names, ...)
  local p = vexel_load.skin2:addNewTech('default'):addPass()
  p._bEnableLight = false p._nStageCount = 1
  p:getTextureDef(0):addFile(names[#names])
end)");
        fillPatchEngineClasses();
        fillTerrainLgEngineClasses();
        registerEngineClasses();
        out.root = fs::temp_directory_path() / ("bench_paged_terrain_" + std::to_string(::getpid()));
        fs::create_directories(out.root);
        std::string rows;
        for (int z = -kHalf; z <= kHalf; ++z)
            for (int x = -kHalf; x <= kHalf; ++x) writePatch(out.root, x, z, rows);
        std::ofstream(out.root / "bench.landscapelg")
            << "<terrain><heightmap size=\"81\" scale=\"2,1,2\"/><allpatch>" << rows << "</allpatch></terrain>";
        kernel::l3Kernel_CreateDirectory("/bench");
        kernel::l3Kernel_Mount("/bench", kernel::kMountHostFolder, out.root.string().c_str());

        // The paging radius stays 6 patches for the camera's far distance.
        const float far = 300.0f;
        kernel::l3Kernel_GetCoreConfig().setFloatVar("PreloadDistance", float(kRadius) * kWidth + 1.0f - far);
        out.camera.setPerspective(1.2f, 1.333f, 0.5f, far);
        out.camera.lookAt(vec3(0.5f, 60.0f, -200.0f), vec3(0.5f, 0.0f, 40.0f), vec3(0, 1, 0));
        sceneSettings().eye = vec3(0.5f, 60.0f, 0.5f);
        out.node = utils::AutoRef<Nlandscape>(kernel::l3Kernel_CreateObject("Nlandscape"));
        TiXmlElement element("node");
        element.SetAttribute("file", "/bench/bench.landscapelg");
        if (!out.node || !out.node->loadAttribute(&element) || !out.node->getPagedTerrain()) {
            out.error = "no paged terrain";
            return out;
        }
        // Paged around an eye at the centre column: all 81 patches linked.
        kernel::l3Kernel_GetCoreConfig().setFloatVar("PreloadDistance", float(kRadius) * kWidth + 1.0f - 300.0f);
        out.node->load(nullptr, nullptr);
        kernel::l3Kernel_GetCoreConfig().setFloatVar("PreloadDistance", float(kRadius) * kWidth + 1.0f - far);
        TerrainLg* terrain = out.node->getPagedTerrain();
        if (!terrain->isTerrainLoaded() || terrain->getResource()->linkedSet().size() != 81) {
            out.error = "the 9 x 9 patches did not link";
            return out;
        }
        for (auto& [key, slot] : terrain->getResource()->table()) {
            out.boxes.push_back(Box{vec3(slot.box[0], slot.box[1], slot.box[2]),
                                    vec3(slot.box[3], slot.box[4], slot.box[5])});
            PlainPatch plain;
            plain.patch = slot.patch.get();
            const auto& box = slot.patch->getBox();
            plain.box = Box{vec3(box[0], box[1], box[2]), vec3(box[3], box[4], box[5])};
            std::copy_n(slot.patch->getThresholds().begin(), 6, plain.thresholds.begin());
            out.patches.push_back(plain);
        }
        return out;
    }();
    return w;
}

void BM_PagedTerrainFrame_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    TerrainLg* terrain = w.node->getPagedTerrain();
    RenderQueue queue;
    queue.camera = &w.camera;
    for (auto _ : state) {
        terrain->cullPatches(nullptr, &queue);
        queue.reset();
    }
    if (terrain->getResource()->linkedSet().size() != 81) state.SkipWithError("paging changed the linked set");
}
BENCHMARK(BM_PagedTerrainFrame_Ours);

void BM_PagedTerrainFrame_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const Plane* planes = w.camera.getFrustum();
    for (auto _ : state) {
        int inside = 0;
        for (const Box& box : w.boxes) inside += classifyBox(box, planes) != 1;
        benchmark::DoNotOptimize(inside);
    }
}
BENCHMARK(BM_PagedTerrainFrame_Peer);

// The peer above leaves out what the frame does besides the frustum test;
// this one does the plain form of it, for the same result (which patches
// are inside, the level of each).
void BM_PagedTerrainFrame_PeerWithLevels(benchmark::State& state) {
    World& w = world();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    const Plane* planes = w.camera.getFrustum();
    const float inverseWidth = 1.0f / kWidth;
    int32_t lastX = 0, lastZ = 0, scans = 0;
    for (auto _ : state) {
        const float* eye = w.camera.getMatrix().m;
        const auto cx = static_cast<int32_t>(eye[12] * inverseWidth);
        const auto cz = static_cast<int32_t>(eye[14] * inverseWidth);
        if (cx != lastX || cz != lastZ) {
            lastX = cx;
            lastZ = cz;
            ++scans;
        }
        for (PlainPatch& patch : w.patches) {
            if (classifyBox(patch.box, planes) == 1) continue;
            const float dx = eye[12] - patch.box.centre.m[0], dy = eye[13] - patch.box.centre.m[1],
                        dz = eye[14] - patch.box.centre.m[2];
            const float d2 = dx * dx + dy * dy + dz * dz;
            int32_t level = 0;
            for (int32_t i = 5; i > 0; --i)
                if (d2 >= patch.thresholds[size_t(i)]) {
                    level = i;
                    break;
                }
            patch.level = level;
        }
        benchmark::DoNotOptimize(w.patches.data());
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(scans);
    // The same result as the frame: one frame of ours, then every patch the
    // plain loop found inside has the level the frame gave it.
    RenderQueue queue;
    queue.camera = &w.camera;
    w.node->getPagedTerrain()->cullPatches(nullptr, &queue);
    queue.reset();
    for (const PlainPatch& patch : w.patches)
        if (patch.level >= 0 && patch.level != patch.patch->getLevel())
            state.SkipWithError("the plain loop chose another level");
}
BENCHMARK(BM_PagedTerrainFrame_PeerWithLevels);

}  // namespace
