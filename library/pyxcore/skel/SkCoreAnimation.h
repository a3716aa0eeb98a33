#pragma once
// Shared animation data: one track of time-ordered keyframes per animated
// bone, sampled into a relative translation and rotation. Times are seconds
// from the start of the animation.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "library/pyxcore/skel/SkMath.h"
#include "library/pyxcore/skel/SkRefCounted.h"

class SkAnimationCallback;

class SkCoreKeyframe {
public:
    SkCoreKeyframe() = default;
    SkCoreKeyframe(float time, const SkVec3& translation, const SkQuat& rotation)
        : time_(time), translation_(translation), rotation_(rotation) {}
    virtual ~SkCoreKeyframe() = default;

    float getTime() const { return time_; }
    void setTime(float time) { time_ = time; }
    const SkVec3& getTranslation() const { return translation_; }
    void setTranslation(const SkVec3& t) { translation_ = t; }
    const SkQuat& getRotation() const { return rotation_; }
    void setRotation(const SkQuat& r) { rotation_ = r; }

private:
    float time_ = 0.0f;
    SkVec3 translation_;
    SkQuat rotation_;
};

class SkCoreTrack {
public:
    SkCoreTrack() = default;
    virtual ~SkCoreTrack() = default;
    SkCoreTrack(const SkCoreTrack&) = delete;
    SkCoreTrack& operator=(const SkCoreTrack&) = delete;

    int32_t getTrackBone() const { return coreBoneId_; }
    // A negative id raises error 2 and keeps the old one.
    bool setTrackBone(int32_t id);

    int32_t keyframeCount() const { return static_cast<int32_t>(keyframes_.size()); }
    // Keyframe by index; the index is not checked.
    SkCoreKeyframe* keyframe(int32_t index) const { return keyframes_[index].get(); }
    const std::vector<std::unique_ptr<SkCoreKeyframe>>& keyframeList() const { return keyframes_; }
    // Keeps the list ascending by time; equal times keep their order of
    // addition. False with error 2 for null.
    bool addKeyframe(std::unique_ptr<SkCoreKeyframe> keyframe);
    // Index of the keyframe that ends the interval holding the time: never
    // the first of two or more, the last one from the last key time on.
    // -1 for an empty track.
    int32_t findUpperKeyframe(float time) const;
    // Samples the track, extrapolating linearly (and spherically) outside
    // the key times. An empty track has nothing to give: false, outputs
    // untouched.
    bool getState(float time, SkVec3& translation, SkQuat& rotation) const;
    void scale(float factor);
    // Deletes every keyframe and forgets the bone.
    void destroy();

private:
    int32_t coreBoneId_ = -1;
    std::vector<std::unique_ptr<SkCoreKeyframe>> keyframes_;
};

class SkCoreAnimation : public RefCounted {
public:
    struct CallbackEntry {
        SkAnimationCallback* callback;  // not owned
        float minInterval;              // seconds
    };

    SkCoreAnimation() = default;
    ~SkCoreAnimation() override = default;

    float getDuration() const { return duration_; }
    void setDuration(float seconds) { duration_ = seconds; }
    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    const std::string& getFilename() const { return filename_; }
    void setFilename(const std::string& filename) { filename_ = filename; }
    void* getUserData() const { return userData_; }
    void setUserData(void* data) { userData_ = data; }

    const std::list<std::unique_ptr<SkCoreTrack>>& trackList() const { return tracks_; }
    int32_t trackCount() const { return static_cast<int32_t>(tracks_.size()); }
    // Takes the track; false with error 2 for null.
    bool addTrack(std::unique_ptr<SkCoreTrack> track);
    // The first track of the bone, or null.
    SkCoreTrack* track(int32_t coreBoneId) const;
    int32_t totalKeyframeCount() const;
    void scale(float factor);

    const std::vector<CallbackEntry>& callbackList() const { return callbacks_; }
    void addCallback(SkAnimationCallback* callback, float minInterval);
    // Removes the first record of that callback, if any.
    void dropCallback(SkAnimationCallback* callback);

private:
    std::vector<CallbackEntry> callbacks_;
    float duration_ = 0.0f;
    std::list<std::unique_ptr<SkCoreTrack>> tracks_;
    std::string name_;
    std::string filename_;
    void* userData_ = nullptr;  // owned by the caller
};
