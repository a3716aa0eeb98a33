// One frame of 100 simple character nodes of one core (3 meshes, about 3,000
// vertices, 40 bones, two blended cycles and a one-second action replayed as
// it ends), loaded from real files: the node's update, its cull (loading
// step, draw gate, renderer) and the CPU build of its render data, with the
// queue cleared instead of drawn (ours), against the bare library loop of
// the skinning benchmark on the same 100 models: SkModel::update plus the
// renderer access's positions and normals into one flat buffer (peer).
//
// In the same run, on the Direct3D 9 device over headless Mesa: 100 player
// characters on CharacterRenderS2, every one of their 14 skin slots applied (the
// same skeleton, animations and 3,000 vertices, split over the body-part
// meshes and slots), one frame of the same steps (ours) against the 100
// simple characters (peer): once applied, the atlases must cost nothing per
// frame, also when scripts set the colours again. And the time a new player takes from creation until all 14 slots
// are applied (ours), against loading the same images and copying them into
// an atlas straight on the device (peer).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "bench/harness/PngByHand.h"
#include "bench/harness/SkelCrowd.h"
#include "engine/animation/CharRenderDatas.h"
#include "engine/animation/CharacterAtlasRender.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/CharacterRender.h"
#include "engine/animation/CoreCharacter.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/config/CharacterTextureLayout.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/SceneTypes.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/RenderGL.h"
#include "glrender/texture/ITexture.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "library/pyxcore/skel/SkMixer.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkRenderAccess.h"
#include "platform/Window.h"
#include "tests/kernel/LogCapture.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using engine::CharacterPlayer;
using engine::CharacterRenderS2;
using engine::CharRenderDatas;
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
        engine::fillCharacterPlayerEngineClasses();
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

// One frame of a crowd: each node's update, its cull (view handed on as
// the nodes' loading context) and the CPU build of every render data its
// renderer holds; the queue is cleared instead of drawn.
template <class Kind, class EachData>
void crowdFrame(std::vector<utils::AutoRef<Kind>>& nodes, kernel::l3Object* view, World& w, EachData&& eachData) {
    ++w.stamp;
    for (auto& node : nodes) {
        if (node->getModel()->mixer()->actionList().empty()) node->doAction(kAction, 0.1f, 0.1f, false);
        node->updateChildren(w.stamp, kFrame);
        node->cull(view, &w.queue);
        eachData(*node, [](CharRenderDatas* data) {
            data->buildCpu();
            benchmark::DoNotOptimize(data->positions.data());
        });
    }
    w.queue.reset();
}

template <class Build>
void eachSimpleData(Ncharsimple& node, Build&& build) {
    auto* renderer = static_cast<engine::CharacterRenderCommon*>(node.getRenderer());
    for (auto& [slot, data] : renderer->getRenderDatas()) build(data);
}

template <class Build>
void eachPlayerData(CharacterPlayer& node, Build&& build) {
    auto* renderer = static_cast<CharacterRenderS2*>(node.getRenderer());
    for (CharRenderDatas* data : {renderer->getNormal(), renderer->getEffect(), renderer->getTexmap()})
        if (data != nullptr) build(data);
}

void BM_CharacterNodeFrame_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("no character nodes");
    for (auto _ : state) crowdFrame(w.nodes, nullptr, w, [](Ncharsimple& n, auto&& b) { eachSimpleData(n, b); });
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

// ---------------------------------------------------------------- players

constexpr int32_t kSlots = CharacterRenderS2::kSlots;
constexpr int32_t kPartVertices = 250;
constexpr int32_t kPartFaces = 450;
constexpr int32_t kScreen = 16;

// The body-part meshes and the skin slot of each of their submeshes: 12
// submeshes of 250 vertices, the 3,000 of a simple character. Eyes (10) and
// head skin (11) get images too but have no submesh, which CharacterRenderS2
// would not draw: the built-in layout gives the eyes no rectangle, and only
// slot 0 goes to the texture-map render data.
struct PlayerMesh {
    const char* file;
    std::vector<int32_t> slots;
};
const PlayerMesh kPlayerMeshes[] = {
    {"head.cmf", {0, 9}}, {"helm.cmf", {1}},      {"mask.cmf", {2}}, {"body.cmf", {3, 8}},
    {"hands.cmf", {4, 12}}, {"feet.cmf", {5, 13}}, {"legs.cmf", {6}}, {"cloak.cmf", {7}},
};

