// The battle's command lines: up to seven coloured lines that scripts draw
// from one combatant to another. A line is a stretched model hung under the
// first combatant's transform and aimed at the second every frame; the
// colour is the line's number, so there is one line per colour.
#include <cmath>
#include <optional>

#include <tinyxml.h>

#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/SceneTypes.h"
#include "game/app/CreateAs.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/world/Game.h"
#include "kernel/util/Random.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

using vexel::engine::Box;
using vexel::engine::Ntransform;
using vexel::math::mat44;
using vexel::math::vec3;

namespace {

// A full turn in radians; commandLineMatrix subtracts from it because acos covers only half a
// circle.
constexpr float kTwoPi = 6.2831855f;
constexpr uint32_t kOffsetSteps = 10000;
constexpr uint32_t kNegativeAbove = 5000;

// The character's bound box placed in the world by its transform.
Box placedBounds(const CClientCharBase& c) {
    // The six floats are the centre followed by the half extents, the same layout
    // commandLineMatrix expects for its two boxes. The transform is used unchecked below, so a
    // caller must first make sure the character has one.
    const float* b = c.getBounds();
    Box box;
    box.centre = vec3(b[0], b[1], b[2]);
    box.halfExtent = vec3(b[3], b[4], b[5]);
    mat44 world;
    c.GetTransform()->getWorldMatrix(world, nullptr);
    return box.transformed(world);
}

// A colour the scripts hand over: their three-float vector (Vector3f).
bool readScriptColour(lua_State* L, int index, float rgb[3]) {
    // On a failed type check or cast rgb is left untouched, so whatever default the caller put
    // there stays in force.
    if (lua_type(L, index) != LUA_TUSERDATA) return false;
    const std::optional<vec3> colour =
        luabind::object_cast_nothrow<vec3>(luabind::object(luabind::from_stack(L, index)));
    if (!colour) return false;
    for (int i = 0; i < 3; ++i) rgb[i] = (*colour)[i];
    return true;
}

}  // namespace

// Builds the line node's local matrix in four steps: undo the owner's turn, aim at the target,
// raise to the top of the owner's box, stretch to the distance. Matrix products do not commute, so
// the order of the steps is part of the result.
mat44 CBattle::commandLineMatrix(const mat44& fromMatrix, const float fromBox[6], const float toBox[6],
                                 float heightOverModel, float offset, float modelLength) {
    // The start undoes the from character's turn about the vertical axis:
    // the line hangs under it but must not follow its facing.
    mat44 m;
    // Only the four x and z elements are copied, so the inverse cancels the turn (and any scale in
    // that plane) but leaves the owner's position alone. If they cannot be inverted, the line
    // starts from identity.
    m.setIdentity();
    m.m[0] = fromMatrix.m[0];
    m.m[8] = fromMatrix.m[8];
    m.m[2] = fromMatrix.m[2];
    m.m[10] = fromMatrix.m[10];
    if (!m.invertFull44()) m.setIdentity();
    const float dx = toBox[0] - fromBox[0], dz = toBox[2] - fromBox[2];
    const float length = std::sqrt(dx * dx + dz * dz);
    // With one box centre straight above the other there is no direction to aim at and the
    // division below would be by zero, so the turn is skipped.
    if (length != 0.0f) {
        // acos gives only 0 to pi, so the sign of dx picks the side. A target at dx 10, dz 0 gives
        // 3/2 pi and one at dx -10 gives 1/2 pi; a target straight along +z needs no turn, so z is
        // the model's long axis.
        const float a = std::acos(dz / length);
        const float angle = dx < 0.0f ? a : kTwoPi - a;
        mat44 turn;
        turn.MakeRotation(-angle, 0.0f, 1.0f, 0.0f);
        m.preMultiply(turn);
    }
    const float fromTop = fromBox[1] + fromBox[4];
    const float toTop = toBox[1] + toBox[4];
    m.preTranslate(0.0f, fromTop + heightOverModel + offset, 0.0f);
    if (modelLength != 0.0f) {
        const float ex = toBox[0] - fromBox[0], ey = toTop - fromTop, ez = toBox[2] - fromBox[2];
        const float distance = std::sqrt(ex * ex + ey * ey + ez * ez);
        // The z axis takes the whole stretch and the other two half of it: a distance of 12 with a
        // model length of 4 gives k = 3 and a scale of 1.5, 1.5, 3. Tops that coincide give k = 1
        // instead of flattening the model to nothing.
        const float k = distance != 0.0f ? distance / modelLength : 1.0f;
        mat44 scale;
        scale.setScale44(k / 2.0f, k / 2.0f, k);
        m.preMultiply(scale);
    }
    return m;
}

void CBattle::getCommandLineColor(int32_t colour, float rgb[3]) {
    // Only red is fixed for a line the scripts give no colour.
    rgb[0] = 1.0f;
    rgb[1] = 0.0f;
    rgb[2] = 0.0f;
    // The default is already in rgb, so each early return in the callback still leaves a complete
    // colour.
    vexel::kernel::guardedLuaCall("CBattle::getCommandLineColor", [&](lua_State* L) {
        lua_getglobal(L, "Battle");
        if (lua_type(L, -1) != LUA_TTABLE) return;
        lua_getfield(L, -1, "CommandLineColor");
        if (lua_type(L, -1) != LUA_TTABLE) return;
        lua_rawgeti(L, -1, colour);  // the table is indexed from 0
        readScriptColour(L, lua_gettop(L), rgb);
    });
}

