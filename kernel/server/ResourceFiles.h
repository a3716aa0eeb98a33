#pragma once
// What resources need of the file tree. The kernel comes before the file
// tree in build order, so it reaches streams only through this interface,
// which the file tree installs at load time. Without one no stream opens.
// Main thread only.
#include <cstdint>

namespace vexel::kernel {

class FileStream;  // the file tree's whole-file stream

class ResourceFiles {
public:
    virtual ~ResourceFiles() = default;

    // l3Kernel_OpenStream: script open flags (1 read ... 16 text), the
    // background byte and the filling job's priority. Null on failure.
    virtual FileStream* openStream(const char* path, uint32_t scriptFlags, bool background, int32_t priority) = 0;
    // l3Kernel_CloseStream: destroys the stream through its file system.
    virtual void closeStream(FileStream* stream) = 0;
    // Has the stream's file system complete it; true when it is loaded.
    virtual bool isStreamComplete(FileStream* stream) = 0;
    // The file name, the directory in the file system that holds the file,
    // and the virtual directory (with its trailing "/").
    virtual const char* streamName(FileStream* stream) = 0;
    virtual const char* streamRealDir(FileStream* stream) = 0;
    virtual const char* streamVirtualDir(FileStream* stream) = 0;
};

// Installs (null removes) the interface; the installer keeps ownership.
void setResourceFiles(ResourceFiles* files);
ResourceFiles* getResourceFiles();

}  // namespace vexel::kernel