// Slot 0 and 11 wear a skin (drawn through the texture map); every other
// slot an image of its atlas rectangle's size.
const char* const kPlayerFile = R"(<player>
  <skeleton file="crowd.csf"/>
  <components rendertype="0">
    <tous><c id="0" mesh="head.cmf" skin="face.skin"/></tous>
    <toushis><c id="0" mesh="helm.cmf" tex0="slot1.png"/></toushis>
    <mianjus><c id="0" mesh="mask.cmf" tex0="slot2.png"/></mianjus>
    <shentis><c id="0" mesh="body.cmf" tex0="slot3.png"/></shentis>
    <shous><c id="0" mesh="hands.cmf" tex0="slot4.png"/></shous>
    <jiaos><c id="0" mesh="feet.cmf" tex0="slot5.png"/></jiaos>
    <tuis><c id="0" mesh="legs.cmf" tex0="slot6.png"/></tuis>
  </components>
  <skins>
    <toufas><s id="0" tex0="slot9.png"/></toufas>
    <pifus><s id="0" tex0="slot8.png"/></pifus>
    <yanjings><s id="0" tex0="slot10.png"/></yanjings>
    <head><s id="0" skin="face.skin"/></head>
  </skins>
  <pifengs><b id="0" mesh="cloak.cmf" tex0="slot7.png"/></pifengs>
  <weapons/><offhands/><helms/>
  <actiongroup weapon="0">
    <a id="0" animation="cycle0.caf"/><a id="1" animation="cycle1.caf"/><a id="2" animation="action.caf"/>
  </actiongroup>
</player>)";

// The pixel rectangle of a slot in atlas texture 0 (12 and 13 share the
// hands' and feet's).
struct Rect {
    int32_t x, y, w, h;
};
Rect atlasRect(int32_t slot) {
    const engine::CharacterTextureLayout& layout = engine::characterTextureLayout();
    const engine::LayoutRect r = layout.getLayoutRect(slot == 12 ? 4 : slot == 13 ? 5 : slot);
    const auto width = static_cast<float>(layout.getSize(0)), height = static_cast<float>(layout.getSize(1));
    return {static_cast<int32_t>(r.x * width), static_cast<int32_t>(r.y * height), static_cast<int32_t>(r.w * width),
            static_cast<int32_t>(r.h * height)};
}

struct Players {
    Players() : crowd(world()) {
        if (!crowd.ok) return;
        platform::selectWindowBackend(platform::WindowBackend::Headless);
        glrender::RegisterRenderClasses();
        engine::registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        // Slot images load by file name through the Direct3D 9 device only.
        glrender::useDirect3D9 = true;
        render.reset(dynamic_cast<glrender::l3RenderGL*>(kernel::l3Kernel_CreateObject("l3RenderGL", nullptr)));
        if (!render || !render->OpenDisplay(kScreen, kScreen, 32, 24, 8, 0, "character bench", false, nullptr)) return;
        device = render->GetDevice();
        engine::Config& config = engine::Config::getInstance();
        config.setInt("LoadingFPS", 0);
        config.setInt("TextureDetailLevel", 0);
        config.configFolder = "/bench/";
        if (!writeFiles()) return;
        ferro::test::ScopedLogCapture log;
        for (int32_t c = 0; c < kCharacters; ++c) {
            utils::AutoRef<CharacterPlayer> player = newPlayer();
            if (!player) return;
            player->setCycleText("0,1");
            player->updateChildren(0, 0.01f * static_cast<float>(c));
            players.push_back(player);
        }
        // The measured frames must draw every submesh from applied atlases:
        // every copy made, nothing waiting, no slot left to copy.
        if (log.count("::setTex]Update Texture") != 0) return;
        for (auto& player : players) {
            if (player->getAttachedMeshes().size() != std::size(kPlayerMeshes)) return;
            auto* renderer = dynamic_cast<CharacterRenderS2*>(player->getRenderer());
            if (renderer == nullptr || renderer->getNormal()->getSubmeshes().size() != 11 ||
                renderer->getTexmap()->getSubmeshes().size() != 1)
                return;
        }
        ok = players[0]->getModel()->mixer()->cycleList().size() == 2;
    }

