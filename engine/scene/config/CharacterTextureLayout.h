#pragma once
// The two texture layouts of the character atlas renderers: where each skin
// slot's image goes inside the shared atlas textures (rectangles in
// fractions of the atlas) and the atlas sizes in pixels. Process-wide; the
// engine configuration fills them from "engine.xml", the atlas renderers of
// the character library read them.
#include <array>
#include <cstdint>

namespace vexel::engine {

struct LayoutRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

class CharacterTextureLayout {
public:
    // count entries (ids 0..count-1) and four sizes: width and height of
    // atlas texture 0, then of atlas texture 1.
    explicit CharacterTextureLayout(int32_t count);

    // Ids outside the layout are ignored.
    void setLayoutRect(int32_t id, float x, float y, float w, float h);
    void setLayoutSize(int32_t width0, int32_t height0, int32_t width1, int32_t height1);
    // A zero rectangle for ids outside the layout.
    LayoutRect getLayoutRect(int32_t id) const;
    int32_t getCount() const { return count_; }
    // index 0..3: width0, height0, width1, height1.
    int32_t getSize(int32_t index) const { return index >= 0 && index < 4 ? sizes_[index] : 0; }

    // Back to the built-in values.
    void reset();

private:
    int32_t count_;
    std::array<LayoutRect, 24> rects_{};
    std::array<int32_t, 4> sizes_{};
};

// The 24-entry layout of the player renderer with separate effect texture
// ("config_character_texture_layout").
CharacterTextureLayout& characterTextureLayout();
// The 12-entry layout of the two-texture player renderer
// ("config_character_tw_texture_layout").
CharacterTextureLayout& characterTwTextureLayout();

}  // namespace vexel::engine
