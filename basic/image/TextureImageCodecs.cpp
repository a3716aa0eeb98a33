// Hands the image codecs to the Direct3D 9 textures, which sit below this
// library: file images the DDS reader does not take are decoded here and
// cast to the texture's pixel size, and read-back converts pixel by pixel.
// The render device also reads image resources (the cursor) through here.
#include "basic/image/BaseImage.h"
#include "basic/image/Image.h"
#include "basic/image/ImageCodec.h"
#include "basic/image/PixelFormat.h"
#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/material/TextureScript.h"
#include "glrender/device/ImageResource.h"
#include "vfs/RWops.h"

namespace vexel::basic {

namespace {

uint32_t formatBits(int32_t format) {
    const PixelFormatDesc* desc = GetPixelFormatDesc(format);
    return desc ? desc->bitsPerPixel : 0;
}

bool decodeTextureImage(const void* data, size_t size, const char* extension, int32_t engineFormat,
                        glrender::DecodedImage& out) {
    if (!data || size == 0) return false;
    std::vector<uint8_t> copy(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    kernel::IRWopsMem source(copy.data(), copy.size());
    const int32_t kind = extension && *extension ? GetTypeFromExtension(extension) : int32_t(kCodecAny);
    BaseImage image;
    if (!DecodeImage(image, &source, kind < 0 ? int32_t(kCodecAny) : kind) || !image.GetPixels()) return false;
    // The texture takes pixels of its own size: a source of another bit
    // count (3-byte RGB into a 4-byte texture) is cast first.
    if (image.GetFormat() != engineFormat && formatBits(image.GetFormat()) != formatBits(engineFormat)) {
        image.CastFormat(engineFormat);
    }
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.format = image.GetFormat();
    out.pixels.assign(image.GetPixels(), image.GetPixels() + image.GetDataSize());
    return out.width > 0 && out.height > 0 && !out.pixels.empty();
}

bool decodeTextureStream(kernel::IRWops* source, int32_t codecKind, bool forceAlpha, glrender::DecodedImage& out) {
    l3Image image;
    if (!source || !image.Init(source, codecKind < 0 ? int32_t(kCodecAny) : codecKind) || !image.GetPixels()) {
        return false;
    }
    const PixelFormatDesc* desc = GetPixelFormatDesc(image.GetFormat());
    const bool alpha = forceAlpha || (desc && desc->alphaMask != 0);
    image.CastFormat(alpha ? RGBA8888 : RGB888);
    out.width = image.GetWidth();
    out.height = image.GetHeight();
    out.format = image.GetFormat();
    out.pixels.assign(image.GetPixels(), image.GetPixels() + image.GetDataSize());
    return out.width > 0 && out.height > 0 && !out.pixels.empty();
}

int32_t codecKindOfName(const char* fileName) { return GetTypeFromFileName(fileName); }

bool viewImageResource(l3Image* image, glrender::ImageResourceView& out) {
    if (!image) return false;
    out.resource = image;
    out.pixels = image->GetPixels();
    out.width = image->GetWidth();
    out.height = image->GetHeight();
    out.format = image->GetFormat();
    return true;
}

}  // namespace

void InstallTextureImageCodecs() {
    glrender::SetTextureImageCodecs(decodeTextureImage, ConvertPixel, formatBits);
    glrender::SetTextureStreamDecoder(decodeTextureStream, codecKindOfName);
    glrender::SetImageResourceReader(viewImageResource);
    // Texture scripts name their face files; the kind of each comes from
    // its extension as the codecs read it.
    glrender::SetTextureFileTypeResolver(codecKindOfName);
}

}  // namespace vexel::basic
