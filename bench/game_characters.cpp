// 300 characters of the sample looks (the generated box creatures of
// data/sample/site/char) walking along searched paths on a 256 x 256 level:
// one frame is in the client's frame order: every character's
// CClientCharBase::update (the game's update), the effect manager's frame,
// which ends the footprints the steps leave, and then each model node's own
// update, as the scene walk gives it after the game's work (ours), against
// updating the same 300 model nodes alone, with no game layer (peer). A character
// that arrived is sent to a new cell up to 40 cells away before the frame,
// outside the time taken: its path search is an order the frame is given,
// which the peer, whose models go nowhere, has no counterpart of. Both
// sides time their frames with the same clock, read around the frame.
//
// The plates: the same 300 walking characters with their name, guild and
// team lines and a floating text each, placed by updateScreenPositions
// and animated by updateEffectTexts once a frame (ours), against
// projecting the same 300 head points and writing four text positions
// per character in a plain loop (peer). Both end the footsteps their
// walkers leave with the effect manager's frame, as the client's frame
// does: the cases run in any order, and footsteps one left would end in
// the time of the next. The characters are in one team
// record without members (its name on their team line, its pace theirs);
// the other players' names are shown by the own player's display switch
// on the equipment page.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "bench/harness/GameBench.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/animation/Nluamodel.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/graph/Group.h"
#include "game/app/MyView.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/Level.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/runtime/Logger.h"
#include "kernel/objects/ObjectFactory.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;

constexpr int32_t kCharacters = 300;
constexpr int32_t kCells = 256;
constexpr float kFrame = 1.0f / 60.0f;
constexpr int32_t kLooks[] = {1, 2, 3, 4};

struct World {
    World() {
        kernel::l3Kernel_Initialize();
        kernel::l3Kernel_GetLogger().shutdown();  // a log line per loaded model is not what is measured
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::registerSceneClasses();
        engine::fillCharacterEngineClasses();
        engine::fillCharacterNodeEngineClasses();
        engine::registerEngineClasses();
        kernel::l3Kernel_SetAsyncLoading(false);
        kernel::l3Kernel_CreateDirectory("/data");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        if (!kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, site.string().c_str())) return;

        // 0.5-unit cells over 128 x 128 units, a gentle swell, short walls
        // every 16 cells for the searches to go around.
        if (!level.setBounds(0.0f, 0.0f, 128.0f, 128.0f) || level.getGridWidth() != kCells) return;
        for (int32_t y = 0; y < kCells; ++y)
            for (int32_t x = 0; x < kCells; ++x)
                level.setCell(x, y, (x % 16 == 8 && y % 32 < 20) ? CLevel::kBlocked : 3);
        for (int32_t r = 0; r <= kCells; ++r)
            for (int32_t c = 0; c <= kCells; ++c)
                level.setCornerHeight(c, r, 0.5f * std::sin(0.05f * static_cast<float>(c)) * std::cos(0.03f * static_cast<float>(r)));

        // Effects load their trees for the render device, found by name;
        // without one every footstep's tree would fail to load, as in no
        // client. Nothing here draws: any object of that name serves.
        device = utils::AutoRef<engine::Node>(kernel::l3Kernel_CreateObject("Group", "$RenderDevice"));
        view = utils::AutoRef<engine::Node>(kernel::l3Kernel_CreateObject("Node", nullptr));
        CClientCharBase::setSceneView(view.get());
        for (int32_t i = 0; i < kCharacters; ++i) {
            auto character = std::make_unique<CClientCharPlayer>(0);
            if (!character->loadLook(kLooks[i % 4], true)) return;
            auto* model = dynamic_cast<engine::Ncharsimple*>(character->getModelNode());
            if (model == nullptr) return;
            bool ready = false;
            for (int frame = 0; frame < 1000 && !ready; ++frame) {
                kernel::l3Kernel_UpdateFrame();
                ready = model->load(nullptr, nullptr) && model->getModel() != nullptr;
            }
            if (!ready) return;
            character->setLevelGrid(&level);
            character->setGrid(freeCell(), freeCell());
            character->setAction(0, false);
            models.push_back(model);
            characters.push_back(std::move(character));
        }
        ok = true;
    }
    ~World() {
        characters.clear();
        models.clear();
        CClientCharBase::setSceneView(nullptr);
        engine::Ncharsimple::clearCoreCache();
    }

    int32_t freeCell() {
        std::uniform_int_distribution<int32_t> cell(0, kCells - 1);
        int32_t c = cell(random);
        while (c % 16 == 8) c = cell(random);
        return c;
    }
    void sendOn(CClientCharBase& c) {
        std::uniform_int_distribution<int32_t> step(-40, 40);
        int32_t x = c.GetGridX() + step(random), y = c.GetGridZ() + step(random);
        x = std::clamp(x, 0, kCells - 1);
        y = std::clamp(y, 0, kCells - 1);
        if (level.isBlocked(x, y)) ++x;
        c.moveToGrid(x, y);
    }

    CLevel level;
    std::mt19937 random{7};
    utils::AutoRef<engine::Node> device;
    utils::AutoRef<engine::Node> view;
    std::vector<std::unique_ptr<CClientCharBase>> characters;
    std::vector<engine::Ncharsimple*> models;
    uint32_t stamp = 0;
    bool ok = false;
};