// A player is looked up in the world by the stored id, which does not depend on what the slot
// holds by now; other kinds go by slot. The result can be null, and delCommandLine checks for it.
CClientCharBase* CBattle::getLineOwner(const CommandLine& line) const {
    if (line.kind == BATTLECHAR_PLAYER) {
        return worldFindPlayer(line.id);
    }
    return getChar(line.from);
}

// Works as a switch: asking again for the same pair in the same colour removes the line. The
// unsigned casts let one comparison refuse negative numbers too, as a slot of -1 becomes 255.
void CBattle::addCommandLine(int8_t from, int8_t to, int32_t colour) {
    if (m_nStage == BATTLESTAGE_PEACE || static_cast<uint8_t>(from) >= kSlots ||
        static_cast<uint8_t>(to) >= kSlots || static_cast<uint32_t>(colour) >= kLineColours)
        return;
    // The node is made at the first use of its colour and kept for later lines, so the scripts are
    // asked for the colour only when the model is loaded.
    vexel::utils::AutoRef<Ntransform>& node = m_lineNodes[colour];
    if (!node) {
        node = createAs<Ntransform>("Ntransform");
        if (node) {
            TiXmlElement element("node");
            element.SetAttribute("file", kLineModel);
            element.SetAttribute("class", "Npolygonsoup");
            if (vexel::engine::Node* model =
                    vexel::engine::SceneIO::getInstance().load(&theView(), &element, "", node.get())) {
                model->setCullDistance(-1.0f);
                float rgb[3];
                getCommandLineColor(colour, rgb);
                model->setNodeColorRGB(rgb[0], rgb[1], rgb[2]);
            }
        }
    }
    CommandLine& line = m_lines[colour];
    if (line.from == from && line.to == to) {
        delCommandLine(static_cast<uint32_t>(colour));
        return;
    }
    CClientCharBase* owner = getChar(from);
    if (!node || owner == nullptr || owner->GetTransform() == nullptr) return;
    if (!line.inUse()) {
        owner->GetTransform()->addChild(node.get());
        line = CommandLine();
    }
    line.from = from;
    line.to = to;
    // Kind and id are stored with the slot because getLineOwner needs them to find the owner again
    // when the line is taken down.
    line.kind = m_slots[from].nType;
    line.id = m_slots[from].id;
    // The height offset is drawn once per line and is a fraction of m_fLineHeightScope: a draw of
    // 2500 gives +0.25 of it, and 7500, being above 5000, gives -0.75. Lines between the same two
    // combatants thus tend to lie at different heights.
    float offset = static_cast<float>(vexel::kernel::randomInt(kOffsetSteps)) / static_cast<float>(kOffsetSteps) *
                   m_fLineHeightScope;
    if (vexel::kernel::randomInt(kOffsetSteps) > kNegativeAbove) offset = -offset;
    line.heightOffset = offset;
}

void CBattle::delCommandLine(uint32_t colour) {
    if (colour >= kLineColours) return;
    CommandLine& line = m_lines[colour];
    if (static_cast<uint8_t>(line.from) >= kSlots) return;
    CClientCharBase* owner = getLineOwner(line);
    if (owner == nullptr || !m_lineNodes[colour] || owner->GetTransform() == nullptr) return;
    // The node only leaves the owner's transform; m_lineNodes still holds it for the next line of
    // this colour. The record is reset after that, since the owner was found through it.
    owner->GetTransform()->removeChild(m_lineNodes[colour].get());
    line = CommandLine();
}

void CBattle::updateCommandLines() {
    if (m_nStage == BATTLESTAGE_PEACE) return;
    for (int32_t colour = 0; colour < kLineColours; ++colour) {
        const CommandLine& line = m_lines[colour];
        if (!m_lineNodes[colour] || !line.inUse() || line.from >= kSlots || line.to >= kSlots) continue;
        // The death of either end takes the line down for good, whereas a missing character or
        // transform further on only skips this frame and keeps the line.
        if (m_slots[line.from]._bDead || m_slots[line.to]._bDead) {
            delCommandLine(static_cast<uint32_t>(colour));
            continue;
        }
        CClientCharBase* from = getChar(line.from);
        CClientCharBase* to = getChar(line.to);
        if (from == nullptr || to == nullptr || from->GetTransform() == nullptr || to->GetTransform() == nullptr)
            continue;
        const Box a = placedBounds(*from), b = placedBounds(*to);
        const float fromBox[6] = {a.centre[0], a.centre[1], a.centre[2], a.halfExtent[0], a.halfExtent[1],
                                  a.halfExtent[2]};
        const float toBox[6] = {b.centre[0], b.centre[1], b.centre[2], b.halfExtent[0], b.halfExtent[1],
                                b.halfExtent[2]};
        // The matrix is computed afresh and replaces the old one, so nothing accumulates from
        // frame to frame. The stored offset keeps the line from jumping in height.
        m_lineNodes[colour]->setLocalMatrix(commandLineMatrix(from->GetTransform()->getLocalMatrix(), fromBox, toBox,
                                                              m_fLineHeightOverModel, line.heightOffset,
                                                              m_fLineModelLength));
    }
}
