#pragma once
// Key-frame drawables: vertex animation without a skeleton. Every key holds
// the positions (and normals) of every drawing group; key 0 also holds the
// coordinates and indices, which all keys share. A node blends two
// neighbouring keys; this resource only holds them.
//
// Sources: a KeyframeModel (built indexed with 16-bit indices, always), the
// older optimised form ("FILE"/"EXT0": the model stream plus one block list
// per key) and version 1 (reduced keys, per-key intervals). After reading
// any optimised form the version tag is "FILE", so isOptimised is false.
//
// Files come from the download server: every key index and count is checked
// against the key list, an animation whose frames-per-key or frames-per-
// second is zero is refused (logged) while the others load, and a group
// whose distinct corners do not fit 16-bit indices refuses the whole load.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/ModelFiles.h"

namespace vexel::engine {

struct AnimationInfo {
    std::string name;
    uint32_t firstKey = 0;
    uint32_t keyCount = 0;
    float duration = 0.0f;  // seconds
};

class CoreDrawableKeyframe : public CoreDrawable {
public:
    using CoreDrawable::load;

    // "FILE" as stored (bytes 46 49 4C 45).
    static constexpr uint32_t kVersionFile = 0x454C4946u;
    // Largest distance (share of the key's largest box extent) and smallest
    // normal dot product at which a key counts as interpolated.
    static constexpr float kPositionTolerance = 0.03f;
    static constexpr float kNormalTolerance = 0.95f;

    CoreDrawableKeyframe();
    ~CoreDrawableKeyframe() override;

    bool read() override;
    bool finish() override;
    // Builds the keys from a KeyframeModel; false (logged) for any other
    // model, a model without skin references or a group too large for
    // 16-bit indices.
    bool load(const SimpleModel& model) override;
    // Reads any key-frame source from memory (also what the inherited
    // loadFromFile hands on); false (logged, nothing kept) when malformed.
    bool loadFromMemory(const char* data, uint32_t size) override;
    // Version 1 with key reduction. False for a null file or a short write.
    bool writeOptimised(kernel::l3File* file) override;

    const AnimationInfo* findAnimation(const std::string& name) const;
    // The groups of key k; null out of range.
    const std::vector<std::shared_ptr<RenderDatas>>* getKey(uint32_t k) const;
    float getKeyInterval(uint32_t k) const { return k < keyIntervals.size() ? keyIntervals[k] : 0.0f; }
    // Fills target from key 0's group g: indexed triangle list, positions,
    // normals, unit 0 and indices. False for a group out of range.
    bool copyKeyGroupTo(int32_t g, RenderDatas& target) const;

    std::unique_ptr<KeyframeModel> model;
    std::map<std::string, AnimationRange> ranges;
    // Per key, its groups. A key that repeats the one before it (an empty
    // frame of a model stream) shares that key's groups.
    std::vector<std::vector<std::shared_ptr<RenderDatas>>> keys;
    std::map<std::string, AnimationInfo> animations;
    std::vector<float> keyIntervals;

    static const char* scriptClassName() { return "CoreDrawableKeyframe"; }

    // What a parse produced (thread-safe to build).
    struct KeyParsed {
        uint32_t versionTag = 0;
        math::vec3 centre{0.0f, 0.0f, 0.0f};
        math::vec3 size{0.0f, 0.0f, 0.0f};
        std::vector<SkinRef> skinRefs;
        std::vector<std::vector<GroupArrays>> keys;
        // Non-zero for a key that is the key before it again; its own entry
        // in `keys` stays empty. Empty when no key repeats.
        std::vector<uint8_t> repeatsPrevious;
        std::map<std::string, AnimationInfo> animations;
        std::vector<float> keyIntervals;
        std::unique_ptr<KeyframeModel> model;
        std::map<std::string, AnimationRange> ranges;
        bool ext0 = false;  // the older tag, logged when applied
    };

private:
    void apply(KeyParsed& parsed);
    std::unique_ptr<KeyParsed> keyPending_;
};

// Parses a key-frame source (a KeyframeModel stream or either optimised
// form). False with the reason in *error. Animations refused for a zero
// divisor or a key range outside the key list are named in *warnings.
bool parseKeyframeFile(const char* data, uint32_t size, CoreDrawableKeyframe::KeyParsed& out, std::string* error,
                       std::vector<std::string>* warnings);
// Builds the keys of a KeyframeModel; false when a group does not fit
// 16-bit indices or the model has no skin references.
bool buildKeyframeKeys(const KeyframeModel& model, CoreDrawableKeyframe::KeyParsed& out, std::string* error,
                       std::vector<std::string>* warnings);

// The keys version 1 keeps of a range: the first, then each farthest key
// the ones between interpolate to, up to the range's own last key.
std::vector<uint32_t> reduceKeys(const CoreDrawableKeyframe& drawable, const AnimationRange& range);

// A second drawable kind under its own class name: loads as a CoreDrawable;
// loading from an open file does nothing.
class CoreNKeyAni : public CoreDrawable {
public:
    bool loadFromFile(kernel::l3File*) override { return true; }
    using CoreDrawable::loadFromMemory;
    static const char* scriptClassName() { return "CoreNKeyAni"; }
};

// Registers "CoreDrawableKeyframe" and "CoreNKeyAni" with the object
// factory (their engine class rows are filled with the scene library's).
void registerKeyframeDrawableClasses();

}  // namespace vexel::engine