    bool writeFiles() {
        std::mt19937 random(12);
        const auto path = [&](const std::string& name) { return (crowd.folder / name).string(); };
        for (const PlayerMesh& mesh : kPlayerMeshes) {
            RefHandle<SkCoreMesh> core(new SkCoreMesh());
            for (int32_t slot : mesh.slots)
                core->addPart(benchskel::makePart(random, kBones, kPartVertices, kPartFaces, slot));
            if (!SkFileWriter::saveMesh(path(mesh.file), core.get())) return false;
        }
        for (int32_t slot = 1; slot <= 10; ++slot) {
            const Rect r = atlasRect(slot);
            const uint32_t w = r.w > 0 ? uint32_t(r.w) : 16, h = r.h > 0 ? uint32_t(r.h) : 16;
            std::vector<uint8_t> pixels(size_t(w) * h * 4);
            for (size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = uint8_t(20 * slot);
                pixels[i + 1] = uint8_t(250 - 20 * slot);
                pixels[i + 2] = uint8_t(60 + 15 * slot);
                pixels[i + 3] = 255;
            }
            const std::vector<uint8_t> png = encodePngByHand(w, h, 4, pixels.data());
            std::ofstream out(path("slot" + std::to_string(slot) + ".png"), std::ios::binary);
            out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
            if (!out) return false;
        }
        std::ofstream(path("face.skin")) << "!!L3SKIN Skin { shader = \"plain\" }";
        // Unarmed: weapon 0 is the empty hand.
        std::ofstream(path("equiplook.xml")) << "<equiplook><weapon id=\"0\" class=\"Group\"/></equiplook>";
        std::ofstream xml(path("player.xml"));
        xml << kPlayerFile;
        return static_cast<bool>(xml);
    }

    // A player whose whole look is built and every slot applied: culled
    // (the draw gate's heavy-character count reset before each pass, as the
    // camera pass does) until no slot waits. Null when it never gets there.
    utils::AutoRef<CharacterPlayer> newPlayer() {
        utils::AutoRef<CharacterPlayer> player(kernel::l3Kernel_CreateObject("CharacterPlayer", nullptr));
        if (!player) return player;
        player->setFile("/bench/player.xml");
        for (int frame = 0; frame < 1000; ++frame) {
            kernel::l3Kernel_UpdateFrame();
            engine::sceneSettings().heavyCharacterCount = 0;
            player->cull(device.get(), &crowd.queue);
            crowd.queue.reset();
            if (applied(*player)) return player;
        }
        return {};
    }

    static bool applied(CharacterPlayer& player) {
        if (player.getRenderer() == nullptr || !player.getPendingMeshes().empty()) return false;
        const auto& slots = player.getSkinSlots();
        if (slots.size() != size_t(kSlots)) return false;
        for (const auto& slot : slots)
            if (slot.changed) return false;
        return true;
    }

    World& crowd;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    std::vector<utils::AutoRef<CharacterPlayer>> players;
    bool ok = false;
};

Players& players() {
    static Players* shared = new Players;  // lives until exit: the context must outlast every case
    return *shared;
}

// With argument 1 every character's three colours are set again, to the
// values they have, before each frame, as scripts refreshing a look do: the
// tinted atlas slots must not be copied again for that.
template <class Kind>
void resetColours(std::vector<utils::AutoRef<Kind>>& nodes) {
    for (auto& node : nodes) {
        node->setHairColor(node->getHairColor());
        node->setEyeColor(node->getEyeColor());
        node->setSkinColor(node->getSkinColor());
    }
}

