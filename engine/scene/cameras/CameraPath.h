#pragma once
// Camera paths: Path is one track (a key-frame curve of points over
// milliseconds), CameraPath bundles the eye, look-at and up tracks read
// from one XML file. Both are file-backed resources made by class name.
//
// Track elements, in order and compared without regard to case: "type"
// (required "interp": linear, step or spline; optional "repeat": loop,
// clamp or identity) and "key" ("time", "x", "y", "z", all required);
// others are skipped. A camera path file has a root "path"
// ("ignoreparentrotation") with children "eye" (required, not empty), "at"
// and "up".
#include <cstddef>

#include "kernel/objects/ValueTypes.h"
#include "kernel/server/Resource.h"
#include "script/DynamicValue.h"

class TiXmlElement;

namespace vexel::engine {

using kernel::vec3;

class Path : public kernel::l3Resource {
public:
    Path() = default;
    static const char* scriptClassName() { return "Path"; }

    bool canLoadInBackground() override { return false; }
    bool read() override;

    // Reads a whole track document from memory (the stream step's body).
    bool readText(const char* text, size_t size);
    // Reads the sibling track elements from `first` on; false (keys read so
    // far stay) at an invalid "type" or "key".
    bool parseKeys(TiXmlElement* first);
    void shiftKeys(int32_t milliseconds);
    void insertKey(int32_t time, const vec3& point) { curve_.InsertKey(time, point); }
    vec3 evaluate(int32_t time) { return curve_.GetValue(time); }
    int keyCount() const { return curve_.GetKeyCount(); }
    int32_t keyTime(int index) const;
    void clearKeys() { curve_.ClearKey(); }
    void copyFrom(const Path& other) { curve_ = other.curve_; }
    int32_t getInterpolation() const { return curve_._nInterpType; }
    int32_t getRepeat() const { return curve_._nRepeatMode; }

private:
    math::DynamicValue<vec3> curve_;
};

class CameraPath : public kernel::l3Resource {
public:
    CameraPath() = default;
    static const char* scriptClassName() { return "CameraPath"; }

    bool canLoadInBackground() override { return false; }
    bool read() override { return loadFromSource(); }

    bool loadFromSource();
    // Reads a camera path document from memory.
    bool readText(const char* text, size_t size);
    bool copyFrom(const CameraPath* other);

    utils::AutoRef<Path> eye;
    utils::AutoRef<Path> at;
    utils::AutoRef<Path> up;
    bool ignoreParentRotation = false;

private:
    bool parseDocument(TiXmlElement* root);
};

}  // namespace vexel::engine
