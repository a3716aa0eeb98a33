/*
 * Keeps a table of bone offsets by name and converts it to and from text. Each setter finds or
 * creates the bone's record, stores the value in model axes (angles stay as given, beside their
 * quaternion), then drops the record if nothing in it differs from identity. Getters and save undo
 * the axis change, so callers and text see engine axes only. Loading feeds each parsed line
 * through the same setters, so it follows the same rules for unknown bones and identity values.
 */
#include "library/pyxcore/skel/SkAnimationPose.h"

#include <cmath>
#include <cstdio>

#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkModelSkeleton.h"

namespace {

constexpr float kTolerance = 0.0001f;

// The bounds are exclusive: a component of exactly 0.0001 counts as a change and keeps its record.
bool nearZero(float v) { return v > -kTolerance && v < kTolerance; }
bool nearOne(float v) { return v > 1.0f - kTolerance && v < 1.0f + kTolerance; }
bool allNearZero(const SkVec3& v) { return nearZero(v.x) && nearZero(v.y) && nearZero(v.z); }
bool allNearOne(const SkVec3& v) { return nearOne(v.x) && nearOne(v.y) && nearOne(v.z); }

// A save line is written when some component reaches the tolerance.
bool anyOffZero(const SkVec3& v) {
    // Mirrors nearZero with inclusive bounds, so a value on the tolerance that keeps a record
    // alive also gets its line in the text. Change both together.
    auto off = [](float c) { return c <= -kTolerance || c >= kTolerance; };
    return off(v.x) || off(v.y) || off(v.z);
}
bool anyOffOne(const SkVec3& v) {
    auto off = [](float c) { return c <= 1.0f - kTolerance || c >= 1.0f + kTolerance; };
    return off(v.x) || off(v.y) || off(v.z);
}

// For 'r', Head and (0, 0.5, 0) this appends r "Head" 0.000000 0.500000 0.000000 and the line
// ending. load relies on this layout, with the opening quote at index 2.
void appendLine(std::string& text, char type, const std::string& name, const SkVec3& v) {
    // Sized for the numbers ("%f" of a large float runs to about 47
    // characters); the name is appended as is, so long names cannot overflow.
    char numbers[3 * 64];
    std::snprintf(numbers, sizeof numbers, " %f %f %f\r\n", static_cast<double>(v.x), static_cast<double>(v.y),
                  static_cast<double>(v.z));
    text += type;
    text += " \"";
    text += name;
    text += '"';
    text += numbers;
}

}  // namespace

SkAnimationPose::SkAnimationPose(SkModel* model) : model_(model) {}

// Half angles are taken after adding pi to x and z, and the terms below are arranged to match. For
// zero angles hx and hz are pi/2 and hy is 0, so sx, sz and cy are 1, the other factors are about
// 0, and the result is the identity (0, 0, 0, 1) within rounding.
SkQuat SkAnimationPose::quaternionFromEuler(const SkVec3& a) {
    const float pi = 3.1415927f;
    const float hx = (a.x + pi) / 2.0f;
    const float hy = a.y / 2.0f;
    const float hz = (a.z + pi) / 2.0f;
    const float sx = std::sin(hx), cx = std::cos(hx);
    const float sy = std::sin(hy), cy = std::cos(hy);
    const float sz = std::sin(hz), cz = std::cos(hz);
    SkQuat q;
    q.x = -(cx * cy * cz + sx * sy * sz);
    q.y = cx * sy * sz - sx * cy * cz;
    q.z = -(sx * sy * cz + cx * cy * sz);
    q.w = sx * cy * sz - cx * sy * cz;
    return q;
}

// An existing record is returned without asking the skeleton. The pointer refers into a std::map,
// so adding other bones leaves it valid, but erasing this record or clearing the table does not.
SkAnimationPose::BoneOffset* SkAnimationPose::findOrCreate(const std::string& boneName) {
    auto it = records_.find(boneName);
    if (it != records_.end()) return &it->second;

    const SkCoreSkeleton* core =
        model_ && model_->skeleton() ? model_->skeleton()->coreSkeleton() : nullptr;
    if (!core) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return nullptr;
    }
    const int32_t id = core->coreBoneId(boneName);
    if (id < 0) return nullptr;  // the skeleton recorded error 2
    // The entry is created only after the bone id is known; indexing the map earlier would leave a
    // record behind for an unknown name.
    BoneOffset& record = records_[boneName];
    record.boneName = boneName;
    record.boneId = id;
    // One is the no-change scale that dropIfIdentity and save compare with, so a bone given only a
    // rotation keeps its size.
    record.scale = SkVec3(1.0f, 1.0f, 1.0f);
    return &record;
}

