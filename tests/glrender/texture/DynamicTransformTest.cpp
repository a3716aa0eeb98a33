// Animated texture transforms: evaluation order and values, copies, the
// binary form (round trip, seek, cut records), and the script classes
// driven from a Lua script.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "../material/MaterialTestSupport.h"
#include "glrender/texture/DynamicTransform.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/math/BaseMatrix.h"
#include "library/luabind/luabind.h"
#include "script/DynamicValueLua.h"

using namespace vexel::glrender;
using ferro::test::expectSameCurve;
using ferro::test::MemoryFile;
using ferro::test::streamOver;

namespace {

// A row-vector point through the stored matrix: p' = p x M.
void transformPoint(const float* m, const float in[3], float out[3]) {
    // Treats the point's fourth coordinate as 1, so m[12] to m[14] are the translation, and
    // ignores the matrix's fourth column. in and out must be different arrays: out[0] is written
    // before in[0] is read for the next component.
    for (int c = 0; c < 3; ++c) out[c] = in[0] * m[c] + in[1] * m[4 + c] + in[2] * m[8 + c] + m[12 + c];
}

// In a 4x4 array the diagonal sits at 0, 5, 10 and 15, the indices divisible by 5.
void expectIdentity(const float* m) {
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

// Gives each of the four curves a single key at time 0, which makes the step hold the same value
// at whatever time it is evaluated. For a rotation x, y, z are the axis and w is the angle. Scale
// and translation steps use three curves, so their w has no effect.
template <class Step>
Step constantStep(float x, float y, float z, float w = 0.0f) {
    Step step;
    const float values[4] = {x, y, z, w};
    for (int c = 0; c < 4; ++c) step.values[c].InsertKey(0, values[c]);
    return step;
}

template <class Step>
void append(DynamicTransform& transform, const Step& step) {
    // Passing the address of a temporary step works because the transform keeps its own copy; the
    // caller's step may be gone once the statement ends.
    transform.AppendCopy(&step);
}

// Steps apply to a point in the order they were appended, and a transform without steps evaluates
// to the identity.
TEST(DynamicTransform, EvaluatesStepsInListOrder) {
    DynamicTransform empty;
    expectIdentity(empty.Evaluate(123));

    // Axis curves all 0: the identity.
    DynamicTransform still;
    append(still, constantStep<DynamicRotation>(0, 0, 0, 1.0f));
    expectIdentity(still.Evaluate(0));

    DynamicTransform scale;
    append(scale, constantStep<DynamicScale>(2, 3, 1));
    // With one key per curve, times at and long after the key must give the same matrix.
    for (int32_t t : {0, 500, 100000}) {
        const float* m = scale.Evaluate(t);
        EXPECT_FLOAT_EQ(m[0], 2.0f);
        EXPECT_FLOAT_EQ(m[5], 3.0f);
        EXPECT_FLOAT_EQ(m[10], 1.0f);
        EXPECT_FLOAT_EQ(m[15], 1.0f);
    }

    // Scale by 2, then move by (1, 0, 0): (1, 1, 0) -> (3, 2, 0). In the
    // other order: (1, 1, 0) -> (4, 2, 0).
    DynamicTransform scaleThenMove;
    // Seen in the matrix, the first order leaves a translation of 1 in m[12], while the second
    // scales the move as well and leaves 2.
    append(scaleThenMove, constantStep<DynamicScale>(2, 2, 2));
    append(scaleThenMove, constantStep<DynamicTranslation>(1, 0, 0));
    DynamicTransform moveThenScale;
    append(moveThenScale, constantStep<DynamicTranslation>(1, 0, 0));
    append(moveThenScale, constantStep<DynamicScale>(2, 2, 2));
    const float point[3] = {1, 1, 0};
    float out[3];
    transformPoint(scaleThenMove.Evaluate(0), point, out);
    EXPECT_FLOAT_EQ(out[0], 3.0f);
    EXPECT_FLOAT_EQ(out[1], 2.0f);
    transformPoint(moveThenScale.Evaluate(0), point, out);
    EXPECT_FLOAT_EQ(out[0], 4.0f);
    EXPECT_FLOAT_EQ(out[1], 2.0f);

    // A quarter turn about z, animated: angle 0 at t 0, pi/2 at t 1000.
    DynamicRotation turn = constantStep<DynamicRotation>(0, 0, 1);
    // constantStep already put a key at time 0 in the angle curve. Keys of equal time are kept
    // side by side, so without clearing, the curve would hold two keys at 0.
    turn.values[3].ClearKey();
    turn.values[3]._nInterpType = DynamicVector::Curve::LINEAR;
    turn.values[3]._nRepeatMode = DynamicVector::Curve::CLAMPED;
    turn.values[3].InsertKey(0, 0.0f).InsertKey(1000, static_cast<float>(M_PI / 2));
    DynamicTransform rotating;
    rotating.AppendCopy(&turn);
    const float x[3] = {1, 0, 0};
    transformPoint(rotating.Evaluate(1000), x, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6);
    // The absolute value leaves the direction of the turn open: (1, 0, 0) may land on (0, 1, 0) or
    // (0, -1, 0). The tolerance covers the cosine of a float pi/2, which is not exactly zero.
    EXPECT_NEAR(std::fabs(out[1]), 1.0f, 1e-6);
    // Going back from 1000 to 0 shows that the result follows from the time passed in, not from
    // the previous evaluation.
    transformPoint(rotating.Evaluate(0), x, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6);
}

// Changing a curve in the copy must not reach the source, and clearing the source must bring its
// matrix back to the identity.
TEST(DynamicTransform, CopiesAreDeepAndClearResets) {
    DynamicTransform source;
    append(source, constantStep<DynamicScale>(2, 2, 2));
    DynamicTransform copy(source);
    ASSERT_EQ(copy.GetActionCount(), 1);
    EXPECT_TRUE(copy.IsAnimated());
    // The stored matrix stays the identity until Evaluate runs, even though the copied step scales
    // by 2.
    expectIdentity(copy.GetMatrix());
    // The cast also proves that the copy kept the step's concrete class.
    auto* step = dynamic_cast<DynamicScale*>(copy.GetAction(0));
    ASSERT_NE(step, nullptr);
    step->values[0].ClearKey();
    step->values[0].InsertKey(0, 5.0f);
    EXPECT_FLOAT_EQ(copy.Evaluate(0)[0], 5.0f);
    EXPECT_FLOAT_EQ(source.Evaluate(0)[0], 2.0f);

    source.Clear();
    EXPECT_EQ(source.GetActionCount(), 0);
    expectIdentity(source.Evaluate(0));
    source.RemoveAt(0);  // nothing there: only logs
    // A null step is ignored, so the count below stays 0.
    source.AppendCopy(nullptr);
    EXPECT_EQ(source.GetActionCount(), 0);
}

// Checks that read and seek agree: both must end at the same position on a whole record and both
// must refuse a damaged one.
TEST(DynamicTransform, BinaryRoundTripSeekAndCutRecords) {
    DynamicTransform transform;
    DynamicRotation rotation = constantStep<DynamicRotation>(0, 1, 0, 0.5f);
    rotation.values[3]._nInterpType = DynamicVector::Curve::SPLINE;
    // With the key from constantStep this curve has four keys, at 0, 250, 900 and 900; the other
    // three curves have one each, which makes the seven counted below.
    rotation.values[3].InsertKey(250, -1.5f).InsertKey(900, 3.25f);
    // Two keys of one time keep their order through the record.
    rotation.values[3].InsertKey(900, -8.0f);
    transform.AppendCopy(&rotation);
    DynamicTranslation translation = constantStep<DynamicTranslation>(0.25f, -2, 8);
    translation.values[1]._nRepeatMode = DynamicVector::Curve::IDENTITY;
    transform.AppendCopy(&translation);
    MemoryFile file;
    ASSERT_TRUE(transform.write(&file));
    // 4 + (4 + 4 curves) + (4 + 3 curves): 7 keys in rotation, 3 in translation.
    EXPECT_EQ(file.bytes().size(), 4u + 4 + 4 * 12 + 7 * 8 + 4 + 3 * 12 + 3 * 8);
    // Four bytes that belong to whatever follows the record. The record takes 4 + 108 + 64 = 176
    // bytes, so reading must stop at 176 of 180.
    const uint32_t marker = 0xC0FFEE;
    file.Write(&marker, 4);

    auto stream = streamOver(file.bytes());
    DynamicTransform read;
    ASSERT_TRUE(read.read(&stream));
    // Saved before the stream is rewound, as the distance that seek has to match.
    const uint32_t consumed = stream.position;
    ASSERT_EQ(read.GetActionCount(), 2);
    EXPECT_EQ(read.GetAction(0)->GetType(), DynamicTransformAction::ROTATION);
    EXPECT_EQ(read.GetAction(1)->GetType(), DynamicTransformAction::TRANSLATION);
    for (int a = 0; a < 2; ++a) {
        for (int c = 0; c < transform.GetAction(a)->CurveCount(); ++c) {
            expectSameCurve(read.GetAction(a)->CurveAt(c), transform.GetAction(a)->CurveAt(c),
                            "step " + std::to_string(a) + " curve " + std::to_string(c));
        }
    }
    stream.position = 0;
    ASSERT_TRUE(DynamicTransform::seek(&stream));
    EXPECT_EQ(stream.position, consumed);
    EXPECT_EQ(consumed + 4u, file.bytes().size());

    // The marker is dropped so that every cut shortens the record itself, from no bytes at all up
    // to 175 of 176.
    const std::vector<char> whole(file.bytes().begin(), file.bytes().end() - 4);
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        // A separate buffer of exactly cut bytes, so the stream's end is where the data really
        // ends.
        std::vector<char> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto part = streamOver(bytes);
        DynamicTransform partial;
        EXPECT_FALSE(partial.read(&part)) << cut;
        // The failed read may have moved the position, so seek has to start again from the front.
        part.position = 0;
        EXPECT_FALSE(DynamicTransform::seek(&part)) << cut;
    }
    // An unknown step kind, a huge step count and a huge key count.
    struct Patch {
        size_t offset;
        int32_t value;
    };
    // Offset 0 is the step count, 4 the first step's kind, and 16 the key count of its first
    // curve, whose 12-byte header starts at 8. At 8 bytes a key, 0x10000000 keys would need
    // 0x80000000 bytes, more than a signed 32-bit size can hold.
    for (const Patch& patch : {Patch{4, 9}, Patch{0, 0x7FFFFFFF}, Patch{0, -1}, Patch{16, 0x10000000}}) {
        std::vector<char> bytes = whole;
        std::memcpy(bytes.data() + patch.offset, &patch.value, 4);
        auto part = streamOver(bytes);
        DynamicTransform partial;
        EXPECT_FALSE(partial.read(&part)) << patch.offset;
        part.position = 0;
        EXPECT_FALSE(DynamicTransform::seek(&part)) << patch.offset;
    }
}

TEST(DynamicTransform, ScriptsBuildTransformsFromSteps) {
    // Both registrations come before DoString, since the script constructs the steps and the
    // transform and also calls methods on their curves.
    RegisterDynamicTransformLua();
    vexel::kernel::registerDynamicValueLua();
    auto* lua = vexel::kernel::l3Kernel_GetLuaManager();
    ASSERT_TRUE(lua->DoString(
        "local scale = DynamicScale()\n"
        "scale:GetDynamicValue(0):InsertKey(0, 2.0)\n"
        "scale:GetDynamicValue(1):InsertKey(0, 3.0)\n"
        "scale:GetDynamicValue(2):InsertKey(0, 1.0)\n"
        "local move = DynamicTranslation()\n"
        "local x = move:GetDynamicValue(0)\n"
        "x._nInterpType = 1; x._nRepeatMode = 1\n"
        "x:InsertKey(0, 0.0):InsertKey(1000, 4.0)\n"
        "local turn = DynamicRotation()\n"
        "turn:GetDynamicValue(2):InsertKey(0, 1.0)\n"
        "turn:GetDynamicValue(3):InsertKey(0, 0.0)\n"
        "scriptTransform = DynamicTransform()\n"
        "scriptTransform:AppendScale(scale)\n"
        "scriptTransform:AppendRotation(turn)\n"
        "scriptTransform:AppendTranslation(move)\n"
        // The transform holds copies: later changes to a step stay out.
        "scale:GetDynamicValue(0):ClearKey()\n"
        "outside = DynamicVector():GetDynamicValue(4)\n"
        "vectorKeys = DynamicVector():GetDynamicValue(3):GetKeyCount()\n"));
    lua_State* L = lua->state();
    // The pointer taken from this global refers to the object Lua owns, so it is usable while the
    // global still holds the transform.
    luabind::object global = luabind::globals(L)["scriptTransform"];
    auto* transform = luabind::object_cast<DynamicTransform*>(global);
    ASSERT_NE(transform, nullptr);
    ASSERT_EQ(transform->GetActionCount(), 3);
    EXPECT_EQ(transform->GetAction(0)->GetType(), DynamicTransformAction::SCALE);
    EXPECT_EQ(transform->GetAction(1)->GetType(), DynamicTransformAction::ROTATION);
    EXPECT_EQ(transform->GetAction(2)->GetType(), DynamicTransformAction::TRANSLATION);
    // Halfway between the keys 0 at time 0 and 4 at time 1000, the x move is 2. It comes after the
    // scale, so m[12] is 2 and not 4. The turn has angle 0 and changes nothing, and m[0] is still
    // 2 although the script cleared that curve in its own step.
    const float* m = transform->Evaluate(500);
    EXPECT_FLOAT_EQ(m[0], 2.0f);
    EXPECT_FLOAT_EQ(m[5], 3.0f);
    EXPECT_FLOAT_EQ(m[12], 2.0f);
    // A vector has four curves, 0 to 3. Index 4 gives nil in Lua instead of an error, while index
    // 3 gives a curve that starts without keys.
    EXPECT_EQ(luabind::type(luabind::globals(L)["outside"]), LUA_TNIL);
    EXPECT_EQ(luabind::object_cast<int>(luabind::globals(L)["vectorKeys"]), 0);
    // A step of the wrong kind is refused by the script call.
    EXPECT_FALSE(lua->DoString("scriptTransform:AppendScale(DynamicTranslation())"));
    // The refused call must leave the list as it was, with its three steps.
    EXPECT_EQ(transform->GetActionCount(), 3);
}

}  // namespace