void BM_PlayerFrame_Ours(benchmark::State& state) {
    Players& p = players();
    if (!p.ok) return state.SkipWithError("no player characters");
    for (auto _ : state) {
        if (state.range(0) != 0) resetColours(p.players);
        crowdFrame(p.players, p.device.get(), p.crowd, [](CharacterPlayer& n, auto&& b) { eachPlayerData(n, b); });
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_PlayerFrame_Ours)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PlayerFrame_Peer(benchmark::State& state) {
    Players& p = players();
    if (!p.ok) return state.SkipWithError("no player characters");
    for (auto _ : state) {
        if (state.range(0) != 0) resetColours(p.crowd.nodes);
        crowdFrame(p.crowd.nodes, p.device.get(), p.crowd, [](Ncharsimple& n, auto&& b) { eachSimpleData(n, b); });
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_PlayerFrame_Peer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new player from creation until its 14 slots are applied; its release
// (atlas and render data back to their pools) is not timed.
void BM_PlayerApplySlots_Ours(benchmark::State& state) {
    Players& p = players();
    if (!p.ok) return state.SkipWithError("no player characters");
    for (auto _ : state) {
        utils::AutoRef<CharacterPlayer> player = p.newPlayer();
        if (!player) return state.SkipWithError("a new player never applied its slots");
        state.PauseTiming();
        player.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlayerApplySlots_Ours)->Unit(benchmark::kMicrosecond);

// The device work of the same 14 slots: the images loaded the way a
// player's slot loads them and copied into a pooled atlas straight on the
// device (the hair tinted; the eyes' empty rectangle and the two skins copy
// nothing). As for a new player, only the hands', feet's and hair's images
// stay loaded between iterations (the crowd keeps those: CharacterRenderS2
// lets go of every other source once copied); the others are loaded afresh,
// from files of their own so that this case keeps none of the players'
// images loaded.
void BM_PlayerApplySlots_Peer(benchmark::State& state) {
    Players& p = players();
    if (!p.ok) return state.SkipWithError("no player characters");
    struct Copy {
        int32_t slot;
        Rect r;
        std::string file;
    };
    std::vector<Copy> copies;
    for (int32_t slot = 1; slot < kSlots; ++slot) {
        if (slot == 11) continue;
        const int32_t image = slot == 12 ? 4 : slot == 13 ? 5 : slot;
        const std::string from = (p.crowd.folder / ("slot" + std::to_string(image) + ".png")).string();
        const std::string file = "peer" + std::to_string(image) + ".png";
        std::error_code error;
        std::filesystem::copy_file(from, p.crowd.folder / file, std::filesystem::copy_options::overwrite_existing, error);
        if (error) return state.SkipWithError("cannot copy a slot image");
        copies.push_back({slot, atlasRect(slot), "/bench/" + file});
    }
    auto load = [&](const std::string& file) {
        glrender::PushTexLoadParams(engine::Character::kMergedSlotTexLoadParam, 0);
        utils::AutoRef<glrender::ITexture> texture(p.device->LoadTexture(file.c_str(), file.c_str(), 128, -1));
        glrender::PopTexLoadParams();
        return texture;
    };
    std::vector<utils::AutoRef<glrender::ITexture>> kept;
    for (int32_t slot : {4, 5, 9}) kept.push_back(load("/bench/peer" + std::to_string(slot) + ".png"));
    const engine::CharacterTextureLayout& layout = engine::characterTextureLayout();
    engine::CharacterTexturePool& pool = engine::CharacterTexturePool::getInstance();
    const math::vec4& hair = p.players[0]->getHairColor();
    std::vector<utils::AutoRef<glrender::ITexture>> sources(copies.size());
    for (auto _ : state) {
        glrender::ITexture* atlas = pool.get(layout.getSize(0), layout.getSize(1));
        bool done = atlas != nullptr;
        for (size_t i = 0; i < copies.size() && done; ++i) {
            const auto& [slot, r, file] = copies[i];
            sources[i] = load(file);
            if (r.w <= 0 || r.h <= 0) continue;
            glrender::ITexture* source = sources[i].get();
            done = source != nullptr &&
                   (slot == 9 ? atlas->UpdateTexImageColor(source, 0, r.x, r.y, r.w, r.h, 0, 0, hair.m, false)
                              : atlas->UpdateTexImage(source, 0, r.x, r.y, r.w, r.h, 0, 0));
        }
        pool.release(atlas);
        for (auto& source : sources) source.reset();
        if (!done) return state.SkipWithError("a slot image failed to load or copy");
    }
}
BENCHMARK(BM_PlayerApplySlots_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
