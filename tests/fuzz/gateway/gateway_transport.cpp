// Blocks from the gateway server's shared memory are outside input: the
// header checks and the gathering of a message's blocks. The input is read
// as a run of server areas: each an 18-byte header and the bytes after it.
#include "gateway/transport/BlockProtocol.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // A small cap, so that a run of "more follows" blocks reaches it.
    dorlink::MessageAssembler message(300000);
    std::vector<uint8_t> area(dorlink::kAreaSize, 0);
    size_t at = 0;
    while (at + dorlink::kBlockHeaderSize <= size) {
        // The area holds whatever the server wrote; the rest stays as before.
        size_t take = std::min(size - at, dorlink::kAreaSize);
        std::memcpy(area.data(), data + at, take);
        at += take < 64 ? take : 64;
        dorlink::BlockHeader header = dorlink::readBlockHeader(area.data());
        auto step = message.add(header, area.data() + dorlink::kBlockHeaderSize);
        if (step == dorlink::MessageAssembler::Step::Refused) break;
        if (step == dorlink::MessageAssembler::Step::Done) {
            delete[] message.release();
        }
    }
    return 0;
}
