// Image files from outside (game data, downloads): the first byte picks the
// codec kind (0 JPEG, 1 PNG, 2 BMP, 3 GIF, 4 TIFF, 5 probing, 6 DDS; taken
// modulo 7), the rest is the file. The image is decoded through the kernel's
// factory as the engine does.
#include <cstdint>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/Image.h"
#include "kernel/server/KernelApi.h"
#include "platform/DebugOutput.h"
#include "tests/fuzz/FuzzQuiet.h"
#include "vfs/RWops.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzzing::quietLogs();
        vexel::kernel::l3Kernel_GetServer();
        vexel::basic::RegisterMediaClasses();
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    std::vector<uint8_t> file(data + 1, data + size);
    vexel::kernel::IRWopsMem source(file.data(), file.size());
    vexel::basic::BaseImage image;
    vexel::basic::DecodeImage(image, &source, data[0] % 7);
    return 0;
}
