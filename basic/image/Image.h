#pragma once
// l3Image: a BaseImage that is a file-backed kernel resource. Reading the
// resource decodes its file through the codec its extension names (the
// probing codec for unknown extensions); WriteToFile encodes it into a file
// of the virtual file system. Made by the factory as class "l3Image".
//
// All decoding and encoding of every image, whatever the thread, runs under
// one process-wide lock (ImageCodecLock): images decode on the
// stream-loading thread while the main thread may decode or encode others.
#include <cstdint>

#include "basic/image/BaseImage.h"
#include "basic/image/ImageCodec.h"
#include "kernel/runtime/Lock.h"
#include "kernel/server/Resource.h"

namespace vexel::kernel {
class l3File;
}

namespace vexel::basic {

// The lock every codec call runs under.
kernel::LockCS& ImageCodecLock();

// Decodes source with a codec of the kind into image (emptied first). path
// only names the image in the failure line; null for a plain image.
bool DecodeImage(BaseImage& image, IRWops* source, int32_t kind, const char* path = nullptr);

class l3Image : public kernel::l3Resource, public BaseImage {
public:
    l3Image() = default;
    ~l3Image() override = default;

    using BaseImage::Init;
    // Decodes from a readable stream with the codec of a kind.
    bool Init(IRWops* source, int32_t kind);

    bool canLoadInBackground() override { return true; }
    bool read() override { return loadFromSource(); }
    // Closes the stream and does nothing else.
    bool finish() override { return closeStream(); }

    // The read step: decodes the stream's bytes. False, with a log line and
    // an empty image, when there is no stream or the file does not decode;
    // the resource loader then marks the resource failed.
    bool loadFromSource();
    // Encodes into an open file, by the extension of the file's path.
    virtual bool WriteToFile(kernel::l3File* file);

    static int32_t GetTypeFromFileName(const char* path) { return basic::GetTypeFromFileName(path); }

    // The read-only script attributes "width" and "height".
    int32_t getWidthAttribute() const { return GetWidth(); }
    int32_t getHeightAttribute() const { return GetHeight(); }

    static const char* scriptClassName() { return "l3Image"; }
};

}  // namespace vexel::basic