World& world() {
    static World* shared = new World;  // lives until exit, with the kernel
    return *shared;
}

void BM_CharacterWorldFrame_Ours(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("the sample characters did not load");
    for (auto _ : state) {
        ++w.stamp;
        for (const auto& c : w.characters)
            if (!c->isMoving() && c->getPath().empty()) w.sendOn(*c);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& c : w.characters) benchmark::DoNotOptimize(c->update(kFrame, 0.0f, false));
        // The footprints the steps leave end as the client's frame ends
        // them; without it they would pile up under the characters.
        engine::SEMgr::getInstance()->update(kFrame);
        for (engine::Ncharsimple* model : w.models) model->updateChildren(w.stamp, kFrame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterWorldFrame_Ours)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CharacterWorldFrame_Peer(benchmark::State& state) {
    World& w = world();
    if (!w.ok) return state.SkipWithError("the sample characters did not load");
    for (auto _ : state) {
        ++w.stamp;
        const auto start = std::chrono::steady_clock::now();
        for (engine::Ncharsimple* model : w.models) model->updateChildren(w.stamp, kFrame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterWorldFrame_Peer)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- plates

struct Plates {
    Plates() {
        World& w = world();
        if (!w.ok) return;
        engine::fillTextNodeEngineClasses();
        engine::registerEngineClasses();
        hud = utils::AutoRef<engine::Group>(kernel::l3Kernel_CreateObject("Group", nullptr));
        if (!hud) return;
        matrix = game_bench::plateMatrix();
        CClientCharBase::setPlateScreen(hud.get(), &matrix, 1024, 768);
        // The other players' names shown.
        CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = 0x20u;
        screenState() = kScreenWorld;
        // The team "Pack" walks at the walkers' own pace.
        team.reset(vexel::kernel::rvMPID(1, 0));
        team.setTeamName("Pack");
        team.setSpeed(team.getMoveKind(), w.characters.front()->getCurrentSpeed());
        for (size_t i = 0; i < w.characters.size(); ++i) {
            CClientCharBase& c = *w.characters[i];
            c.setTeam(&team);
            c.setGuildName("Owls");
            c.setName("Walker" + std::to_string(i));
            // The peer's four lines per character.
            for (int line = 0; line < 4; ++line) {
                utils::AutoRef<engine::Ntextsegment> text(kernel::l3Kernel_CreateObject("Ntextsegment", nullptr));
                if (!text) return;
                text->setText("Walker");
                peerHud.push_back(text);
            }
        }
        ok = true;
    }
    utils::AutoRef<engine::Group> hud;
    std::vector<utils::AutoRef<engine::Ntextsegment>> peerHud;
    math::mat44 matrix;
    CClientTeam team;
    bool ok = false;
};

Plates& plates() {
    static Plates* shared = new Plates;
    return *shared;
}

void BM_CharacterPlatesFrame_Ours(benchmark::State& state) {
    World& w = world();
    Plates& p = plates();
    if (!p.ok) return state.SkipWithError("the sample characters did not load");
    for (auto _ : state) {
        if (CClientCharBase::effectTexts().size() < w.characters.size() / 2)
            for (auto& c : w.characters) c->addEffectText("123", 0xffd700, 2);
        for (auto& c : w.characters) {
            if (!c->isMoving() && c->getPath().empty()) w.sendOn(*c);
            c->update(kFrame, 0.0f, false);
            c->updateScreenPositions();
        }
        CClientCharBase::updateEffectTexts(kFrame);
        engine::SEMgr::getInstance()->update(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterPlatesFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_CharacterPlatesFrame_Peer(benchmark::State& state) {
    World& w = world();
    Plates& p = plates();
    if (!p.ok) return state.SkipWithError("the sample characters did not load");
    const math::mat44& m = p.matrix;
    for (auto _ : state) {
        for (size_t i = 0; i < w.characters.size(); ++i) {
            CClientCharBase& c = *w.characters[i];
            if (!c.isMoving() && c.getPath().empty()) w.sendOn(c);
            c.update(kFrame, 0.0f, false);
            const math::vec3& at = c.getPosition();
            const float y = at[1] + c.getHeight();
            float out[4];
            for (int k = 0; k < 4; ++k) out[k] = m.m[k] * at[0] + m.m[k + 4] * y + m.m[k + 8] * at[2] + m.m[k + 12];
            const int32_t x = static_cast<int32_t>(out[0] / out[3] * 512.0f + 512.5f);
            const int32_t top = static_cast<int32_t>(384.0f - out[1] / out[3] * 384.0f + 0.5f);
            for (int line = 0; line < 4; ++line) p.peerHud[i * 4 + line]->setPosition(x, top - 20 * line);
        }
        engine::SEMgr::getInstance()->update(kFrame);
    }
    state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_CharacterPlatesFrame_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
