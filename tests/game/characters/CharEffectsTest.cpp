// Character effects, magic effects, footsteps and footprints, and the 60
// script buffers with the messages that fill and empty them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "CharacterFixture.h"
#include "game/dialogs/items/DlgEquip.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/nodes/effects/Ntransdyna.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/app/MyView.h"
#include "game/data/EffectRes.h"
#include "game/world/Game.h"
#include "kernel/luahost/LuaManager.h"

namespace ferro::test {
namespace {

using vexel::engine::SEMgr;
using vexel::kernel::rvMPID;
using vexel::math::vec3;

// None of these entries gives a duration, so the tests that use this table count effects as a
// running total that only grows. The footstep reuse tests swap in a table whose one effect does
// end.
constexpr const char* kEffects = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <effect effectname="glow"><node class="Ntransform"/></effect>
  <effect effectname="ring"><node class="Ntransform"/></effect>
  <effect effectname="dust"><node class="Ntransform"/></effect>
</root>)";

// Record 205 exercises both halves: a first effect at point 1 with a coloured number, and a second
// at point 0 that with2="0" leaves in the world instead of under the character. Record 300 has
// only a second effect, so asking for its first one yields nothing.
constexpr const char* kMagicEffects = R"(<?xml version="1.0" encoding="gb2312"?>
<effects>
  <effect func="205" fx1="glow" pos1="1" havevalue="1" color="0x00ff00" modetext="2" fx2="ring" pos2="0" with2="0"/>
  <effect func="157" fx1="glow" havevalue="1" color="0xffff00"/>
  <effect func="300" fx2="ring"/>
</effects>)";

// Counts the glow recomputations the character is asked for.
class GlowCountingPlayer : public CClientCharPlayer {
public:
    explicit GlowCountingPlayer(uint32_t sceneKind) : CClientCharPlayer(sceneKind) {}
    // The base version is not called, so no glow is rebuilt; the override only records that a
    // refresh was asked for and reports success.
    bool changeEmbedEffect() override {
        ++glowRefreshes;
        return true;
    }
    // A running total over the object's life, never reset by the tests, so each expected value
    // includes the refreshes before it.
    int glowRefreshes = 0;
};

// The effect table, the magic effect config, the plate screen and the effect manager are shared by
// all characters and outlive a single test. SetUp therefore installs its own versions of the
// tables and TearDown takes them down again; a test that changes one of them relies on that.
class CharEffectsTest : public ClientCharTest {
protected:
    void SetUp() override {
        ClientCharTest::SetUp();
        g_EffectRes.parse(kEffects);
        // The config is loaded when a magic effect is played, so whatever an earlier test left
        // loaded has to go for the file written next to be read.
        CClientCharBase::releaseMagicEffectConfig();
        config_->write("magiceffect.xml", kMagicEffects);
        hud_ = make<vexel::engine::Group>("Group");
        // Floating numbers become children of this group, which is how the tests find the text and
        // colour of a number.
        CClientCharBase::setPlateScreen(hud_.get(), nullptr, 0, 0);
        // The equipment dialog the user's buffers refresh (it goes with
        // the fixture).
        equipRefreshed();
    }
    // Whether the equipment dialog refreshed its values since the last
    // look: a refresh copies the player record into the point page's
    // preview, and each look changes the record again.
    static bool equipRefreshed() {
        CDlgEquip* equip = CDlgEquip::GetInstance();
        tarrow::PlayerData& record = *equip->getPlayerData();
        // The order inside this helper matters: compare first, then change the record. For
        // example, with preview and record both at 5 the look reports a refresh and moves the
        // record to 6. If nothing refreshes, the next look sees 5 against 6 and reports false; a
        // refresh copies the 6 over and it reports true. A second look without a refresh between
        // them is therefore false.
        const bool refreshed = int32_t(equip->getPreviewData()->dwExp) == int32_t(record.dwExp);
        record.dwExp = int32_t(record.dwExp) + 1;
        return refreshed;
    }
    void TearDown() override {
        // The texts go and the screen is detached before hud_ gives up its reference, so the
        // shared character state no longer refers to the group when it is released.
        CClientCharBase::clearEffectTexts();
        CClientCharBase::setPlateScreen(nullptr, nullptr, 0, 0);
        hud_ = {};
        SEMgr::getInstance()->clear();
        g_EffectRes.release();
        CClientCharBase::releaseMagicEffectConfig();
        CClientCharBase::releaseCharTagConfig();
        // The floating texts' font lookup made it.
        vexel::engine::GUIManager::deleteInstance();
        ClientCharTest::TearDown();
    }

    // Looks the entry up afresh by the id that addEffect or playMagicEffect returned. The result
    // is null once the effect has ended, which the reuse tests use to tell that a footstep is
    // over.
    static const SEMgr::EffectEntry* effect(int32_t id) { return SEMgr::getInstance()->findEffect(id); }

    vexel::utils::AutoRef<vexel::engine::Group> hud_;
};