// All three parts must be at identity: resetting the rotation of a bone that still has a
// translation of (0, 1, 0) keeps the record.
void SkAnimationPose::dropIfIdentity(const std::string& boneName) {
    auto it = records_.find(boneName);
    if (it == records_.end()) return;
    const BoneOffset& r = it->second;
    if (allNearZero(r.translation) && allNearZero(r.eulerAngles) && allNearOne(r.scale)) records_.erase(it);
}

bool SkAnimationPose::setRotation(const std::string& boneName, const SkVec3& angles) {
    BoneOffset* record = findOrCreate(boneName);
    if (!record) return false;
    record->eulerAngles = angles;
    // The quaternion must be recomputed whenever the angles change, because getRotation and save
    // read only the angles and would not show a stale rotation.
    record->rotation = quaternionFromEuler(angles);
    // This may erase the entry that record points to, so the pointer must not be used afterwards.
    // The same holds in the other setters.
    dropIfIdentity(boneName);
    return true;
}

bool SkAnimationPose::setTranslation(const std::string& boneName, const SkVec3& v) {
    BoneOffset* record = findOrCreate(boneName);
    if (!record) return false;
    // Engine (1, 2, 3) becomes (1, -3, 2) in model axes.
    record->translation = SkVec3(v.x, -v.z, v.y);
    dropIfIdentity(boneName);
    return true;
}

bool SkAnimationPose::setScale(const std::string& boneName, const SkVec3& v) {
    BoneOffset* record = findOrCreate(boneName);
    if (!record) return false;
    // Scale swaps y and z without a sign change, since a factor has no direction: (1, 2, 3)
    // becomes (1, 3, 2).
    record->scale = SkVec3(v.x, v.z, v.y);
    dropIfIdentity(boneName);
    return true;
}

bool SkAnimationPose::getRotation(const std::string& boneName, SkVec3& angles) const {
    auto it = records_.find(boneName);
    if (it == records_.end()) return false;
    angles = it->second.eulerAngles;
    return true;
}

bool SkAnimationPose::getTranslation(const std::string& boneName, SkVec3& translation) const {
    auto it = records_.find(boneName);
    if (it == records_.end()) return false;
    const SkVec3& t = it->second.translation;
    // Inverse of the mapping in setTranslation: stored (1, -3, 2) gives back (1, 2, 3). The two,
    // and the same expression in save, must change together.
    translation = SkVec3(t.x, t.z, -t.y);
    return true;
}

bool SkAnimationPose::getScale(const std::string& boneName, SkVec3& scale) const {
    auto it = records_.find(boneName);
    if (it == records_.end()) return false;
    const SkVec3& s = it->second.scale;
    scale = SkVec3(s.x, s.z, s.y);
    return true;
}

void SkAnimationPose::save(std::string& text) const {
    text.clear();
    // Each part is tested by itself, so a bone that is only moved writes one 't' line, and load
    // leaves its other parts at their defaults.
    for (const auto& [name, record] : records_) {
        if (anyOffZero(record.eulerAngles)) appendLine(text, 'r', name, record.eulerAngles);
        if (anyOffZero(record.translation)) {
            const SkVec3& t = record.translation;
            appendLine(text, 't', name, SkVec3(t.x, t.z, -t.y));
        }
        if (anyOffOne(record.scale)) {
            const SkVec3& s = record.scale;
            appendLine(text, 's', name, SkVec3(s.x, s.z, s.y));
        }
    }
}

void SkAnimationPose::load(const std::string& text) {
    clear();
    // Values missing from a line keep what the previous line gave.
    float x = 0.0f, y = 0.0f, z = 0.0f;
    // Lines are split at LF only. A CR stays at the end of the line, where the number scan ignores
    // it, and a last line without LF is still read.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = next;

        // Four characters hold at most a type, a space and an empty quoted name, which leaves no
        // room for numbers.
        if (line.size() <= 4) continue;
        const size_t open = line.find('"', 2);
        if (open == std::string::npos) continue;
        const size_t close = line.find('"', open + 1);
        if (close == std::string::npos) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        // The copy ends at the line's end even if the line holds a zero byte.
        const std::string numbers = line.substr(close + 1);
        // The scan fills values from the left and stops at the first that does not parse: after a
        // line with 1 2 3, a line with only 5 gives 5 2 3. It runs before the type and bone are
        // checked, so even a line that is then ignored changes what later lines inherit.
        std::sscanf(numbers.c_str(), "%f %f %f", &x, &y, &z);

        const SkVec3 value(x, y, z);
        switch (line[0]) {
            case 'R':
            case 'r':
                setRotation(name, value);
                break;
            case 'T':
            case 't':
                setTranslation(name, value);
                break;
            case 'S':
            case 's':
                setScale(name, value);
                break;
            default:
                break;
        }
    }
}
