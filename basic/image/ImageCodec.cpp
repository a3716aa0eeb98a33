#include "basic/image/ImageCodec.h"

#include <cstring>
#include <strings.h>

#include "kernel/KernelApi.h"
#include "kernel/Log.h"

namespace vexel::basic {

using kernel::logInfo;

const char* GetCodecClassName(int32_t kind) {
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
        if (source) source->Seek(0, 0);
        const bool yes = codec->CheckType(source);
        if (source) source->Seek(0, 0);
        if (yes) return codec;
    }
    return nullptr;
}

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
    if (delegate_) {
        logInfo("[IAnyCodec::BeginEncode] Last decoding process not terminated.\n");
        return false;
    }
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
    delegate_ = nullptr;
}

}  // namespace vexel::basic
