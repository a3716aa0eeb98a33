// Actions and animation: how an action id plays on the model (a looping
// cycle, a one-shot returning to a cycle, a one-shot with its own loop),
// fallbacks for animations the model lacks, random idle variants, the tool
// in the hands, the mount doubling the rider's animation, hit reactions and
// the per-frame bookkeeping.
#include <cmath>

#include "engine/animation/Character.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/CoreCharacter.h"
#include "engine/scene/models/Drawable.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/dialogs/progression/crafting/ProfessionDB.h"
#include "kernel/luahost/LuaManager.h"

using vexel::engine::ICharacter;

namespace {

// Blend time shared by cycles and one-shots, used for fading in as well as out, so a cycle being
// cleared and its successor overlap for the same span.
constexpr float kBlend = 0.2f;
constexpr float kBoundRefreshTime = 0.4f;
constexpr float kDefaultActionDuration = 0.4f;
constexpr float kKnockTime = 0.3f;

// The action table: one row per id 0..99, as ranges of equal rows.
struct RowRange {
    int32_t first, last;
    CharActionRow row;
};
// Each row reads playType, tool, boundRefresh, fallback. Ids 14 to 21, for instance, are one-shots
// with empty hands that fall back to 1. The ranges have to cover 0 to 99 without a gap: an id left
// out would stay zeroed and act as a one-shot falling back to 0.
constexpr RowRange kRows[] = {
    {0, 0, {1, 0, 0, -1}},   {1, 1, {0, 0, 0, 0}},     {2, 3, {1, 0, 0, 0}},     {4, 4, {0, 0, 0, 0}},
    {5, 5, {0, 0, 0, 4}},    {6, 6, {0, 0, 0, 0}},     {7, 7, {0, 0, 0, 6}},     {8, 8, {2, 0, 1, 0}},
    {9, 9, {1, 0, 1, 0}},    {10, 10, {2, 0, 1, 0}},   {11, 11, {1, 0, 1, 0}},   {12, 12, {2, 0, 1, 0}},
    {13, 13, {1, 0, 1, 0}},  {14, 21, {0, 1, 0, 1}},   {22, 22, {1, 101, 0, 4}}, {23, 23, {1, 104, 0, 4}},
    {24, 24, {1, 0, 0, 4}},  {25, 26, {1, 107, 0, 4}}, {27, 27, {1, 1, 0, 4}},   {28, 28, {1, 0, 0, 0}},
    {29, 29, {2, 0, 0, 0}},  {30, 30, {1, 0, 0, 0}},   {31, 34, {0, 0, 0, 0}},   {35, 35, {0, 0, 0, 1}},
    {36, 36, {0, 0, 0, 4}},  {37, 37, {0, 0, 0, 5}},   {38, 39, {0, 0, 0, 0}},   {40, 40, {1, 0, 0, 2}},
    {41, 44, {0, 0, 0, 4}},  {45, 49, {0, 0, 0, 5}},   {50, 62, {0, 0, 0, 6}},   {63, 67, {0, 1, 0, 6}},
    {68, 84, {0, 0, 0, 6}},  {85, 86, {0, 1, 0, 0}},   {87, 99, {0, 0, 0, 6}},
};

struct ActionTable {
    CharActionRow rows[CClientCharBase::kActionCount];
    ActionTable() {
        for (const RowRange& range : kRows)
            for (int32_t id = range.first; id <= range.last; ++id) rows[id] = range.row;
    }
};

const ActionTable& actionTable() {
    static const ActionTable table;
    return table;
}

// The length of the model's animation behind a handle; negative when the
// model kind cannot tell (the one-shot then runs until replaced).
float animationLength(vexel::engine::Node* model, ICharacter::ActionHandle handle) {
    // The handle is opaque and may be cast to an Action only once the model has proved to be a
    // Character; it must come from that same model.
    auto* character = dynamic_cast<vexel::engine::Character*>(model);
    if (character == nullptr || handle == nullptr || character->getCore() == nullptr) return -1.0f;
    return character->getCore()->getActionDuration(static_cast<vexel::engine::Action*>(handle));
}

// The cycles a one-shot may return to as they are: 0, its riding form 100, and 3, which
// tickActions uses for standing in scene kind 1.
bool isIdleCycle(int32_t cycle) { return cycle == 0 || cycle == 100 || cycle == 3; }

}  // namespace

