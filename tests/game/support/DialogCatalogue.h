#pragma once
// The catalogue of the game's dialogs: each opens by its layout name (the
// file name without ".xml") on a headless frame over the sample game's
// download site mounted as "/data", and is saved as a PNG. ferro-dev's
// game-dialog and the game tests share it; every screen adds its dialogs here.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexel::engine {
class CDlgBase;
}

namespace ferro::game_support {

// The layout names the catalogue knows, in catalogue order.
std::vector<std::string> catalogueNames();

// Opens the dialog of a layout name shown; null for a name the catalogue
// does not know or a dialog that could not be made. Needs the GUI set up.
vexel::engine::CDlgBase* openCatalogueDialog(const std::string& name);

// What a headless frame of one dialog gave.
struct DialogPicture {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // top row first
};

// The colour the picture has at (x, y).
inline std::array<int, 3> colourAt(const DialogPicture& picture, int32_t x, int32_t y) {
    const uint8_t* p = &picture.rgba[(size_t(y) * size_t(picture.width) + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
}

// Makes a headless screen of width x height over the site folder (the
// GUI from its style file), opens the dialog, lets `inspect` (when given)
// look at it, draws one frame and writes it to pngPath (a host path; none
// when empty). False with the reason in *error. `release` (when given) runs
// once the dialogs are gone and before the view ends: what `inspect` made
// on this view (characters and their models) goes there.
bool drawCatalogueDialog(const std::string& siteFolder, const std::string& name, const std::string& pngPath,
                         DialogPicture* picture, std::string* error, int32_t width = 800, int32_t height = 600,
                         void (*inspect)(vexel::engine::CDlgBase* dialog, void* user) = nullptr,
                         void* user = nullptr, void (*release)(void* user) = nullptr);

}  // namespace ferro::game_support
