#pragma once
// The character tests' world: the engine's scene and character classes
// (the fixture hero of the engine's node tests at "/cc"), the level
// levels/walk.lvl (see make_levels.py) with the world's ground height read
// from it, a look table written per case into the configuration folder, a
// recording animated model class ("StubCharModel") and real team records.
// The scene view, the world and the dialogs the case made, the random
// source, the look table and the display switches are put back after every
// case.
#include <gtest/gtest.h>

#include <deque>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/animation/CharacterNodeSupport.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientTeam.h"
#include "game/data/ConfigFolder.h"
#include "game/data/Level.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/world/Game.h"
#include "kernel/LogCapture.h"
#include "game/support/WorldPlayers.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

// An animated model that knows the animation ids it is told and records
// every request made of it.
class StubCharModel : public vexel::engine::Node, public vexel::engine::ICharacter {
public:
    // The ids every new model knows (a case sets them before loading).
    static std::set<int32_t>& nextKnown() {
        static std::set<int32_t> ids;
        return ids;
    }

    ActionHandle findAction(int32_t id) override {
        return known.count(id) != 0 ? reinterpret_cast<ActionHandle>(static_cast<uintptr_t>(id) + 0x1000) : nullptr;
    }
    bool doCycle(int32_t id, float, float) override { return record("cycle " + std::to_string(id)); }
    bool clearCycle(int32_t id, float) override { return record("clear " + std::to_string(id)); }
    bool clearAllCycle(float) override { return record("clearAll"); }
    bool doAction(int32_t id, float, float, bool) override { return record("action " + std::to_string(id)); }
    bool removeAction(int32_t id) override { return record("remove " + std::to_string(id)); }
    bool removeAllAction() override { return record("removeAll"); }
    bool imDoCycle(ActionHandle, float, float) override { return true; }
    bool imClearCycle(ActionHandle, float) override { return true; }
    bool imClearAllCycle(float) override { return true; }
    bool imDoAction(ActionHandle, float, float, bool) override { return true; }
    bool imRemoveAction(ActionHandle) override { return true; }
    bool imRemoveAllAction() override { return true; }

    // The recorded requests that start something ("cycle n", "action n").
    std::vector<std::string> starts() const {
        std::vector<std::string> out;
        for (const std::string& call : calls)
            if (call.rfind("cycle ", 0) == 0 || call.rfind("action ", 0) == 0) out.push_back(call);
        return out;
    }

    std::set<int32_t> known = nextKnown();
    std::vector<std::string> calls;

private:
    bool record(std::string call) {
        calls.push_back(std::move(call));
        return true;
    }
};

// A team record as the world keeps one: that id and these members (the
// zero id leaves a place empty).
inline std::unique_ptr<CClientTeam> makeTeam(const vexel::kernel::rvMPID& id,
                                             std::initializer_list<vexel::kernel::rvMPID> members = {}) {
    std::unique_ptr<CClientTeam> team(CClientTeam::create(id));
    int32_t place = 0;
    for (const vexel::kernel::rvMPID& member : members) team->setMemberId(place++, member);
    return team;
}

// Random draws of the characters, scripted by the case: each draw takes
// the next value (modulo n), 0 once they run out.
inline std::deque<uint32_t>& scriptedDraws() {
    static std::deque<uint32_t> draws;
    return draws;
}
inline uint32_t scriptedRandom(uint32_t n) {
    std::deque<uint32_t>& draws = scriptedDraws();
    if (draws.empty()) return 0;
    const uint32_t value = draws.front();
    draws.pop_front();
    return n != 0 ? value % n : value;
}