// Covers the whole range of placement types: 0, 1 and 3 use an attach point, 2 the character's
// origin, 4 the world, and a value on either side of that range is refused with the id 0 and a log
// line.
TEST_F(CharEffectsTest, AddEffectPlacesByTypeAndRefusesOthers) {
    CClientCharPlayer c(0);
    ASSERT_TRUE(c.loadLook(5, false));
    c.setWorldPos(vec3(3.0f, 0.0f, 4.0f));
    {
        ScopedLogCapture log;
        EXPECT_EQ(c.addEffect("glow", 5), 0);
        EXPECT_EQ(c.addEffect("glow", -1), 0);
        EXPECT_EQ(log.count("[CClientCharBase::addEffect]: nType(5) error!"), 1);
        EXPECT_EQ(log.count("[CClientCharBase::addEffect]: nType(-1) error!"), 1);
    }
    EXPECT_TRUE(SEMgr::getInstance()->getEffects().empty());

    // On the body: at the kind's point of the animated node, under the root.
    for (int32_t type : {0, 1, 3}) {
        const SEMgr::EffectEntry* e = effect(c.addEffect("glow", type));
        ASSERT_NE(e, nullptr) << type;
        EXPECT_EQ(e->parent.get(), c.GetTransform()) << type;
        // The expected place comes from the same animated node at this moment, so the test does
        // not depend on the measurements of the loaded look.
        const vec3 expected = getEffectAttachPoint(c.getAnimNode(), type);
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(e->position[i], expected[i]) << type;
    }
    const SEMgr::EffectEntry* origin = effect(c.addEffect("glow", 2));
    ASSERT_NE(origin, nullptr);
    EXPECT_EQ(origin->parent.get(), c.GetTransform());
    EXPECT_FLOAT_EQ(origin->position[1], 0.0f);

    // Type 4 stays where the character stood.
    const int32_t left = c.addEffect("glow", 4);
    // Moving the character after the effect was added is what tells the two kinds apart: the
    // stored position still reads 3 and 4, not 9 and 9. For this type the entry's position is in
    // world coordinates, while for the others it is relative to the character's root.
    c.setWorldPos(vec3(9.0f, 0.0f, 9.0f));
    const SEMgr::EffectEntry* e = effect(left);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->parent.get(), c.GetTransform());
    EXPECT_FLOAT_EQ(e->position[0], 3.0f);
    EXPECT_FLOAT_EQ(e->position[2], 4.0f);
}

TEST_F(CharEffectsTest, MagicEffectsByRecordAndTheUsersQualityResults) {
    CClientCharUser user(0);
    ASSERT_TRUE(user.loadLook(0, false));
    {
        ScopedLogCapture log;
        // For the user's own character, 205 and 207 lead to two named result effects instead of
        // the config record. The test's effect table has neither name, so the "can not find" lines
        // show which one was asked for, and the call returns 0.
        EXPECT_EQ(user.playMagicEffect(205, 9, false), 0);
        EXPECT_EQ(user.playMagicEffect(207, 9, false), 0);
        EXPECT_EQ(log.count("can not find pingzhisuccess01"), 1);
        EXPECT_EQ(log.count("can not find pingzhifail01"), 1);
    }
    EXPECT_TRUE(SEMgr::getInstance()->getEffects().empty()) << "not the record's effect";
    EXPECT_TRUE(CClientCharBase::effectTexts().empty()) << "nor its number";

    CClientCharPlayer other(0);
    ASSERT_TRUE(other.loadLook(5, false));
    other.setWorldPos(vec3(2.0f, 0.0f, 1.0f));
    // The same record on another player takes the ordinary path. Its value 9 becomes the number's
    // text, and the colour 0x00ff00 becomes green 1.0 and red 0.0 in the checks below.
    const SEMgr::EffectEntry* e = effect(other.playMagicEffect(205, 9, false));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->parent.get(), other.GetTransform());
    const vec3 top = getEffectAttachPoint(other.getAnimNode(), 1);
    EXPECT_FLOAT_EQ(e->position[1], top[1]);
    ASSERT_EQ(CClientCharBase::effectTexts().size(), 1u);
    ASSERT_EQ(hud_->getChildCount(), 1u);
    auto* number = dynamic_cast<vexel::engine::Ntextsegment*>(hud_->getChild(0));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->getText(), "9");
    EXPECT_FLOAT_EQ(number->getColor().m[1], 1.0f);
    EXPECT_FLOAT_EQ(number->getColor().m[0], 0.0f);

    // The second effect, not following: in the world at position + offset.
    const SEMgr::EffectEntry* second = effect(other.playMagicEffect(205, 0, true));
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second->parent.get(), other.GetTransform());
    const vec3 centre = getEffectAttachPoint(other.getAnimNode(), 0);
    // The walker stands at x = 2, so an effect in the world has to carry that 2 plus the attach
    // point's offset; under the root, the offset alone would have been stored.
    EXPECT_FLOAT_EQ(second->position[0], 2.0f + centre[0]);
    EXPECT_EQ(CClientCharBase::effectTexts().size(), 1u) << "no number for the value 0";

    // A record without a first effect plays none unless the second is asked.
    EXPECT_EQ(other.playMagicEffect(300, 0, false), 0);
    EXPECT_NE(other.playMagicEffect(300, 0, true), 0);
    EXPECT_EQ(other.playMagicEffect(999, 5, false), 0) << "no record";

    // A file without its root.
    CClientCharBase::releaseMagicEffectConfig();
    // The record itself is well formed; only the root element's name differs from the expected
    // "effects", so the refusal can come from nothing but the root.
    config_->write("magiceffect.xml", "<root><effect func=\"1\" fx1=\"glow\"/></root>");
    ScopedLogCapture log;
    EXPECT_EQ(other.playMagicEffect(1, 0, false), 0);
    EXPECT_EQ(log.count("[CClientCharBase::LoadMagicEffectConfig] No Root Element"), 1);
}