// An id outside 0 to 99 reads row 0, so a riding id must lose its 100 before the call: 102 would
// give row 0, not row 2.
const CharActionRow& CClientCharBase::actionRow(int32_t id) {
    return actionTable().rows[id >= 0 && id < kActionCount ? id : 0];
}

// cycleId_ takes the new id even when the model refuses the cycle, and result is overwritten, so a
// caller that starts two animations reports the later one.
void CClientCharBase::switchCycle(ICharacter* model, int32_t id, bool boundRefresh, int32_t& result) {
    if (boundRefresh) {
        boundRefresh_ = 1;
        boundRefreshTime_ = kBoundRefreshTime;
    }
    if (cycleId_ != -1) model->clearCycle(cycleId_, kBlend);
    result = model->doCycle(id, 1.0f, kBlend) ? 1 : 0;
    cycleTime_ = 0.0f;
    cycleId_ = id;
}

// The id is the model's own, already raised by 100 for a rider. The length is stored here because
// getCurrentAction and tickActions use it to tell when the one-shot is over.
void CClientCharBase::oneShot(ICharacter* model, int32_t id, int32_t& result) {
    model->removeAllAction();
    result = model->doAction(id, kBlend, kBlend, false) ? 1 : 0;
    oneShotTime_ = 0.0f;
    cycleTime_ = 0.0f;
    oneShotId_ = id;
    oneShotLength_ = animationLength(model_.get(), model->findAction(id));
}

// Each pass settles variants and hit reactions, then either plays the id or swaps it for its
// fallback and goes round again. The answer is 1 when the last animation started was accepted, and
// 0 when nothing started, which includes asking for a cycle that already runs.
int32_t CClientCharBase::setAction(int32_t id, bool variants) {
    int32_t result = 0;
    for (int32_t step = 0; step < kMaxActionSteps; ++step) {
        if (variants) {
            if (id == 4)
                id = drawRandom(2) != 0 ? 36 : 4;
            else if (id == 1)
                id = drawRandom(2) != 0 ? 35 : 1;
        }
        actionStarted_ = false;
        // The fallback -1 of row 0 ends the walk here, when the model lacks even animation 0.
        if (id < 0 || id >= kActionCount) return result;

        // Hits are timed before the model is looked at, so a character without one still gets its
        // reaction. Kinds 6 and 33 last as long as the scripts say, the others 0.3. Kinds 32 and
        // 34 play animation 6 while hitKind_ keeps the original id. An id that falls back to 6,
        // such as 7 or 50, also starts a hit on its next pass.
        if (id == 6 || (id >= 31 && id <= 34)) {
            hitTime_ = 0.0f;
            hitActive_ = 1;
            hitKind_ = id;
            if (id == 6 || id == 33) {
                hitDuration_ = getActionDuration(id);
            } else {
                hitDuration_ = kKnockTime;
                if (id == 31) return result;  // a knock-back alone, the animation stays
                id = 6;
            }
        }

        ICharacter* model = modelCharacter();
        if (model == nullptr) return result;
        // No cycle has been started through this class yet, so whatever the model plays is cleared
        // without blending before the first action.
        if (cycleId_ == -1) {
            model->clearAllCycle(0.0f);
            model->removeAllAction();
        }
        // The running cycle was found when it started: asked again each
        // frame while walking, it needs no new lookup.
        const bool running = actionRow(id).playType == 1 && (isRiding() ? id + 100 : id) == cycleId_;
        // Example: 22 missing gives 4, and since variants are on from here the next pass draws 4
        // or 36. If 36 is missing it leads back to 4 and a new draw; if 4 is missing, 0 follows.
        if (!running && model->findAction(id) == nullptr) {
            id = actionRow(id).fallback;
            variants = true;
            continue;
        }

        if (id == 2 || id == 40) {
            // The walk animation keeps pace with the movement speed: 3 plays at 1.0, 6 at 1.25,
            // and slower than 3 drops below 1.0.
            model_->setUpdateSpeed((getCurrentSpeed() - 3.0f) / 3.0f * 0.25f + 1.0f);
            // A walk that already runs skips the removal in the cycle case below, so a one-shot
            // still recorded is taken off the model here.
            if (oneShotId_ != -1) model->removeAction(oneShotId_);
        } else {
            model_->setUpdateSpeed(1.0f);
        }
        // This also restarts the count of tickIdle once its variant 1 or 35 plays; otherwise the
        // variant would be asked for again on the next frame.
        if (id != 0 && id != 3) idleTime_ = 0.0f;
        applyActionTool(id);

        // A rider's animations sit 100 above those on foot; the mount itself plays the plain id.
        const int32_t d = isRiding() ? id + 100 : id;
        const CharActionRow& row = actionRow(id);
        switch (row.playType) {
            case 1:
                // A cycle that already runs is left alone, which lets tickActions ask for the walk
                // every frame without restarting it.
                if (d != cycleId_) {
                    model->removeAllAction();
                    oneShotId_ = -1;
                    switchCycle(model, d, true, result);
                }
                break;
            case 0: {
                oneShot(model, d, result);
                // Picks the cycle that shows once the one-shot ends. A one-shot 4 during walk
                // cycle 2 returns to 0, or to 100 when riding; an idle cycle stays, and a stall
                // keeper goes to 11. In scene kind 1 the running cycle is kept.
                if (id > 0 && actionRow(id - 1).playType != 2 && sceneKind_ != 1) {
                    int32_t back = 0;
                    if (isStallKeeper())
                        back = 11;
                    else if (isIdleCycle(cycleId_))
                        back = cycleId_;
                    else
                        back = isRiding() ? 100 : 0;
                    if (back != cycleId_) switchCycle(model, back, false, result);
                }
                break;
            }
            case 2:
                // The loop starts first and runs beneath the one-shot: action 8 plays once over
                // cycle 9, which remains when 8 has faded.
                if (d + 1 != cycleId_) switchCycle(model, d + 1, true, result);
                oneShot(model, d, result);
                break;
            default:
                break;
        }
        if (isRiding()) mountFollows(id, row.playType);
        return result;
    }
    return result;
}

