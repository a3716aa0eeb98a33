#pragma once
// What the character resources read from their opened file: the stream's
// loaded bytes and the file's name as the file tree gives it (for
// messages). Loader-thread safe: they touch only the resource.
#include <cstdint>
#include <string>

#include "kernel/runtime/Log.h"
#include "kernel/server/Resource.h"
#include "vfs/FileStream.h"

namespace vexel::engine {

// The loaded bytes of a resource's stream, or {null, 0} while there is no
// stream or it is not loaded.
struct StreamBytes {
    const char* data = nullptr;
    uint32_t size = 0;
};
inline StreamBytes streamBytes(kernel::l3Resource& resource) {
    kernel::FileStream* stream = resource.getStream();
    if (stream == nullptr || stream->getState() != kernel::FileStream::kLoaded) return {};
    return {stream->GetBuffer(), stream->GetSize()};
}

// After opening, the path is the stream's name and the base directory its
// virtual folder.
inline std::string virtualPath(const kernel::l3Resource& resource) {
    const char* path = resource.getPath();
    return path[0] == '/' ? std::string(path) : std::string(resource.getBaseDir()) + path;
}

// The read step of a resource whose file is parsed whole: the base read
// has the file tree fill the stream (its state decides), then
// parse(data, size, &error) runs; a refusal is logged at Error level with
// the reason it gives. False without loaded bytes or when refused.
template <class Parse>
bool readWholeFile(kernel::l3Resource& resource, Parse&& parse) {
    resource.kernel::l3Resource::read();
    const StreamBytes bytes = streamBytes(resource);
    if (bytes.data == nullptr) return false;
    std::string error;
    if (!parse(bytes.data, bytes.size, &error)) {
        kernel::logError("%s", error.c_str());
        return false;
    }
    return true;
}

}  // namespace vexel::engine