TEST_F(CharEffectsTest, FootstepsOnEveryThirdCellAndFootprintsOnSoftGround) {
    for (int32_t x = 0; x < 40; ++x) level.setCell(x, 5, 3);
    CClientCharPlayer c(0);
    c.setLevelGrid(&level);
    ASSERT_TRUE(c.loadLook(0, false));  // effect case 1: "dust" on ground 3
    c.setGrid(2, 5);
    // Counting from here leaves out any effect the look itself may have started.
    const size_t before = SEMgr::getInstance()->getEffects().size();
    for (int32_t cell = 3; cell <= 11; ++cell) {
        c.moveToGrid(cell, 5);
        walk(c);
        const size_t dust = SEMgr::getInstance()->getEffects().size() - before;
        // Integer division gives the expected steps: from the start at cell 2, cells 3 and 4 give
        // 0, cell 5 gives 1, cell 8 gives 2 and cell 11 gives 3.
        EXPECT_EQ(dust, static_cast<size_t>((cell - 2) / 3)) << "after cell " << cell;
    }

    // Ground 5 with a footprint texture: a decal once the walked cells
    // pass 4 x the z half extent (0.25) twice over.
    for (int32_t x = 0; x < 40; ++x) level.setCell(x, 7, 5);
    CClientCharPlayer soft(0);
    soft.setLevelGrid(&level);
    ASSERT_TRUE(soft.loadLook(0, false));
    soft.setGrid(2, 7);
    size_t count = SEMgr::getInstance()->getEffects().size();
    int prints = 0;
    for (int32_t cell = 3; cell <= 12; ++cell) {
        soft.moveToGrid(cell, 7);
        walk(soft);
        const size_t now = SEMgr::getInstance()->getEffects().size();
        // Every new effect is counted here, whatever its kind, so a dust effect on this ground
        // would upset the total as well. From cell 2 the prints fall at 6 and 10; the next would
        // be at 14, beyond the last cell walked.
        prints += static_cast<int>(now - count);
        count = now;
    }
    EXPECT_EQ(prints, 2) << "every fourth cell: 6 and 10";

    // A hidden character counts but shows nothing.
    CClientCharPlayer hidden(0);
    hidden.setLevelGrid(&level);
    ASSERT_TRUE(hidden.loadLook(0, false));
    hidden.setShow(false, false);
    hidden.setGrid(2, 5);
    count = SEMgr::getInstance()->getEffects().size();
    // Six cells from 2 to 8 would give a shown character two footsteps, at 5 and 8, so an
    // unchanged count is not just a walk that was too short.
    hidden.moveToGrid(8, 5);
    walk(hidden);
    EXPECT_EQ(SEMgr::getInstance()->getEffects().size(), count);
}

// ---------------------------------------------------------------- footsteps used again

// The footstep of ground 3 lives 0.8 s: a plain group holding a node.
constexpr const char* kTimedDust = R"(<?xml version="1.0" encoding="gb2312"?>
<root>
  <effect effectname="dust" class="Group" duration="0.8"><node class="Node"/></effect>
</root>)";

// Works with footsteps that end, so that the effect manager's pool comes into play: nodes of an
// ended effect are kept and handed to the next one of the same record. The helpers make a footstep
// by walking, let it run out, and take a snapshot of how it starts, which the tests compare with
// that of a new one.
class FootstepReuseTest : public CharEffectsTest {
protected:
    void SetUp() override {
        CharEffectsTest::SetUp();
        // Effects load with the render device as their view; any object of
        // that name serves.
        SEMgr::getInstance()->clear();
        device_ = make<vexel::engine::Group>("Group", "$RenderDevice");
        // Replaces the base table. The Group class matters as well as the duration: treeOf casts
        // the effect's tree to a Group, and the tests take the Node inside it as a child that can
        // be held.
        g_EffectRes.parse(kTimedDust);
        for (int32_t x = 0; x < 40; ++x) level.setCell(x, 5, 3);
        ASSERT_TRUE(walker.loadLook(0, false));
        walker.setLevelGrid(&level);
        walker.setGrid(2, 5);
    }

    // Walks a cell at a time (to and fro along the row) until the walker
    // leaves a footstep; its effect id.
    int32_t nextFootstep() {
        // A new footstep is noticed by the manager's last id moving on, which works whether its
        // nodes are new or reused. Footsteps come every third cell, so ten cells are ample and
        // reaching the guard means that none are being made.
        const int32_t before = SEMgr::getInstance()->getLastId();
        for (int guard = 0; guard < 10; ++guard) {
            const int32_t x = walker.GetGridX();
            // Turning round at 38 and at 2 keeps the walker on the cells 0 to 39 that were given
            // ground 3, however many footsteps a test asks for.
            if (x >= 38) east_ = false;
            if (x <= 2) east_ = true;
            walker.moveToGrid(east_ ? x + 1 : x - 1, 5);
            walk(walker);
            if (SEMgr::getInstance()->getLastId() != before) return SEMgr::getInstance()->getLastId();
        }
        ADD_FAILURE() << "no footstep in 10 cells";
        return 0;
    }
    // Frames of the effect manager until the footsteps' 0.8 s are over.
    static void endFootsteps() {
        // Nine frames make 0.9 s. Eight would land right on 0.8 s, where an effect may still be
        // alive because it only ends once past its duration.
        for (int frame = 0; frame < 9; ++frame) SEMgr::getInstance()->update(0.1f);
    }
    static vexel::engine::Ntransdyna* transformOf(int32_t id) {
        const SEMgr::EffectEntry* entry = effect(id);
        return entry != nullptr ? dynamic_cast<vexel::engine::Ntransdyna*>(entry->transform.get()) : nullptr;
    }
    // The effect's own tree is the first child of the transform that the manager places; null
    // covers a missing entry as well as a tree of another class.
    static vexel::engine::Group* treeOf(int32_t id) {
        vexel::engine::Ntransdyna* transform = transformOf(id);
        return transform != nullptr ? dynamic_cast<vexel::engine::Group*>(transform->getChild(0)) : nullptr;
    }

