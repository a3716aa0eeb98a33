/*
 * Builds a 4x4 texture matrix for a given time by multiplying scale, rotation and translation
 * steps in list order, and copies, stores and loads that list. Each step samples its own curves
 * and folds the result into the running matrix, which is how steps affect one another. The
 * transform owns its steps and takes in clones of those handed to it. Reading and skipping a
 * stored list walk the same layout and must change together.
 */
#include "glrender/texture/DynamicTransform.h"

#include <cstring>

#include "glrender/material/BinaryRecord.h"
#include "kernel/math/BaseMatrix.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/StreamBuffer.h"

namespace vexel::glrender {

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// m = m x step in the row-vector reading of the stored floats, which is
// step . m in the column reading that BaseMatrix uses.
void postApply(float* m, const math::mat44& step) {
    math::mat44 current;
    std::memcpy(current.m, m, sizeof current.m);
    current.postMultiply(step);
    std::memcpy(m, current.m, sizeof current.m);
}

}  // namespace

// The caller owns the returned step. The reader relies on null for an unknown number to reject a
// record.
DynamicTransformAction* DynamicTransformAction::Create(int32_t kind) {
    switch (kind) {
        case SCALE: return new DynamicScale();
        case ROTATION: return new DynamicRotation();
        case TRANSLATION: return new DynamicTranslation();
        default: return nullptr;
    }
}

void DynamicScale::Evaluate(int32_t time, float* m) {
    math::mat44 step;
    step.setScale44(values[0].GetValue(time), values[1].GetValue(time), values[2].GetValue(time));
    postApply(m, step);
}

void DynamicRotation::Evaluate(int32_t time, float* m) {
    math::mat44 step;
    // The angle sits in the fourth curve but is passed first, ahead of the axis in curves 0 to 2.
    step.MakeRotation(values[3].GetValue(time), values[0].GetValue(time), values[1].GetValue(time),
                      values[2].GetValue(time));
    postApply(m, step);
}

void DynamicTranslation::Evaluate(int32_t time, float* m) {
    math::mat44 step;
    step.MakeTranslation(values[0].GetValue(time), values[1].GetValue(time), values[2].GetValue(time));
    postApply(m, step);
}

DynamicTransform::DynamicTransform() { std::memcpy(matrix, kIdentity, sizeof matrix); }

DynamicTransform::DynamicTransform(const DynamicTransform& other) : DynamicTransform() { *this = other; }

DynamicTransform& DynamicTransform::operator=(const DynamicTransform& other) {
    if (this == &other) return *this;
    // The clones are gathered aside and moved in once all exist, so a failing allocation leaves
    // this transform's steps as they were.
    std::vector<std::unique_ptr<DynamicTransformAction>> copies;
    copies.reserve(other.actions.size());
    for (const auto& action : other.actions) copies.emplace_back(action->Clone());
    actions = std::move(copies);
    animated = other.animated;
    std::memcpy(matrix, kIdentity, sizeof matrix);
    return *this;
}

DynamicTransform::~DynamicTransform() = default;

const float* DynamicTransform::Evaluate(int32_t time) {
    if (animated) {
        // Steps multiply into what the matrix holds, so without this reset each call would pile
        // onto the last. In list order, a scale by 2 and then a move by 3 takes x = 1 to 2 and
        // then 5; the other order would give 8.
        std::memcpy(matrix, kIdentity, sizeof matrix);
        for (const auto& action : actions) action->Evaluate(time, matrix);
    }
    return matrix;
}

void DynamicTransform::AppendCopy(const DynamicTransformAction* action) {
    if (action == nullptr) return;
    actions.emplace_back(action->Clone());
    animated = true;
}

void DynamicTransform::RemoveAt(int32_t index) {
    if (index < 0 || index >= GetActionCount()) {
        kernel::logInfo2("[DynamicTransform::RemoveAt] Invalid index: %d.\n", index);
        return;
    }
    animated = true;
    actions.erase(actions.begin() + index);
}

void DynamicTransform::Clear() {
    animated = false;
    std::memcpy(matrix, kIdentity, sizeof matrix);
    for (int32_t i = GetActionCount() - 1; i >= 0; --i) RemoveAt(i);
}

bool DynamicTransform::write(kernel::l3File* file) const {
    RecordWriter out(file);
    out.i32(GetActionCount());
    for (const auto& action : actions) {
        out.i32(action->GetType());
        for (int c = 0; c < action->CurveCount(); ++c) out.curve(action->CurveAt(c));
    }
    return out.ok();
}

bool DynamicTransform::read(kernel::StreamBuffer* stream) {
    animated = true;
    RecordReader in(stream);
    // The count is widened to 64 bits before the multiplication so that a huge value cannot wrap
    // past the test. A count of 3 needs at least 120 bytes left, which also bounds the reserve
    // below.
    int32_t count;
    // Each step takes at least its kind and three empty curves.
    if (!in.i32(count, "step count") || count < 0 || static_cast<uint64_t>(count) * 40 > in.remaining()) {
        kernel::logInfo2("[DynamicTransform::read] Bad transform record (step count).\n");
        return false;
    }
    actions.reserve(actions.size() + static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t kind;
        if (!in.i32(kind, "step kind")) break;
        std::unique_ptr<DynamicTransformAction> action(DynamicTransformAction::Create(kind));
        if (!action) {
            kernel::logInfo2("[DynamicTransform::read] Unknown step kind: %d.\n", kind);
            return false;
        }
        for (int c = 0; c < action->CurveCount(); ++c) {
            auto& curve = action->CurveAt(c);
            // Leaves only the curve loop; the check after it ends the step loop, and the
            // unique_ptr frees the half-read step, which never joins the list.
            if (!in.curve(curve, "curve")) break;
        }
        if (!in.ok()) break;
        actions.push_back(std::move(action));
    }
    if (!in.ok()) {
        kernel::logInfo2("[DynamicTransform::read] Bad transform record (%s).\n", in.failure());
        return false;
    }
    return true;
}

bool DynamicTransform::seek(kernel::StreamBuffer* stream) {
    RecordReader in(stream);
    int32_t count;
    if (!in.i32(count, "step count") || count < 0 || static_cast<uint64_t>(count) * 40 > in.remaining()) {
        kernel::logInfo2("[DynamicTransform::seek] Bad transform record (step count).\n");
        return false;
    }
    for (int32_t i = 0; i < count && in.ok(); ++i) {
        int32_t kind;
        if (!in.i32(kind, "step kind")) break;
        if (kind < DynamicTransformAction::SCALE || kind > DynamicTransformAction::TRANSLATION) {
            kernel::logInfo2("[DynamicTransform::seek] Unknown step kind: %d.\n", kind);
            return false;
        }
        // Must agree with CurveCount, since there is no step object here to ask; a different
        // number would leave the stream in the middle of a step.
        const int curves = kind == DynamicTransformAction::ROTATION ? 4 : 3;
        for (int c = 0; c < curves && in.ok(); ++c) in.skipCurve("curve");
    }
    if (!in.ok()) {
        kernel::logInfo2("[DynamicTransform::seek] Bad transform record (%s).\n", in.failure());
        return false;
    }
    return true;
}

}  // namespace vexel::glrender
