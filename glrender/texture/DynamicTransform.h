#pragma once
// Animated texture transforms: a list of scale, rotation and translation
// steps whose parameters are key-frame curves; evaluated at a time (ms) it
// yields a 4x4 matrix. Texture maps own one to animate their texture
// coordinates; scripts build them through the Lua classes
// "DynamicTransform", "DynamicScale", "DynamicRotation" and
// "DynamicTranslation" (RegisterDynamicTransformLua).
//
// Matrices are row-major with points as row vectors (p' = p x M), so for
// the steps S1, S2, S3 in list order the result is I x S1 x S2 x S3.
#include <cstdint>
#include <memory>
#include <vector>

#include "glrender/material/ShaderPassDesc.h"

namespace vexel::kernel {
class l3File;
struct StreamBuffer;
}  // namespace vexel::kernel

namespace vexel::glrender {

class DynamicTransformAction {
public:
    enum Kind : int32_t { SCALE = 1, ROTATION = 2, TRANSLATION = 3 };

    // Multiplies the step at the time into m (16 floats): m = m x step.
    virtual void Evaluate(int32_t time, float* m) = 0;
    virtual ~DynamicTransformAction() = default;
    virtual int32_t GetType() const = 0;
    virtual DynamicTransformAction* Clone() const = 0;

    // The curves the binary and text forms carry: 3, or 4 for a rotation.
    int32_t CurveCount() const { return GetType() == ROTATION ? 4 : 3; }
    // The curve of the step's DynamicVector.
    virtual DynamicVector::Curve& CurveAt(int index) = 0;
    const DynamicVector::Curve& CurveAt(int index) const {
        return const_cast<DynamicTransformAction*>(this)->CurveAt(index);
    }

    // A new empty step of the kind; null for an unknown kind.
    static DynamicTransformAction* Create(int32_t kind);
};

// The steps: the transform step first, then the four curves. Their curves
// start empty; the fourth curve of a scale or translation is never used.
// Curves 0 x, 1 y, 2 z (and 3 the angle in radians of a rotation).
class DynamicScale : public DynamicTransformAction, public DynamicVector {
public:
    void Evaluate(int32_t time, float* m) override;
    int32_t GetType() const override { return SCALE; }
    DynamicTransformAction* Clone() const override { return new DynamicScale(*this); }
    DynamicVector::Curve& CurveAt(int index) override { return values[index]; }
};

class DynamicRotation : public DynamicTransformAction, public DynamicVector {
public:
    // An axis shorter than 0.00001 gives the identity.
    void Evaluate(int32_t time, float* m) override;
    int32_t GetType() const override { return ROTATION; }
    DynamicTransformAction* Clone() const override { return new DynamicRotation(*this); }
    DynamicVector::Curve& CurveAt(int index) override { return values[index]; }
};

class DynamicTranslation : public DynamicTransformAction, public DynamicVector {
public:
    void Evaluate(int32_t time, float* m) override;
    int32_t GetType() const override { return TRANSLATION; }
    DynamicTransformAction* Clone() const override { return new DynamicTranslation(*this); }
    DynamicVector::Curve& CurveAt(int index) override { return values[index]; }
};

class DynamicTransform {
public:
    DynamicTransform();
    // Clones every step in order and copies the flag; the matrix of the copy
    // starts as the identity.
    DynamicTransform(const DynamicTransform& other);
    DynamicTransform& operator=(const DynamicTransform& other);
    ~DynamicTransform();

    // While animated: the identity, then every step in list order. Returns
    // the matrix (16 floats), unchanged while the flag is clear.
    const float* Evaluate(int32_t time);
    // Appends a clone of the step; a null step changes nothing.
    void AppendCopy(const DynamicTransformAction* action);
    // Sets the flag, destroys the step and erases it (an index outside the
    // list only logs).
    void RemoveAt(int32_t index);
    // Clears the flag, sets the identity, then removes the steps from the
    // last to the first as RemoveAt does.
    void Clear();

    // The binary form: the step count, then each step's kind and curves.
    bool write(kernel::l3File* file) const;
    // Replaces the steps with those of the stream and sets the flag. A count
    // or key count beyond the bytes left, an unknown kind or a short record
    // fails with a log line (the steps read so far stay).
    bool read(kernel::StreamBuffer* stream);
    static bool seek(kernel::StreamBuffer* stream);

    int32_t GetActionCount() const { return static_cast<int32_t>(actions.size()); }
    DynamicTransformAction* GetAction(int32_t index) const {
        return index >= 0 && index < GetActionCount() ? actions[static_cast<size_t>(index)].get() : nullptr;
    }
    bool IsAnimated() const { return animated; }
    const float* GetMatrix() const { return matrix; }

private:
    std::vector<std::unique_ptr<DynamicTransformAction>> actions;
    bool animated = false;
    float matrix[16];
};

// Binds the script classes into the Lua state that registerDynamicValueLua
// binds into (adds the binder; binds at once when that already ran).
void RegisterDynamicTransformLua();

}  // namespace vexel::glrender