    // What a footstep is as it starts, field by field.
    using Fields = std::vector<std::pair<std::string, double>>;
    // Each value goes with its name so that a mismatch reports which field differs. Snapshots are
    // compared index by index, so the fields must be added in the same order every time. A state
    // that a restart has to put back should get a line here, or a leftover in it goes unnoticed.
    Fields startState(int32_t id) {
        Fields out;
        const SEMgr::EffectEntry* entry = effect(id);
        vexel::engine::Ntransdyna* t = transformOf(id);
        vexel::engine::Group* tree = treeOf(id);
        if (entry == nullptr || t == nullptr || tree == nullptr) {
            ADD_FAILURE() << "footstep " << id << " has no transform or tree";
            return out;
        }
        auto add = [&](const std::string& name, double value) { out.emplace_back(name, value); };
        add("under the walker's root", t->getParent() == walker.GetTransform() ? 1 : 0);
        // A new effect is appended to the root's children, so a reused one has to be attached anew
        // at the end as well.
        add("last child of the root", walker.GetTransform()->getChildren().back().get() == t ? 1 : 0);
        add("transform children", double(t->getChildCount()));
        for (int i = 0; i < 16; ++i) add("matrix " + std::to_string(i), t->getLocalMatrix().m[i]);
        for (int i = 0; i < 16; ++i) add("rest " + std::to_string(i), t->getRestMatrix().m[i]);
        add("state", t->getState());
        add("elapsed", t->getElapsed());
        add("start time", t->getStartTime());
        add("duration", t->getDuration());
        add("paused", t->getPauseAttr());
        add("move target", t->getMoveTarget());
        add("arrived", t->hasArrived() ? 1 : 0);
        add("target moving dir", t->getTargetMovingDir());
        add("target speed", t->getMoveTargetSpeed());
        for (int i = 0; i < 3; ++i) {
            add("target pos " + std::to_string(i), t->getMoveTargetPos().m[i]);
            add("scaling " + std::to_string(i), t->getScaling().m[i]);
            add("velocity " + std::to_string(i), t->getInitialVelocity().m[i]);
            add("acceleration " + std::to_string(i), t->getAcceleration().m[i]);
            add("spin axis " + std::to_string(i), t->getRotateAxis().m[i]);
            add("orbit axis " + std::to_string(i), t->getRotateAbsAxis().m[i]);
        }
        add("spin speed", t->getRotSpeed());
        add("orbit speed", t->getRotAbsSpeed());
        for (vexel::engine::Node* n : {static_cast<vexel::engine::Node*>(t), static_cast<vexel::engine::Node*>(tree)}) {
            const std::string who = n == t ? "transform " : "tree ";
            add(who + "fade state", n->getFadeState());
            add(who + "fade alpha", n->getFadeAlpha());
            add(who + "alpha", n->getEffectiveColor().m[3]);
            add(who + "quiet", n->isUpdateQuiet() ? 1 : 0);
            add(who + "shown", n->getShow());
            add(who + "flags", n->getFlags());
            add(who + "cull distance", n->getCullDistance());
        }
        add("tree under the transform", tree->getParent() == t ? 1 : 0);
        add("tree children", double(tree->getChildCount()));
        add("entry elapsed", entry->elapsed);
        add("entry duration", entry->duration);
        add("entry kind", entry->kind);
        return out;
    }

    void TearDown() override {
        // The walker is a member and lives on after this function, and its root still carries
        // footsteps. They are cleared while the walker and the device object are both there.
        SEMgr::getInstance()->clear();
        device_ = {};
        CharEffectsTest::TearDown();
    }

    vexel::utils::AutoRef<vexel::engine::Group> device_;
    CClientCharPlayer walker{0};
    bool east_ = true;
};

