#include "basic/image/Image.h"

#include <cstring>
#include <string>

#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "vfs/File.h"
#include "vfs/FileStream.h"

namespace vexel::basic {

using kernel::logInfo;

kernel::LockCS& ImageCodecLock() {
    static kernel::LockCS lock;
    return lock;
}

namespace {

void logDecodeFailure(const char* path, int32_t kind) {
    if (path)
        logInfo("[l3Image::Init] Couldn't decode image<%s>, type = %d.\n", path, kind);
    else
        logInfo("[l3Image::Init] Couldn't decode image, type = %d.\n", kind);
}

}  // namespace

bool DecodeImage(BaseImage& image, IRWops* source, int32_t kind, const char* path) {
    image.Reset();
    utils::AutoRef<IImageCodec> codec(kind == kCodecAny || GetCodecClassName(kind) ? CreateImageCodec(kind) : nullptr);
    if (!codec) {
        logInfo("[l3Image::Init] Couldn't create decoder.\n");
        return false;
    }
    kernel::LockGuard guard(ImageCodecLock());
    ImageCodecInfo info;
    if (!codec->BeginDecode(source, &info)) {
        logDecodeFailure(path, kind);
        return false;
    }
    // The codec reports what it will write; a record that does not describe
    // exactly height x pitch bytes of a real format is refused rather than
    // letting the decoder write past the block. The block is not zeroed
    // first: the decoder writes every byte of it, which the sink's count
    // proves before the image is handed out.
    if (!image.InitForOverwrite(info.width, info.height, info.format)) {
        codec->EndDecode(&info);
        logDecodeFailure(path, kind);
        return false;
    }
    PixelSink pixels(image.GetPixels(), image.GetDataSize());
    if (!codec->Decode(&pixels, &info) || pixels.Filled() != image.GetDataSize()) {
        logDecodeFailure(path, kind);
        codec->EndDecode(&info);
        image.Reset();
        return false;
    }
    codec->EndDecode(&info);
    return true;
}

bool l3Image::Init(IRWops* source, int32_t kind) { return DecodeImage(*this, source, kind, getPath()); }

bool l3Image::loadFromSource() {
    l3Resource::read();
    kernel::FileStream* stream = getStream();
    if (!stream || stream->getState() != kernel::FileStream::kLoaded || stream->GetSize() == 0 ||
        !stream->GetBuffer())
        return false;
    std::string path = std::string(stream->getVirtualDir()) + stream->getName();
    const char* name = stream->getName();
    const char* dot = std::strrchr(name, '.');
    if (!dot) {
        logInfo("[l3Image::loadFromSource], unkown imagetype %s.\r\n", path.c_str());
        return false;
    }
    const int32_t kind = GetTypeFromExtension(dot + 1);
    if (kind == kCodecAny) logInfo("[l3Image::loadFromSource], image type %s(%s) unknown.\r\n", path.c_str(), dot + 1);
    kernel::IRWopsMem bytes(stream->GetBuffer(), stream->GetSize());
    // A file that does not decode fails the read step, so that the loader
    // marks the resource failed and its users see it rather than an empty
    // image that passes for loaded.
    return Init(&bytes, kind);
}

bool l3Image::WriteToFile(kernel::l3File* file) {
    if (!file) {
        logInfo("[l3Image::WriteToFile] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    if (!GetPixels()) {
        logInfo("[l3Image::WriteToFile] Image contains no data.\n");
        return false;
    }
    const int32_t kind = basic::GetTypeFromFileName(file->GetPath().c_str());
    if (kind != kCodecJpeg && kind != kCodecPng && kind != kCodecBmp && kind != kCodecTiff && kind != kCodecDds) {
        logInfo("[l3Image::WriteToFile] Unsupported image file format.\n");
        return false;
    }
    utils::AutoRef<IImageCodec> codec(CreateImageCodec(kind));
    if (!codec) {
        logInfo("[l3Image::WriteToFile] Create image encoder failed.\n");
        return false;
    }
    kernel::IRWopsMem pixels(GetPixels(), GetDataSize());
    kernel::IRWopsVFS out(file);
    ImageCodecInfo info;
    info.width = GetWidth();
    info.height = GetHeight();
    info.format = GetFormat();
    info.size = static_cast<uint32_t>(GetDataSize());
    kernel::LockGuard guard(ImageCodecLock());
    if (!codec->BeginEncode(&pixels, &info) || !codec->Encode(&out, &info)) {
        logInfo("[l3Image::WriteToFile] Error encoding image.\n");
        return false;
    }
    codec->EndEncode(&info);
    return true;
}

}  // namespace vexel::basic
