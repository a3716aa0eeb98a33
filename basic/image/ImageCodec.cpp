/*
 * Carries pixels between codecs and their callers, and picks the codec for a piece of data. A
 * codec's Decode builds a DecodeOutput, which takes its bytes straight from a PixelSink or buffers
 * them until Commit writes them out. The sink keeps position_ <= filled_ <= length_, and its
 * bounds checks rest on that order. Kinds come from file extensions, become class names and then
 * kernel objects; IAnyCodec instead tries codecs on the data and holds the chosen one in delegate_
 * from a successful Begin call to the matching End call.
 */
#include "basic/image/ImageCodec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <strings.h>

#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::basic {

using kernel::logInfo;

// --- PixelSink, DecodeOutput ------------------------------------------------------

uint8_t* PixelSink::Take(size_t count) {
    // Written as a subtraction because position_ + count could wrap; position_ never exceeds
    // length_, so the difference cannot. With length 100 and position 90, a request for 20 fails
    // against the 10 left.
    if (count > length_ - position_) return nullptr;
    uint8_t* p = start_ + position_;
    position_ += count;
    // The maximum keeps the count from shrinking when bytes are taken again after a seek back.
    filled_ = std::max(filled_, position_);
    return p;
}

int64_t PixelSink::Seek(int64_t offset, int32_t origin) {
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = static_cast<int64_t>(position_); break;
        case 2: base = static_cast<int64_t>(length_); break;
        default: return -1;
    }
    // Never past the bytes written: everything before the position is then
    // always written, which is what Filled promises.
    int64_t target;
    // With length 100 and 40 bytes filled, Seek(0, 2) aims at 100 and is refused, while Seek(-60,
    // 2) lands on 40 and succeeds. A refused seek leaves the position and the end flag as they
    // were.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > static_cast<int64_t>(filled_))
        return -1;
    position_ = static_cast<size_t>(target);
    eof_ = false;
    return target;
}

size_t PixelSink::transfer(size_t itemSize, size_t itemCount, size_t end) {
    if (itemSize == 0) return 0;
    const size_t left = end - position_;
    // Dividing avoids the overflow that itemSize * itemCount could cause. With 10 bytes left,
    // three items of 4 are cut to two and the end flag is set; the odd 2 bytes stay unused. A
    // request that fits exactly does not set the flag.
    if (itemCount > left / itemSize) {
        eof_ = true;
        itemCount = left / itemSize;
    }
    return itemCount;
}

size_t PixelSink::Read(void* buffer, size_t itemSize, size_t itemCount) {
    if (!buffer) return 0;
    // Bounded by filled_, not length_, so a read cannot return bytes of the block that nobody has
    // written yet.
    const size_t count = transfer(itemSize, itemCount, filled_);
    if (count) std::memcpy(buffer, start_ + position_, itemSize * count);
    position_ += itemSize * count;
    return count;
}

size_t PixelSink::Write(const void* data, size_t itemSize, size_t itemCount) {
    if (!data) return 0;
    // Data beyond the block is dropped, and the smaller return value is how the caller learns of
    // it.
    const size_t count = transfer(itemSize, itemCount, length_);
    if (count) std::memcpy(start_ + position_, data, itemSize * count);
    position_ += itemSize * count;
    filled_ = std::max(filled_, position_);
    return count;
}

int32_t PixelSink::GetChar() {
    uint8_t c = 0;
    // A byte comes back as 0 to 255, so -1 can only mean the end.
    return Read(&c, 1, 1) == 1 ? c : -1;
}

DecodeOutput::DecodeOutput(IRWops* destination, size_t bytes) : destination_(destination), size_(bytes) {
    if (PixelSink* sink = dynamic_cast<PixelSink*>(destination)) {
        data_ = sink->Take(bytes);
        // A null destination_ marks the sink case for Commit, where the bytes are already in
        // place.
        destination_ = nullptr;
        return;
    }
    // A request for 0 bytes still allocates one, so that a null data_ here means only that memory
    // ran out.
    own_.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    data_ = own_.get();
}

bool DecodeOutput::Commit() {
    if (!data_) return false;
    if (!destination_) return true;
    // Items of one byte make the returned count comparable with size_, so a short write is
    // reported as failure.
    return destination_->Write(data_, 1, size_) == size_;
}

// --- codec kinds --------------------------------------------------------------------

const char* GetCodecClassName(int32_t kind) {
    // Null for a value outside the enum is what lets DecodeImage and CreateImageCodec turn down a
    // bad kind before asking the kernel for an object.
    switch (kind) {
        case kCodecJpeg: return "IJpegCodec";
        case kCodecPng: return "IPNGCodec";
        case kCodecBmp: return "IBmpCodec";
        case kCodecGif: return "IGifCodec";
        case kCodecTiff: return "ITiffCodec";
        case kCodecAny: return "IAnyCodec";
        case kCodecDds: return "IDDSCodec";
        default: return nullptr;
    }
}

