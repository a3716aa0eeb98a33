/*
 * Stores keyframes in time order per bone and samples them by interpolation, and groups tracks
 * with the callbacks registered on an animation. Adding a keyframe inserts it at its sorted place;
 * getState depends on that order, as it searches for the enclosing pair by bisection and blends
 * the two. Tracks own their keyframes and animations own their tracks, while callbacks are only
 * pointed to.
 */
#include "library/pyxcore/skel/SkCoreAnimation.h"

#include "library/pyxcore/skel/SkError.h"

bool SkCoreTrack::setTrackBone(int32_t id) {
    if (id < 0) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    coreBoneId_ = id;
    return true;
}

bool SkCoreTrack::addKeyframe(std::unique_ptr<SkCoreKeyframe> keyframe) {
    if (!keyframe) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    keyframes_.push_back(std::move(keyframe));
    // Moves the new key back one place at a time: adding time 2 to 0, 1, 3 takes one swap. The
    // strict comparison stops behind an equal time. Only the owning pointers move, so keyframe
    // addresses stay valid.
    for (size_t i = keyframes_.size() - 1; i > 0 && keyframes_[i]->getTime() < keyframes_[i - 1]->getTime(); --i)
        std::swap(keyframes_[i], keyframes_[i - 1]);
    return true;
}

// Bisection needs ascending times, and setTime on a stored keyframe does not re-sort. For keys at
// 0, 1, 2, time 1.5 gives 2, while -1 gives 1 and 5 gives 2, so times outside the range use the
// nearest end pair.
int32_t SkCoreTrack::findUpperKeyframe(float time) const {
    if (keyframes_.empty()) return -1;
    int32_t lower = 0;
    int32_t upper = static_cast<int32_t>(keyframes_.size()) - 1;
    while (lower < upper - 1) {
        const int32_t middle = (lower + upper) / 2;
        if (time >= keyframes_[middle]->getTime())
            lower = middle;
        else
            upper = middle;
    }
    return upper;
}

bool SkCoreTrack::getState(float time, SkVec3& translation, SkQuat& rotation) const {
    const int32_t upper = findUpperKeyframe(time);
    if (upper < 0) return false;
    const SkCoreKeyframe& after = *keyframes_[upper];
    // Index 0 comes back only for a track with a single key, which gives a constant pose; with
    // more keys, upper - 1 is valid.
    if (upper == 0) {
        translation = after.getTranslation();
        rotation = after.getRotation();
        return true;
    }
    const SkCoreKeyframe& before = *keyframes_[upper - 1];
    // Not clamped: with keys at 1 and 3, time 2.5 gives 0.75 and time 4 gives 1.5, which extends
    // the motion past the last key.
    const float factor = (time - before.getTime()) / (after.getTime() - before.getTime());
    translation = before.getTranslation();
    translation.blend(factor, after.getTranslation());
    rotation = before.getRotation();
    rotation.blend(factor, after.getRotation());
    return true;
}

void SkCoreTrack::scale(float factor) {
    // Only translations change with size; rotations and key times stay as they are.
    for (auto& key : keyframes_) key->setTranslation(key->getTranslation() * factor);
}

void SkCoreTrack::destroy() {
    keyframes_.clear();
    coreBoneId_ = -1;
}

bool SkCoreAnimation::addTrack(std::unique_ptr<SkCoreTrack> track) {
    if (!track) {
        SK_ERROR(SkLastError::ERR_BAD_HANDLE);
        return false;
    }
    // A second track for the same bone is accepted, but track() returns the one added first.
    tracks_.push_back(std::move(track));
    return true;
}

SkCoreTrack* SkCoreAnimation::track(int32_t coreBoneId) const {
    for (const auto& t : tracks_) {
        if (t->getTrackBone() == coreBoneId) return t.get();
    }
    return nullptr;
}

int32_t SkCoreAnimation::totalKeyframeCount() const {
    int32_t total = 0;
    for (const auto& t : tracks_) total += t->keyframeCount();
    return total;
}

void SkCoreAnimation::scale(float factor) {
    for (auto& t : tracks_) t->scale(factor);
}

void SkCoreAnimation::addCallback(SkAnimationCallback* callback, float minInterval) {
    // Repeated registration adds another entry, and each needs its own dropCallback. The callback
    // object must outlive its entries.
    callbacks_.push_back(CallbackEntry{callback, minInterval});
}

void SkCoreAnimation::dropCallback(SkAnimationCallback* callback) {
    for (auto it = callbacks_.begin(); it != callbacks_.end(); ++it) {
        if (it->callback == callback) {
            // Erasing invalidates the iterator, hence the immediate return, and it also
            // invalidates iterators a caller holds into callbackList().
            callbacks_.erase(it);
            return;
        }
    }
}