// A footstep that ended starts again, for the next footstep, exactly as a
// new one starts, whatever was done to it while it lived.
TEST_F(FootstepReuseTest, AReusedFootstepStartsAsANewOne) {
    const int32_t first = nextFootstep();
    ASSERT_NE(transformOf(first), nullptr);
    // Taken before any frame has run, so it is the state of a start. Every later reuse is compared
    // with this one snapshot.
    const Fields fresh = startState(first);
    vexel::utils::AutoRef<vexel::engine::Node> target = make<vexel::engine::Node>("Node");
    using Dyna = vexel::engine::Ntransdyna;
    // The changes pile up on one transform, because each round reuses the nodes of the round
    // before. A value that a restart failed to put back would show in the next snapshot.
    const std::vector<std::pair<std::string, std::function<void(Dyna&)>>> lives = {
        {"frames run", [](Dyna&) {}},
        {"flown at a target",
         [&](Dyna& t) {
             t.setMoveTarget(true);
             t.setTargetMovingDir(true);
             t.setTargetNode(target.get());
             t.setMoveTargetSpeed(30.0f);
             t.setMoveTargetPos(vec3(1.0f, 2.0f, 3.0f));
         }},
        {"paused and placed",
         [](Dyna& t) {
             t.setPause(true);
             vexel::math::mat44 m;
             m.MakeTranslation(4.0f, 5.0f, 6.0f);
             t.setMatrix(m);
         }},
        {"grown, spun, orbiting and moving",
         [](Dyna& t) {
             t.setScaling(vec3(1.0f, 1.0f, 1.0f));
             t.setRotateAxis(vec3(0.0f, 1.0f, 0.0f));
             t.setRotSpeed(2.0f);
             t.setRotateAbsAxis(vec3(1.0f, 0.0f, 0.0f));
             t.setRotAbsSpeed(1.0f);
             t.setInitialVelocity(vec3(0.0f, 1.0f, 0.0f));
             t.setAcceleration(vec3(0.0f, -9.0f, 0.0f));
         }},
        {"delayed and cut short",
         [](Dyna& t) {
             // These are the transform's own times. The entry in the manager keeps its 0.8 s, so
             // the footstep still ends by the usual nine frames.
             t.setStartTime(0.1f);
             t.setDuration(0.3f);
         }},
    };
    int32_t id = first;
    for (const auto& [life, change] : lives) {
        SCOPED_TRACE(life);
        Dyna* transform = transformOf(id);
        ASSERT_NE(transform, nullptr);
        change(*transform);
        // The footstep's frames: the walker's root updates what hangs
        // under it.
        for (int frame = 0; frame < 10; ++frame) walker.GetTransform()->update(50u * uint32_t(frame + 1), 0.05f);
        endFootsteps();
        ASSERT_EQ(effect(id), nullptr) << "ended";
        // The ended footstep moves to the pool, making the count 1, and the next footstep takes it
        // out again, making it 0. Together with the equal transform pointer this shows real reuse.
        EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 1u);
        id = nextFootstep();
        EXPECT_EQ(transformOf(id), transform) << "the ended footstep's nodes are used again";
        EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 0u);
        const Fields reused = startState(id);
        ASSERT_EQ(reused.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(reused[i], fresh[i]);
    }
}

// A footstep someone still holds, or that changed beyond what a restart
// puts back, is not handed out again: the next footstep is a new one.
TEST_F(FootstepReuseTest, AHeldOrChangedFootstepIsNotHandedOutAgain) {
    using vexel::engine::Group;
    using vexel::engine::Node;
    const int32_t first = nextFootstep();
    const Fields fresh = startState(first);
    // Starts the cases with an empty manager, so that the pool counts below speak only of the
    // footstep each case made.
    SEMgr::getInstance()->clear();
    struct Case {
        const char* name;
        std::function<void(Group& transform, Group& tree, std::vector<vexel::utils::AutoRef<Node>>& held)> change;
    };
    // The first three cases keep a reference to a node and change nothing; the other four alter
    // something that a restart does not restore. Either kind must keep the footstep out of the
    // pool.
    const std::vector<Case> cases = {
        {"its transform held", [](Group& t, Group&, auto& held) { held.emplace_back(&t); }},
        {"its tree held", [](Group&, Group& tree, auto& held) { held.emplace_back(&tree); }},
        {"a node of its tree held", [](Group&, Group& tree, auto& held) { held.emplace_back(tree.getChild(0)); }},
        {"a child added to its tree",
         [this](Group&, Group& tree, auto&) { tree.addChild(make<Node>("Node").get()); }},
        {"its transform tinted", [](Group& t, Group&, auto&) { t.setNodeAlpha(0.5f); }},
        {"its transform hidden", [](Group& t, Group&, auto&) { t.setShow(0); }},
        {"an event handler on its tree", [](Group&, Group& tree, auto&) { tree.addEventHandler("click", "x = 1"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = nextFootstep();
        Group* transform = transformOf(id);
        Group* tree = treeOf(id);
        ASSERT_NE(tree, nullptr);
        // Lives until the end of the round, so the reference is still held both when the footstep
        // ends and when the next one starts.
        std::vector<vexel::utils::AutoRef<Node>> held;
        c.change(*transform, *tree, held);
        endFootsteps();
        EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 0u);

        // The next footstep is a new one, as the table has it.
        const int32_t next = nextFootstep();
        ASSERT_NE(treeOf(next), nullptr);
        for (const auto& node : held) {
            // Comparing addresses is meaningful only because the held node is still alive and its
            // memory cannot have been given to the new one. For the four cases that hold nothing
            // this loop is empty, and the comparison with the fresh snapshot does the work.
            EXPECT_NE(static_cast<Node*>(transformOf(next)), node.get());
            EXPECT_NE(static_cast<Node*>(treeOf(next)), node.get());
            EXPECT_NE(treeOf(next)->getChild(0), node.get());
        }
        const Fields started = startState(next);
        ASSERT_EQ(started.size(), fresh.size());
        for (size_t i = 0; i < fresh.size(); ++i) EXPECT_EQ(started[i], fresh[i]);
        // Unchanged, it is kept when it ends.
        endFootsteps();
        EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 1u);
        SEMgr::getInstance()->clear();
    }
}

// Many footsteps ending at once keep at most the pool's bound; reading the
// effect table again drops what was kept for its old records.
TEST_F(FootstepReuseTest, ThePoolIsBoundedAndGoesWithTheTable) {
    const size_t many = SEMgr::kPoolLimit + 6;
    std::vector<int32_t> ids;
    for (size_t i = 0; i < many; ++i) ids.push_back(nextFootstep());
    // Walking does not age the effects, so all of them have to be alive together here; otherwise
    // they would not end at once and the bound would not be tested.
    for (int32_t id : ids) ASSERT_NE(treeOf(id), nullptr);
    endFootsteps();
    EXPECT_TRUE(SEMgr::getInstance()->getEffects().empty());
    // Six more footsteps end than the pool takes, and those six are dropped.
    EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), SEMgr::kPoolLimit);
    nextFootstep();
    EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), SEMgr::kPoolLimit - 1);

    // The live footstep ends after the table went: it is not kept either.
    g_EffectRes.parse(kTimedDust);
    // The kept nodes go as soon as the table is parsed, not at the next footstep. The one still
    // alive belongs to a record of the old table, so its end leaves the count at 0.
    EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 0u);
    endFootsteps();
    EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 0u);
    const int32_t next = nextFootstep();
    ASSERT_NE(treeOf(next), nullptr);
    endFootsteps();
    EXPECT_EQ(SEMgr::getInstance()->getPooledCount(), 1u) << "the new record's footsteps are kept";
}