int32_t GetTypeFromExtension(const char* extension) {
    if (!extension) return kCodecAny;
    static const struct {
        const char* text;
        int32_t kind;
    } kTable[] = {{"jpg", kCodecJpeg}, {"jpeg", kCodecJpeg}, {"jpe", kCodecJpeg}, {"png", kCodecPng},
                  {"bmp", kCodecBmp},  {"gif", kCodecGif},   {"tif", kCodecTiff}, {"tiff", kCodecTiff},
                  {"dds", kCodecDds}};
    for (const auto& row : kTable)
        if (strcasecmp(extension, row.text) == 0) return row.kind;
    return kCodecAny;
}

int32_t GetTypeFromFileName(const char* path) {
    // Only the last dot counts: "a.b.PNG" is a PNG, while "dir.x/name" yields "x/name", which
    // matches no row.
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return dot ? GetTypeFromExtension(dot + 1) : kCodecAny;
}

IImageCodec* CreateImageCodec(int32_t kind) {
    const char* name = GetCodecClassName(kind);
    if (!name) return nullptr;
    kernel::l3Object* object = kernel::l3Kernel_CreateObject(name);
    IImageCodec* codec = dynamic_cast<IImageCodec*>(object);
    if (object && !codec) {
        // A foreign class under a codec's name: hand it back at once.
        object->retain();
        kernel::l3Kernel_ReleaseObject(object);
    }
    return codec;
}

// --- IAnyCodec -------------------------------------------------------------------

utils::AutoRef<IImageCodec> IAnyCodec::probe(IRWops* source) {
    static const int32_t kOrder[] = {kCodecJpeg, kCodecPng, kCodecBmp, kCodecGif};
    for (int32_t kind : kOrder) {
        utils::AutoRef<IImageCodec> codec(CreateImageCodec(kind));
        if (!codec) continue;
        // The seeks go to offset 0, so the image must start at the beginning of the source.
        // Rewinding before the check gives each codec the same view; rewinding after it lets the
        // chosen codec's BeginDecode start from the first byte.
        if (source) source->Seek(0, 0);
        const bool yes = codec->CheckType(source);
        if (source) source->Seek(0, 0);
        if (yes) return codec;
    }
    return nullptr;
}

// Works on a temporary codec and leaves delegate_ alone, though the source ends up rewound.
bool IAnyCodec::CheckType(IRWops* source) { return !probe(source).isNull(); }

bool IAnyCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (delegate_) {
        logInfo("[IAnyCodec::BeginDecode] Last decoding process not terminated.\n");
        return false;
    }
    utils::AutoRef<IImageCodec> codec = probe(source);
    if (!codec) return false;
    delegate_ = codec;
    if (!delegate_->BeginDecode(source, info)) {
        // Dropping the codec after a failed start frees this object for another attempt; the
        // caller owes no EndDecode.
        delegate_ = nullptr;
        return false;
    }
    return true;
}

bool IAnyCodec::Decode(IRWops* destination, ImageCodecInfo* info) {
    if (!delegate_) {
        logInfo("[IAnyCodec::Decode] BeginDecode not successfully called.\n");
        return false;
    }
    // The delegate is kept even when this fails, so EndDecode is still due.
    return delegate_->Decode(destination, info);
}

void IAnyCodec::EndDecode(ImageCodecInfo* info) {
    if (!delegate_) {
        logInfo("[IAnyCodec::EndDecode] BeginDecode not successfully called.\n");
        return;
    }
    delegate_->EndDecode(info);
    delegate_ = nullptr;
}

bool IAnyCodec::BeginEncode(IRWops* source, ImageCodecInfo* info) {
    // Decoding and encoding share delegate_, so an unfinished run of either kind blocks this one.
    if (delegate_) {
        logInfo("[IAnyCodec::BeginEncode] Last decoding process not terminated.\n");
        return false;
    }
    // A null record becomes -1 and is refused below. A record whose type was never set holds 0,
    // which selects JPEG. Refusing kCodecAny also stops this class from delegating to another
    // instance of itself.
    const int32_t type = info ? info->type : -1;
    if (type != kCodecJpeg && type != kCodecPng && type != kCodecBmp && type != kCodecGif) {
        logInfo("[IAnyCodec::BeginEncode] Invalid image format requested.\n");
        return false;
    }
    utils::AutoRef<IImageCodec> codec(CreateImageCodec(type));
    if (!codec) return false;
    delegate_ = codec;
    if (!delegate_->BeginEncode(source, info)) {
        delegate_ = nullptr;
        return false;
    }
    return true;
}

bool IAnyCodec::Encode(IRWops* destination, ImageCodecInfo* info) {
    if (!delegate_) {
        logInfo("[IAnyCodec::Encode] BeginEncode not successfully called.\n");
        return false;
    }
    return delegate_->Encode(destination, info);
}

void IAnyCodec::EndEncode(ImageCodecInfo* info) {
    if (!delegate_) {
        logInfo("[IAnyCodec::EndEncode] BeginEncode not successfully called.\n");
        return;
    }
    delegate_->EndEncode(info);
    // Releases the codec and lets the next Begin call through.
    delegate_ = nullptr;
}

}  // namespace vexel::basic
