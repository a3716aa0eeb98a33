#pragma once
// How the render layer reads an image resource of the image library, which
// builds above it: that library installs the reader at start-up. Until it
// does, the layer cannot take images (SetCursorImage fails).
#include <cstdint>

namespace vexel::kernel {
class l3Resource;
}
namespace vexel::basic {
class l3Image;
}

namespace vexel::glrender {

struct ImageResourceView {
    kernel::l3Resource* resource = nullptr;  // the image as a loadable resource
    const void* pixels = nullptr;             // null until decoded
    int32_t width = 0, height = 0, format = -1;
};

// Fills the view of the image as it is now; false for no image.
using ImageResourceReader = bool (*)(basic::l3Image* image, ImageResourceView& out);
void SetImageResourceReader(ImageResourceReader reader);
ImageResourceReader GetImageResourceReader();

}  // namespace vexel::glrender
