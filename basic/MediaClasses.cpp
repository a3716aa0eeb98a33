#include "basic/MediaClasses.h"

#include "basic/image/ImageCodec.h"

namespace vexel::basic {

void RegisterMediaClasses() {
    RegisterImageClasses();
    // The audio device's record ("AudioDevice_al") follows here.
}

}  // namespace vexel::basic