class ClientCharTest : public CharacterNodeTest {
protected:
    void SetUp() override {
        CharacterNodeTest::SetUp();
        vexel::kernel::l3Kernel_RegisterClass("StubCharModel", &createStub<StubCharModel>,
                                              &destroyStub<StubCharModel>,
                                              vexel::engine::Node::Node_ScriptInterface::instance());
        StubCharModel::nextKnown() = {0, 1, 2, 3, 4, 6, 9, 11, 40};
        vexel::kernel::l3Kernel_CreateDirectory("/charlvl");
        ASSERT_TRUE(vexel::kernel::l3Kernel_Mount("/charlvl", vexel::kernel::kMountHostFolder,
                                                  dataPath("game/characters/levels").string().c_str()));
        ASSERT_EQ(level.load("/charlvl/walk.lvl", 1), 0);
        CLevel::setSearchLimit(200);

        guiBefore_ = vexel::engine::GUIManager::peekInstance() != nullptr;
        for (vexel::engine::CDlgBase* dialog : vexel::engine::CDlgSingleton::registry())
            dialogsBefore_.push_back(dialog != nullptr);
        scriptedDraws().clear();
        CClientCharBase::setRandomSource(&scriptedRandom);

        view_ = make<vexel::engine::Node>("Node");
        CClientCharBase::setSceneView(view_.get());
        CClientCharBase::releaseCharLookConfig();
        config_ = std::make_unique<ConfigFolder>();
        config_->write("charlook.xml", kLooks);
    }
    void TearDown() override {
        // Effects placed under this case's characters hold them; a later
        // fixture that ends every object would free them under the manager.
        vexel::engine::SEMgr::getInstance()->clear();
        CClientCharBase::releaseCharLookConfig();
        config_.reset();
        CClientCharBase::setSceneView(nullptr);
        view_ = {};
        CClientCharBase::setRandomSource(nullptr);
        // The world whose map the characters stood on, then the dialogs the
        // case's characters and the world's end made (the equipment dialog
        // that holds the display switches, the pet and team dialogs they
        // tell) and the GUI manager made for them.
        theView().endWorld();
        std::vector<vexel::engine::CDlgBase*>& dialogs = vexel::engine::CDlgSingleton::registry();
        for (size_t slot = 0; slot < dialogs.size(); ++slot)
            if (dialogs[slot] != nullptr && (slot >= dialogsBefore_.size() || !dialogsBefore_[slot]))
                vexel::engine::CDlgSingleton::destroyAt(int32_t(slot));
        if (!guiBefore_) vexel::engine::GUIManager::deleteInstance();
        vexel::kernel::l3Kernel_Unmount("/charlvl");
        CharacterNodeTest::TearDown();
    }

    // The own player's display switches (the helm 0x800, the face part
    // 0x1000, the NPC plates 0x40, ...), kept in the player record of the
    // equipment dialog, where the characters read them.
    static void setDisplayOptions(uint32_t bits) { CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = bits; }

    // The centre of a cell and the ground there.
    vexel::math::vec3 centre(int32_t x, int32_t y) const {
        float wx = 0, wy = 0, wz = 0;
        level.MapGrid2World(x, y, wx, wy, wz);
        return vexel::math::vec3(wx, wy, wz);
    }

    // Runs frames of dt until the character stops (at most n frames);
    // the number of frames it took.
    static int walk(CClientCharBase& c, float dt = 0.05f, int n = 2000) {
        int frames = 0;
        do {
            c.update(dt, 0.0f, false);
            ++frames;
        } while ((c.isMoving() || !c.getPath().empty()) && frames < n);
        return frames;
    }

    // Looks of the cases: "Node" models whose reference box gives the
    // bounds, the recording model, the engine's fixture hero as a mount
    // and a player class that is never loaded.
    static constexpr const char* kLooks = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <effectcase id="1" footprint="foot.dds" shadow="shadow.dds" effect_3="dust" sound_3="12"/>
  <look id="0" class="Node" refaabb="0,0.5,0,0.25,0.5,0.25" effectcase="1"/>
  <look id="5" class="Node" scale="2" refaabb="0,1,0,0.25,1,0.5" tanground="1" effectcase="1"/>
  <look id="6" class="Node" scale3="1,2,3" scale="9" refaabb="0,1,0,0.5,1,0.5"/>
  <look id="7" class="Node" tanground="2" refaabb="0,1,0,0.25,1,1"/>
  <look id="8" class="Node" refaabb="0,1,0,0.25,1,1"/>
  <look id="9" class="StubCharModel" refaabb="0,1,0,0.5,1,0.5"/>
  <look id="20" class="Ncharsimple" file="/cc/hero.xml" curshow="0"/>
  <look id="21" class="CharacterPlayer" file="/cc/player.xml"/>
  <look id="35000" class="Node" refaabb="0,0.25,0,1,0.25,1" effectcase="1"/>
  <detail look="0"><hairstyle show="1" desc="short"/><hairstyle show="2" desc="long"/><haircolor show="1"/></detail>
  <detail look="404"><hairstyle show="1"/></detail>
</root>)";

    // The world's map: the characters stand on its ground.
    CLevel& level = theView().GetGame()->getLevel();
    std::unique_ptr<ConfigFolder> config_;
    bool guiBefore_ = false;
    std::vector<bool> dialogsBefore_;
    vexel::utils::AutoRef<vexel::engine::Node> view_;
};

}  // namespace ferro::test
