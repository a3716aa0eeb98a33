#include "basic/MediaClasses.h"

#include "basic/audio/AudioManager.h"
#include "basic/image/ImageCodec.h"

namespace vexel::basic {

// Hands start-up registration first to the image side, then to the audio side.
void RegisterMediaClasses() {
    RegisterImageClasses();
    vexel::engine::RegisterAudioClasses();
}

}  // namespace vexel::basic
