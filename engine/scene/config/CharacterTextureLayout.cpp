/*
 * Holds the rectangles and sizes of two shared atlas layouts, one with 24 entries and one with 12.
 * Construction fills in the built-in values through reset(), and the setters then overwrite single
 * entries or all four sizes.
 */
#include "engine/scene/config/CharacterTextureLayout.h"

namespace vexel::engine {

namespace {

// Built-in entries 0..13; entries 14..21 are the strips of the effect
// texture, 22 and 23 are empty.
constexpr LayoutRect kBuiltIn[14] = {
    {0.0f, 0.0f, 0.1f, 0.1f},     {0.25f, 0.5f, 0.25f, 0.25f},  {0.5f, 0.5f, 0.25f, 0.25f},
    {0.75f, 0.5f, 0.25f, 0.25f},  {0.0f, 0.75f, 0.25f, 0.25f},  {0.25f, 0.75f, 0.25f, 0.25f},
    {0.5f, 0.75f, 0.25f, 0.25f},  {0.75f, 0.75f, 0.25f, 0.25f}, {0.5f, 0.0f, 0.5f, 0.5f},
    {0.0f, 0.5f, 0.25f, 0.25f},   {0.0f, 0.0f, 0.0f, 0.0f},     {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.75f, 0.25f, 0.25f},  {0.25f, 0.75f, 0.25f, 0.25f},
};

}  // namespace

// The upper limit of 24 is the size of rects_, so an id that passes the check against count_ also
// stays inside the array.
CharacterTextureLayout::CharacterTextureLayout(int32_t count) : count_(count < 0 ? 0 : (count > 24 ? 24 : count)) {
    reset();
}

void CharacterTextureLayout::reset() {
    rects_ = {};
    for (int32_t i = 0; i < count_ && i < 14; ++i) rects_[i] = kBuiltIn[i];
    // Eight full-height strips side by side, each an eighth wide: k = 3 sets id 17 at x = 0.375.
    // With 12 entries the loop does not run.
    for (int32_t k = 0; k < 8 && 14 + k < count_; ++k) rects_[14 + k] = {0.125f * k, 0.0f, 0.125f, 1.0f};
    if (count_ == 24) sizes_ = {512, 512, 1024, 128};
    else sizes_ = {1024, 1024, 1024, 1024};
}

void CharacterTextureLayout::setLayoutRect(int32_t id, float x, float y, float w, float h) {
    if (id < 0 || id >= count_) return;
    rects_[id] = {x, y, w, h};
}

void CharacterTextureLayout::setLayoutSize(int32_t width0, int32_t height0, int32_t width1, int32_t height1) {
    sizes_ = {width0, height0, width1, height1};
}

LayoutRect CharacterTextureLayout::getLayoutRect(int32_t id) const {
    if (id < 0 || id >= count_) return {};
    return rects_[id];
}

CharacterTextureLayout& characterTextureLayout() {
    // Built on the first call, then shared by all callers.
    static CharacterTextureLayout layout(24);
    return layout;
}

CharacterTextureLayout& characterTwTextureLayout() {
    static CharacterTextureLayout layout(12);
    return layout;
}

}  // namespace vexel::engine