// Two walkers, one leaving 0.8 s footsteps on hard ground, the other 4 s
// footprints as well on soft ground: what ends each frame is by age, so the
// ended effects lie at the front of the list and between live ones. Every
// frame the live effects are exactly those not past their time, in the order
// they started, each still hanging where it was put, and nothing else hangs
// there.
TEST_F(FootstepReuseTest, EffectsEndByAgeWhereverTheyLieInTheList) {
    for (int32_t x = 0; x < 40; ++x) level.setCell(x, 7, 5);
    CClientCharPlayer soft(0);
    ASSERT_TRUE(soft.loadLook(0, false));
    soft.setLevelGrid(&level);
    soft.setGrid(2, 7);
    auto decals = make<vexel::engine::Group>("Group");
    // Footprints hang under the manager's root. Giving it a group of the test's own lets them be
    // counted apart from what hangs under the walkers.
    SEMgr::getInstance()->setRoot(decals.get());
    // Resets the root even when an ASSERT leaves the test early. It is declared after the group,
    // so it is destroyed first and the manager lets go of the root before the group is released.
    struct RootBack {
        ~RootBack() { SEMgr::getInstance()->setRoot(nullptr); }
    } rootBack;

    // The test's own model of a live effect: the parent is noted once, at the start, so that a
    // later move to another parent shows up.
    struct Started {
        int32_t id;
        vexel::engine::Node* parent;
        float duration;
        float age = 0.0f;
    };
    std::vector<Started> live;
    std::vector<vexel::engine::Node*> parents = {walker.GetTransform(), soft.GetTransform(), decals.get()};
    // The characters' roots have children of their own, so these counts are the base to which the
    // live effects are added.
    std::vector<size_t> ownChildren;
    for (vexel::engine::Node* parent : parents)
        ownChildren.push_back(dynamic_cast<vexel::engine::Group*>(parent)->getChildCount());
    int32_t lastSeen = SEMgr::getInstance()->getLastId();
    int footprints = 0, endedBetween = 0;
    for (int frame = 0; frame < 150; ++frame) {
        for (CClientCharPlayer* w : {&walker, &soft}) {
            // An idle walker is sent to the far end of its row, to 37 from the left half and to 3
            // from the right, so both keep leaving effects for all 150 frames.
            if (!w->isMoving() && w->getPath().empty()) w->moveToGrid(w->GetGridX() < 20 ? 37 : 3, w->GetGridZ());
            w->update(0.1f, 0.0f, false);
        }
        // Ids are handed out one after another, so those above the last seen are exactly the
        // effects started in this frame. They must be collected before the manager's update, which
        // already ages them by its first step.
        for (int32_t id = lastSeen + 1; id <= SEMgr::getInstance()->getLastId(); ++id) {
            const SEMgr::EffectEntry* entry = effect(id);
            ASSERT_NE(entry, nullptr);
            ASSERT_TRUE(entry->transform);
            live.push_back({id, entry->transform->getParent(), entry->duration});
            if (live.back().parent == decals.get()) ++footprints;
        }
        lastSeen = SEMgr::getInstance()->getLastId();

        SEMgr::getInstance()->update(0.1f);
        // The rule, aged as the manager ages them: past its duration, an
        // effect goes.
        std::vector<Started> still;
        bool keptBefore = false;
        for (Started& started : live) {
            started.age += 0.1f;
            // A duration of 0 means without end. The age is summed in the same float steps as in
            // the manager, because 0.8 s falls right on eight steps of 0.1 and rounding decides in
            // which frame the effect goes.
            const bool over = started.duration != 0.0f && started.age > started.duration;
            // Counts an ended effect that has an older one still alive before it, for example a
            // 0.8 s footstep that started after a 4 s footprint. Without such cases the test would
            // only show removal from the front.
            if (over && keptBefore) ++endedBetween;
            if (!over) {
                still.push_back(started);
                keptBefore = true;
            }
        }
        live = std::move(still);

        SCOPED_TRACE("frame " + std::to_string(frame));
        const auto& effects = SEMgr::getInstance()->getEffects();
        ASSERT_EQ(effects.size(), live.size());
        for (size_t i = 0; i < live.size(); ++i) {
            ASSERT_EQ(effects[i].id, live[i].id) << i;
            ASSERT_TRUE(effects[i].transform);
            EXPECT_EQ(effects[i].transform->getParent(), live[i].parent) << live[i].id;
        }
        for (size_t p = 0; p < parents.size(); ++p) {
            // Checks the other direction: a transform whose entry is gone but which still hangs
            // under its parent would make the child count too high.
            size_t under = 0;
            for (const Started& started : live) under += started.parent == parents[p] ? 1 : 0;
            EXPECT_EQ(dynamic_cast<vexel::engine::Group*>(parents[p])->getChildCount(), ownChildren[p] + under) << p;
        }
    }
    // The walk made both kinds, and effects ended behind live ones.
    EXPECT_GT(footprints, 3);
    EXPECT_GT(endedBetween, 3);
}

