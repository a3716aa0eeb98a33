#pragma once
// The blocks exchanged with the gateway server through its shared memory.
// The library and any server (the test fake too) read and write them with
// this code. All numbers little-endian; the u32 fields sit at odd offsets.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dorlink {

// Block markers.
inline constexpr uint16_t kMarkerData = 0xDDDD;
inline constexpr uint16_t kMarkerNotification = 0xCCCC;
inline constexpr uint16_t kMarkerError = 0xEEEE;
// Flag: more blocks of this message follow.
inline constexpr uint32_t kBlockMoreFollows = 2;

inline constexpr size_t kBlockHeaderSize = 18;
inline constexpr size_t kAreaSize = 131072;               // one direction of the client mapping
inline constexpr size_t kClientMappingSize = 2 * kAreaSize; // client area, then server area
inline constexpr size_t kMaxBlockPayload = kAreaSize - kBlockHeaderSize;  // 131054
inline constexpr size_t kHandshakePageSize = 4096;
// Channel number of every request on the service transport.
inline constexpr uint32_t kServiceChannel = 0xFFFFFFFFu;

// Suffixes of the shared objects; N = base name, M = client name.
inline constexpr const char* kMutexAccess = "_MUTEX_ACCESS";    // N
inline constexpr const char* kAccessStart = "_ACCESS_START";    // N
inline constexpr const char* kAccessServerData = "_SERVER_DATA"; // N
inline constexpr const char* kAccessEnd = "_ACCESS_END";        // N
inline constexpr const char* kClientData = "_CLIENT_DATA";      // M
inline constexpr const char* kClientDataReady = "_CLIENT_DATA_READY";
inline constexpr const char* kServerData = "_SERVER_DATA";
inline constexpr const char* kServerDataReady = "_SERVER_DATA_READY";
inline constexpr const char* kCloseServer = "_CLOSE_SERVER";
inline constexpr const char* kCloseClient = "_CLOSE_CLIENT";

struct BlockHeader {
    uint16_t marker = kMarkerData;
    uint32_t flags = 0;
    uint32_t functionId = 0;
    uint32_t channel = 0;
    uint32_t length = 0;
};

namespace detail {
inline uint32_t readU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void writeU32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
}  // namespace detail

inline void writeBlockHeader(void* out, const BlockHeader& h) {
    auto* p = static_cast<uint8_t*>(out);
    p[0] = static_cast<uint8_t>(h.marker);
    p[1] = static_cast<uint8_t>(h.marker >> 8);
    detail::writeU32(p + 2, h.flags);
    detail::writeU32(p + 6, h.functionId);
    detail::writeU32(p + 10, h.channel);
    detail::writeU32(p + 14, h.length);
}

inline BlockHeader readBlockHeader(const void* in) {
    const auto* p = static_cast<const uint8_t*>(in);
    BlockHeader h;
    h.marker = static_cast<uint16_t>(p[0] | p[1] << 8);
    h.flags = detail::readU32(p + 2);
    h.functionId = detail::readU32(p + 6);
    h.channel = detail::readU32(p + 10);
    h.length = detail::readU32(p + 14);
    return h;
}

// A block the receiver may take: a known marker, and for data a payload that
// fits the area (notification and error blocks carry a value in the length
// field and no payload). Anything else is a protocol error of the server.
inline bool blockHeaderValid(const BlockHeader& h) {
    if ((h.flags & ~kBlockMoreFollows) != 0) return false;
    if (h.marker == kMarkerData) return h.length <= kMaxBlockPayload;
    return h.marker == kMarkerNotification || h.marker == kMarkerError;
}

// Gathers the blocks of one message. Refuses (and stays refused) a block that
// is not valid, or a message that would pass maxTotal bytes.
class MessageAssembler {
public:
    explicit MessageAssembler(size_t maxTotal) : maxTotal_(maxTotal) {}
    ~MessageAssembler() { delete[] data_; }
    MessageAssembler(const MessageAssembler&) = delete;
    MessageAssembler& operator=(const MessageAssembler&) = delete;

    enum class Step { More, Done, Refused };
    // Takes one block (header and the area's payload bytes, at least
    // header.length of them).
    Step add(const BlockHeader& header, const uint8_t* payload);

    const BlockHeader& last() const { return last_; }
    size_t size() const { return size_; }
    // Hands the gathered bytes over (null when empty); the caller delete[]s it.
    uint8_t* release() {
        uint8_t* d = data_;
        data_ = nullptr;
        size_ = capacity_ = 0;
        return d;
    }

private:
    size_t maxTotal_;
    BlockHeader last_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    bool refused_ = false;
};

inline MessageAssembler::Step MessageAssembler::add(const BlockHeader& header, const uint8_t* payload) {
    if (refused_ || !blockHeaderValid(header) ||
        (header.marker == kMarkerData && header.length > maxTotal_ - std::min(size_, maxTotal_))) {
        refused_ = true;
        return Step::Refused;
    }
    last_ = header;
    if (header.marker == kMarkerData && header.length > 0) {
        if (size_ + header.length > capacity_) {
            size_t grown = std::max(size_ + header.length, capacity_ * 2);
            if (grown > maxTotal_) grown = maxTotal_;
            auto* bigger = new uint8_t[grown];
            if (size_) std::memcpy(bigger, data_, size_);
            delete[] data_;
            data_ = bigger;
            capacity_ = grown;
        }
        std::memcpy(data_ + size_, payload, header.length);
        size_ += header.length;
    }
    return (header.flags & kBlockMoreFollows) ? Step::More : Step::Done;
}

}  // namespace dorlink
