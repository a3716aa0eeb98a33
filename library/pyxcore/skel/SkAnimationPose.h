#pragma once
// The pose table of one model: per-bone offsets (rotation, translation,
// scale) addressed by bone name, applied after the animations in every
// update. Values are given in engine axes and stored in model axes:
// translation (x, y, z) is stored as (x, -z, y), scale as (x, z, y).
// Offsets that amount to no change are dropped at once, so the table and its
// text only hold bones that really are posed.
//
// Pose text: one line per non-identity component of a record, in bone-name
// order: `<r|t|s> "<bone>" <x> <y> <z>` with "%f" numbers, ending in CR LF.
// Reading skips malformed lines and lines naming unknown bones.
#include <map>
#include <string>

#include "library/pyxcore/skel/SkMath.h"

class SkModel;

class SkAnimationPose {
public:
    struct BoneOffset {
        std::string boneName;
        int32_t boneId = 0;
        SkVec3 translation;  // model axes
        SkVec3 scale;        // model axes
        SkVec3 eulerAngles;  // radians, engine axes, as given to setRotation
        SkQuat rotation;     // computed from the Euler angles
    };

    explicit SkAnimationPose(SkModel* model);
    virtual ~SkAnimationPose() = default;

    // Setters fail (false, error 2, nothing added) for a bone name the
    // model's skeleton does not know.
    bool setRotation(const std::string& boneName, const SkVec3& angles);
    bool setTranslation(const std::string& boneName, const SkVec3& translation);
    bool setScale(const std::string& boneName, const SkVec3& scale);
    // Getters return what the setter was given; false (output untouched)
    // when the bone has no record.
    bool getRotation(const std::string& boneName, SkVec3& angles) const;
    bool getTranslation(const std::string& boneName, SkVec3& translation) const;
    bool getScale(const std::string& boneName, SkVec3& scale) const;
    void clear() { records_.clear(); }

    // Clears the table and rebuilds it from pose text; never fails as a whole.
    void load(const std::string& text);
    // Replaces the string's contents with the pose text of the table.
    void save(std::string& text) const;

    const std::map<std::string, BoneOffset>& records() const { return records_; }

    // The rotation for Euler angles in engine axes (32-bit float arithmetic).
    static SkQuat quaternionFromEuler(const SkVec3& angles);

private:
    BoneOffset* findOrCreate(const std::string& boneName);
    // Drops the record when it amounts to no change.
    void dropIfIdentity(const std::string& boneName);

    SkModel* model_;  // not owned
    std::map<std::string, BoneOffset> records_;
};