TEST_F(CharEffectsTest, ScriptBuffersCheckIndexesAndKeepTheEvilMark) {
    GlowCountingPlayer c(0);
    ScopedLogCapture log;
    // Slots run from 0 to 59, so 60 is the first one past the end. Reading a bad slot gives an
    // entry with type 0, the same as an empty slot.
    for (int32_t bad : {60, -1, 255}) {
        c.addLuaBuffer(bad, 9, 1, false);
        EXPECT_EQ(int32_t{c.getLuaBuffer(bad)._nID}, 0);
        EXPECT_FALSE(c.delLuaBuffer(bad));
    }
    EXPECT_EQ(log.count("[CClientCharBase::addLuaBuffer]: nIndex(60) error!"), 1);
    EXPECT_EQ(log.count("[CClientCharBase::getLuaBuffer]: nIndex(-1) error!"), 1);
    EXPECT_EQ(log.count("[CClientCharBase::delLuaBuffer]: nIndex(255) error!"), 1);
    EXPECT_EQ(c.getLuaBufferCount(), 0u);
    EXPECT_FALSE(c.isEvil());

    EXPECT_FALSE(c.delLuaBuffer(4));
    EXPECT_EQ(log.count("[CClientCharBase::delLuaBuffer]: buffer(nIndex: 4) already del!"), 1);

    // The arguments are slot, type, time and notify, as the entry read back below shows. Type 9 is
    // the one that sets the evil mark.
    c.addLuaBuffer(4, 9, 77, false);
    EXPECT_TRUE(c.isEvil());
    EXPECT_EQ(c.glowRefreshes, 1);
    const tarrow::LuaBufferData entry = c.getLuaBuffer(4);
    EXPECT_EQ(int32_t{entry._nIndex}, 4);
    EXPECT_EQ(int32_t{entry._nID}, 9);
    EXPECT_EQ(int32_t{entry._nTime}, 77);
    // Replacing still asks for a glow refresh: 77 made the first, this makes the second, and type
    // 1 in slot 59 the third.
    c.addLuaBuffer(4, 9, 78, false);
    EXPECT_EQ(c.getLuaBufferCount(), 1u) << "replacing does not count twice";
    c.addLuaBuffer(59, 1, 0, false);
    c.addLuaBuffer(30, 68, 0, false);
    EXPECT_EQ(c.glowRefreshes, 3) << "types 1 and 9 recompute the glows, 68 does not";
    EXPECT_EQ(c.getLuaBufferCount(), 3u);
    EXPECT_TRUE(c.hasLuaBufferType(68));
    EXPECT_EQ(c.getBufferCamp(), 68);
    EXPECT_FALSE(equipRefreshed()) << "only the user with notify refreshes the equipment";

    EXPECT_TRUE(c.delLuaBuffer(4));
    EXPECT_FALSE(c.isEvil()) << "the red name glow goes";
    EXPECT_EQ(c.glowRefreshes, 4);
    EXPECT_EQ(c.getLuaBufferCount(), 2u);
    EXPECT_FALSE(c.hasLuaBufferType(9));

    CClientCharUser user(0);
    // The last argument is the notify flag. Each look resets the check, so the second add is
    // judged by itself.
    user.addLuaBuffer(0, 2, 0, true);
    EXPECT_TRUE(equipRefreshed());
    user.addLuaBuffer(1, 2, 0, false);
    EXPECT_FALSE(equipRefreshed());

    // Removing one of the user's buffers refreshes the equipment only for
    // a type the buffer scripts call a base-function buffer; another
    // player's removal never asks.
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString(
        "Buffer = { isCalcBufferBase = function(id) asked = (asked or '') .. id .. ' ' return id == 2 end }"));
    user.addLuaBuffer(2, 3, 0, false);
    EXPECT_TRUE(user.delLuaBuffer(2));
    EXPECT_FALSE(equipRefreshed());
    EXPECT_TRUE(user.delLuaBuffer(0));
    EXPECT_TRUE(equipRefreshed());
    c.addLuaBuffer(5, 2, 0, false);
    EXPECT_TRUE(c.delLuaBuffer(5));
    EXPECT_FALSE(equipRefreshed());
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    lua_getglobal(L, "asked");
    // Type 3 from slot 2 came first, then type 2 from slot 0. The other player's type 2 is absent,
    // so its removal never reached the script.
    EXPECT_STREQ(lua_tostring(L, -1), "3 2 ");
    lua_pop(L, 1);
    ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("Buffer = nil asked = nil"));
}

// A buffer list as the server sends it.
std::vector<uint8_t> bufferList(uint32_t count, const std::vector<tarrow::LuaBufferData>& records) {
    // The layout is a two-byte message id, a four-byte count and nine bytes for each record. The
    // records are copied as raw memory, so the struct must stay exactly nine bytes long. The count
    // is a separate parameter so that a test can claim more records than it sends.
    std::vector<uint8_t> message(6 + records.size() * 9);
    message[0] = 816 & 0xff;
    message[1] = 816 >> 8;
    std::memcpy(message.data() + 2, &count, 4);
    if (!records.empty()) std::memcpy(message.data() + 6, records.data(), records.size() * 9);
    return message;
}