// Repeats the rider's action on the mount with the plain id. It keeps its own record of the cycle
// in mountCycle_, since a mount may lack a cycle the rider has.
void CClientCharBase::mountFollows(int32_t id, int32_t playType) {
    ICharacter* mount = mountCharacter();
    if (mount == nullptr) return;
    auto cycle = [&](int32_t cycleId) {
        // A cycle the mount lacks is ignored and the old one goes on, so mountCycle_ still names
        // what is playing.
        if (cycleId == mountCycle_ || mount->findAction(cycleId) == nullptr) return;
        if (mountCycle_ != -1) mount->clearCycle(mountCycle_, kBlend);
        mount->doCycle(cycleId, 1.0f, kBlend);
        mountCycle_ = cycleId;
    };
    auto once = [&](int32_t actionId) {
        mount->removeAllAction();
        mount->doAction(actionId, kBlend, kBlend, false);
        mountAction_ = actionId;
    };
    switch (playType) {
        case 1:
            mount->removeAllAction();
            cycle(id);
            break;
        case 0:
            once(id);
            break;
        case 2:
            cycle(id + 1);
            once(id);
            break;
        default:
            break;
    }
}

// Reduces a server action to the pose that lasts: a cycle plays as it is, 8 becomes its loop 9,
// and a one-shot such as 4 or an id out of range becomes 0.
void CClientCharBase::playServerAction(int32_t id) {
    int32_t play = 0;
    if (id >= 0 && id < kActionCount) {
        const int32_t type = actionRow(id).playType;
        if (type == 1)
            play = id;
        else if (type == 2)
            play = id + 1;
    }
    setAction(play, true);
}

