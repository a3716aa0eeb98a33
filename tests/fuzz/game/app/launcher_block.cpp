// The launcher's shared block over arbitrary mapping bytes: strings and the
// message array are read only inside the mapping, whatever the header says.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/app/LauncherBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // A buffer of exactly the input's size, so that a read past the end is
    // a report; the lock word is the launcher's and starts free.
    std::vector<uint8_t> block(data, data + size);
    if (size >= 4) std::memset(block.data(), 0, 4);
    LauncherBlockView view(block.data(), block.size());
    size_t total = 0;
    for (const char* text : {view.configString(), view.localFolder(), view.downloadSites()}) {
        if (text != nullptr) total += std::strlen(text);
    }
    std::vector<LauncherMessage> taken;
    if (view.valid() && !view.takeMessages(taken)) __builtin_trap();
    if (taken.size() * sizeof(LauncherMessage) > size) __builtin_trap();
    if (view.valid() && view.takeMessages(taken) && !taken.empty()) __builtin_trap();  // the count was cleared
    (void)total;
    return 0;
}