TEST_F(CharEffectsTest, TheBufferListReplacesAllAndIsBoundedByTheMessage) {
    GlowCountingPlayer c(0);
    // Slot 40 does not occur in the list, so finding it empty afterwards shows that the old
    // contents were cleared and not merged.
    c.addLuaBuffer(40, 5, 5, false);
    const std::vector<tarrow::LuaBufferData> records = {
        {3, 9, 100}, {7, 0, 1}, {60, 2, 2}, {200, 2, 2}, {59, 69, 3}};
    std::vector<uint8_t> message = bufferList(5, records);
    ScopedLogCapture log;
    EXPECT_EQ(c.OnA2CLuaBufferList(nullptr, message.data(), static_cast<uint32_t>(message.size())), 0);
    EXPECT_EQ(log.count("[CClientCharBase::setLuaBuffers]: nIndex(60) error!"), 1);
    EXPECT_EQ(log.count("[CClientCharBase::setLuaBuffers]: nIndex(200) error!"), 1);
    EXPECT_EQ(c.getLuaBufferCount(), 2u) << "type 0 and ids of 60 and above are not kept";
    EXPECT_EQ(int32_t{c.getLuaBuffer(40)._nID}, 0) << "the list replaces everything";
    EXPECT_EQ(int32_t{c.getLuaBuffer(3)._nTime}, 100);
    EXPECT_EQ(int32_t{c.getLuaBuffer(59)._nID}, 69);
    EXPECT_TRUE(c.isEvil());
    // The result is the number of bytes read, 2 x 9 = 18. Only the first two records are taken and
    // the second has type 0, so slot 3 alone remains and slot 59 is emptied.
    EXPECT_EQ(c.setLuaBuffers(2, message.data() + 6), 18u);
    EXPECT_EQ(c.getLuaBufferCount(), 1u);

    // Counts the message cannot hold, and a message too short for one.
    for (uint32_t count : {6u, 0xFFFFFFFFu, 0x1C71C71Du}) {
        message = bufferList(count, records);
        EXPECT_EQ(c.OnA2CLuaBufferList(nullptr, message.data(), static_cast<uint32_t>(message.size())), -1) << count;
        EXPECT_EQ(int32_t{c.getLuaBuffer(3)._nTime}, 100) << "nothing changes";
    }
    EXPECT_EQ(c.OnA2CLuaBufferList(nullptr, message.data(), 5), -1);
    message = bufferList(0, {});
    // Six bytes, an id and a count of 0, are the shortest valid list, and it empties all the
    // slots; the five bytes above do not even hold the count.
    EXPECT_EQ(c.OnA2CLuaBufferList(nullptr, message.data(), 6), 0);
    EXPECT_EQ(c.getLuaBufferCount(), 0u);
    EXPECT_FALSE(c.isEvil());
}

TEST_F(CharEffectsTest, MessagesReachTheUserAndPlayersInView) {
    CGame* world = theView().GetGame();
    // Made with new because ending the world deletes it; the other player is a local object and
    // stays the test's own.
    auto* user = new CClientCharUser(0);
    user->setMPID(rvMPID(1, 1));
    CClientCharPlayer other(0);
    other.setMPID(rvMPID(2, 1));
    other.addLuaBuffer(6, 9, 0, false);
    world->m_pUser = user;
    world->m_mapPlayers[other.MPID()] = &other;

    const game::MsgConsumer& list = game::gameTables().msgConsumers[816];
    ASSERT_NE(list.getter, nullptr);
    // The getter returns an untyped pointer, so the expected one is converted to the base class
    // first: the operation takes it as that class, whose address need not equal the derived
    // object's.
    EXPECT_EQ(list.getter(), static_cast<void*>(static_cast<CClientCharBase*>(user)));
    std::vector<uint8_t> message = bufferList(1, {{5, 68, 0}});
    uint32_t length = static_cast<uint32_t>(message.size());
    EXPECT_EQ(list.operation(list.getter(), nullptr, message.data(), &length), 0);
    EXPECT_EQ(user->getBufferCamp(), 68);

    const game::MsgConsumer& del = game::gameTables().msgConsumers[951];
    ASSERT_NE(del.getter, nullptr);
    // After the id come the two halves of the character's id, four bytes each with the low byte
    // first, here 2 and 1, and then the slot in a single byte, here 6: eleven bytes in all.
    uint8_t remove[11] = {951 & 0xff, 951 >> 8, 2, 0, 0, 0, 1, 0, 0, 0, 6};
    length = sizeof remove;
    EXPECT_EQ(del.operation(del.getter(), nullptr, remove, &length), 0);
    EXPECT_FALSE(other.isEvil());
    // The same bytes now name the user, whose id is (1, 1), and slot 5, which the list above
    // filled with type 68; once it is gone the camp reads 0.
    remove[2] = 1;
    remove[10] = 5;
    EXPECT_EQ(del.operation(del.getter(), nullptr, remove, &length), 0);
    EXPECT_EQ(user->getBufferCamp(), 0);
    remove[2] = 9;  // nobody in view
    // A character that is not in view is no error and returns 0, unlike the ten-byte message
    // below, which lacks the slot byte and is refused.
    EXPECT_EQ(del.operation(del.getter(), nullptr, remove, &length), 0);
    length = 10;
    EXPECT_EQ(del.operation(del.getter(), nullptr, remove, &length), -1);

    // The map holds a pointer to a local object, so it is emptied before the world ends and can no
    // longer reach that player.
    world->m_mapPlayers.clear();
    theView().endWorld();  // takes the user with it
    EXPECT_EQ(list.getter(), nullptr) << "no list before the own character exists";
}

}  // namespace
}  // namespace ferro::test