// Starts the current cycle afresh without blending, in the form that suits the present riding
// state: cycle 102 becomes 2 once the character is off its mount, and 2 becomes 102 on it. A
// running one-shot is dropped.
void CClientCharBase::restartAction() {
    ICharacter* model = modelCharacter();
    if (model == nullptr) return;
    model->clearAllCycle(0.0f);
    model->removeAllAction();
    ICharacter* mount = mountCharacter();
    if (mount != nullptr) mount->removeAllAction();
    const int32_t base = cycleId_ >= 100 ? cycleId_ - 100 : cycleId_;
    if (base < 0) return;
    if (isRiding()) {
        if (mount != nullptr) {
            if (mountCycle_ != -1) mount->clearCycle(mountCycle_, 0.0f);
            mount->doCycle(base, 1.0f, 0.0f);
            mountCycle_ = base;
        }
        model->doCycle(base + 100, 1.0f, 0.0f);
        cycleId_ = base + 100;
    } else {
        model->doCycle(base, 1.0f, 0.0f);
        cycleId_ = base;
        boundRefresh_ = 1;
        boundRefreshTime_ = kBoundRefreshTime;
    }
    if (oneShotId_ != -1) {
        model->removeAction(oneShotId_);
        if (mount != nullptr) mount->removeAction(oneShotId_ >= 100 ? oneShotId_ - 100 : oneShotId_);
        oneShotId_ = -1;
    }
}

// A one-shot of unknown (negative) length counts as running until it is replaced or dropped. For a
// rider the id returned includes the 100.
int32_t CClientCharBase::getCurrentAction() const {
    if (oneShotId_ == -1) return -1;
    if (oneShotLength_ >= 0.0f && oneShotTime_ > oneShotLength_) return -1;
    return oneShotId_;
}

void CClientCharBase::applyActionTool(int32_t id) {
    if (id >= 100 && id < 200) id -= 100;
    if (id < 0 || id >= kActionCount || modelKind_ != 1) return;
    const int32_t tool = actionRow(id).tool;
    // Tool 0 shows both own weapons and tool 1 leaves both hands empty. Any other tool, such as
    // 101 of action 22, goes into the right hand with the left one empty.
    int32_t right = 0, left = 0;
    if (tool == 0) {
        right = weaponModels_[0];
        left = weaponModels_[1];
    } else if (tool != 1) {
        right = ProfessionDB::GetInstance().getToolModel(uint16_t(tool));
    }
    // A walk asks again each frame: tools already shown need no look at
    // the model.
    if (shownParts_[7] == right && shownParts_[8] == left) return;
    auto* player = dynamic_cast<vexel::engine::CharacterPlayer*>(model_.get());
    if (player == nullptr) return;
    using vexel::engine::CharacterPlayer;
    // Recorded only after the model proved to be a player model; noted earlier, the comparison
    // above would skip the dressing on later calls.
    shownParts_[7] = right;
    shownParts_[8] = left;
    player->setAppearance(CharacterPlayer::kWeapon, right);
    player->setAppearance(CharacterPlayer::kOffhand, left);
}

// The duration comes from the scripts; a Lua error, a missing table or function, or an answer that
// is no number gives 0.4.
float CClientCharBase::getActionDuration(int32_t id) {
    return vexel::kernel::guardedLuaCall(
        "CClientCharBase::getActionDuration", kDefaultActionDuration, [&](lua_State* L) -> float {
            vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
            luabind::object table = luabind::globals(L)["CharAction"];
            if (!lua->checkType(table, LUA_TTABLE, true, "CharAction")) return kDefaultActionDuration;
            luabind::object function = table["getActionDuration"];
            if (!lua->checkType(function, LUA_TFUNCTION, true, "CharAction.getActionDuration"))
                return kDefaultActionDuration;
            luabind::object answer = function(id);
            if (!lua->checkType(answer, LUA_TNUMBER, true, "CharAction.getActionDuration return"))
                return kDefaultActionDuration;
            answer.push(L);
            return static_cast<float>(lua_tonumber(L, -1));
        });
}

// The three outputs are written only when the scripts answer with a table, so the caller must give
// them values beforehand.
void CClientCharBase::getActionOffset(int32_t id, float time, float& out1, float& out2, float& out3) {
    vexel::kernel::guardedLuaCall("CClientCharBase::getActionOffset", [&](lua_State* L) {
        vexel::kernel::LuaManager* lua = vexel::kernel::l3Kernel_GetLuaManager();
        luabind::object table = luabind::globals(L)["CharAction"];
        if (!lua->checkType(table, LUA_TTABLE, true, "CharAction")) return;
        luabind::object function = table["getOffsetAttacked"];
        if (!lua->checkType(function, LUA_TFUNCTION, true, "CharAction.getOffsetAttacked")) return;
        luabind::object answer = function(id, time);
        if (!lua->checkType(answer, LUA_TTABLE, true, "CharAction.getOffsetAttacked return")) return;
        float* outs[3] = {&out1, &out2, &out3};
        answer.push(L);
        for (int i = 0; i < 3; ++i) {
            // Elements 1 to 3 are read in turn, and a missing one reads as 0. The pop brings the
            // table back to the top for the next index.
            lua_rawgeti(L, -1, i + 1);
            *outs[i] = static_cast<float>(lua_tonumber(L, -1));
            lua_pop(L, 1);
        }
    });
}

// Runs the hit clock, then the one-shot clock, and last lets movement choose the cycle, so a walk
// has the final word in a frame.
void CClientCharBase::tickActions(float frameTime, bool wasMoving) {
    if (hitActive_ != 0) {
        hitTime_ += frameTime;
        if (hitTime_ > hitDuration_) {
            // Cleared before setAction, because kind 33 goes on into 6, which sets the flag again
            // for a second hit. Only the end of kind 6 releases the hit anchor.
            hitActive_ = 0;
            if (hitKind_ == 33)
                setAction(6, false);
            else if (hitKind_ == 6)
                hasHitAnchor_ = false;
        }
    }
    oneShotTime_ += frameTime;
    cycleTime_ += frameTime;
    if (oneShotId_ != -1 && oneShotLength_ >= 0.0f && oneShotTime_ > oneShotLength_) {
        oneShotId_ = -1;
        // The hands go back to what the cycle below the one-shot holds, for example from a tool to
        // the own weapons.
        applyActionTool(cycleId_);
    }
    if (moving_)
        setAction(moveMode_ == 0 ? 40 : 2, true);
    else if (wasMoving)
        setAction(sceneKind_ == 1 ? 3 : 0, false);
}

// Past the threshold a standing player in scene kind 0 plays action 1 or 35, and a new threshold
// of 15 to 24 is drawn. While the conditions fail the time keeps adding up, so the variant comes
// on the first frame they hold.
void CClientCharBase::tickIdle(float frameTime) {
    idleTime_ += frameTime;
    if (idleTime_ <= idleThreshold_) return;
    if (sceneKind_ == 0 && (charType_ == CHARTYPE_PLAYER || charType_ == CHARTYPE_USER) && isIdleCycle(cycleId_)) {
        setAction(1, true);
        idleThreshold_ = 15.0f + static_cast<float>(drawRandom(10));
    }
}

void CClientCharBase::tickBounds(float frameTime) {
    // No node kind keeps a loaded state of its own: the flag is read
    // without the virtual call, whose table is on a line of the model that
    // nothing else of the game's frame reads.
    const bool loaded = model_ && model_->Node::isLoaded();
    int32_t row = cycleId_ >= 100 && cycleId_ < 200 ? cycleId_ - 100 : cycleId_;
    // A fresh load or a cycle whose row asks for it holds the timer at 0.4, so the bounds are
    // refreshed every frame. Once that stops the timer drains: with frames of 0.05, about eight
    // more refreshes follow.
    if ((loaded && !modelWasLoaded_) || (row >= 0 && row < kActionCount && actionRow(row).boundRefresh != 0))
        boundRefreshTime_ = kBoundRefreshTime;
    modelWasLoaded_ = loaded;
    if (boundRefreshTime_ > 0.00001f) {
        refreshBounds();
        // With the timer run out, bounds still without size are tried again each frame until they
        // have one.
        boundRefreshTime_ -= frameTime;
    } else if (bounds_[3] < 0.0001f || bounds_[4] < 0.0001f) {
        refreshBounds();
    }
}
