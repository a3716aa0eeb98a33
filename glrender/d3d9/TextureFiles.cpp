// The two file utilities of the pixel routines that need the render
// device, and the colour-modulated copy between OpenGL texture objects.
#include <algorithm>
#include <cstring>
#include <vector>

#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/TexturePixels.h"
#include "glrender/device/RenderGL.h"
#include "kernel/server/FileRef.h"
#include "kernel/server/KernelApi.h"
#include "platform/GLContext.h"
#include "vfs/File.h"

#include <GL/gl.h>
#include <GL/glext.h>

namespace vexel::glrender {

using namespace platform;

// Loads an image file through D3DX and returns 1 with its top level tightly packed in *outData, a
// new[] array that the caller must release with delete[]. All outputs but outData may be null. The
// checks before the first assignment return 0 with the outputs untouched; later failures return 0
// with *outData null.
int32_t LoadTextureFileData(const char* path, uint8_t** outData, int32_t* outSize, int32_t* outWidth,
                            int32_t* outHeight, D3DFORMAT* outFormat) {
    if (!useDirect3D9 || !path || !*path || !outData) return 0;
    auto* device = dynamic_cast<ID3D9Device*>(kernel::l3Kernel_FindObject("$RenderDevice"));
    if (!device || !device->GetD3DDevice()) return 0;
    *outData = nullptr;
    if (outSize) *outSize = 0;
    if (outWidth) *outWidth = 0;
    if (outHeight) *outHeight = 0;
    if (outFormat) *outFormat = D3DFMT_UNKNOWN;
    // The file's bytes come through the kernel, so packed files work too.
    kernel::l3FileRef file(path, 1);
    if (!file) return 0;
    const int32_t length = file->GetSize();
    // An empty file has nothing to decode, and a negative length would turn into a huge vector
    // size.
    if (length <= 0) return 0;
    std::vector<uint8_t> bytes(static_cast<size_t>(length), 0);
    // A short read counts as failure, so D3DX does not see a buffer whose tail is just zeros.
    if (file->Read(bytes.data(), length) != length) return 0;
    IDirect3DTexture9* texture = nullptr;
    // Size and format are left to D3DX, with one mip level and no colour key. D3DPOOL_SYSTEMMEM
    // keeps the texture in memory the CPU can lock, as it is only read back and released.
    if (D3DXCreateTextureFromFileInMemoryEx(device->GetD3DDevice(), bytes.data(), uint32_t(length), 0, 0, 1, 0,
                                            D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, &texture) < 0) {
        return 0;
    }
    D3DSURFACE_DESC desc{};
    // The reported size is the texture's, which may differ from the file's, since D3DX can round
    // dimensions up to a power of two.
    texture->GetLevelDesc(0, &desc);
    // Measured without padding, so it can be smaller than the locked memory, whose rows are Pitch
    // bytes apart.
    const int32_t size = PackedImageBytes(desc.Format, int32_t(desc.Width), int32_t(desc.Height));
    if (outWidth) *outWidth = int32_t(desc.Width);
    if (outHeight) *outHeight = int32_t(desc.Height);
    if (outFormat) *outFormat = desc.Format;
    D3DLOCKED_RECT locked{};
    if (size > 0 && texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) >= 0) {
        auto* data = new uint8_t[size_t(size)];
        // Rows are taken a pitch apart, packed in the copy.
        const int32_t row = PackedRowBytes(desc.Format, int32_t(desc.Width));
        // For DXT formats a row is a row of 4x4 blocks, so the count comes from bytes and not from
        // the height: an 8x8 DXT1 image has 32 bytes in rows of 16, which makes 2 rows.
        for (int32_t r = 0; r < size / row; ++r) {
            std::memcpy(data + size_t(r) * size_t(row), static_cast<uint8_t*>(locked.pBits) + size_t(r) * locked.Pitch,
                        size_t(row));
        }
        texture->UnlockRect(0);
        *outData = data;
        if (outSize) *outSize = size;
    }
    texture->Release();
    // A format without a packed size, or a failed lock, leaves *outData null and gives 0, though
    // width, height and format are already filled in.
    return *outData && size > 0 ? 1 : 0;
}

// ---------------------------------------------------------------- OpenGL copy

namespace {

// OpenGL entry points, looked up anew for each copy, so a context must be current when load runs.
// If a single one is missing, load returns false and the copy stops before touching any state.
struct CopyGL {
    void (*bindTexture)(GLenum, GLuint);
    void (*getTexLevelParameteriv)(GLenum, GLint, GLenum, GLint*);
    void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
    void (*getCompressedTexImage)(GLenum, GLint, void*);
    void (*texSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    void (*compressedTexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei, const void*);
    void (*getIntegerv)(GLenum, GLint*);
    void (*pixelStorei)(GLenum, GLint);
    bool load() {
        bindTexture = reinterpret_cast<decltype(bindTexture)>(getProcAddress("glBindTexture"));
        getTexLevelParameteriv =
            reinterpret_cast<decltype(getTexLevelParameteriv)>(getProcAddress("glGetTexLevelParameteriv"));
        getTexImage = reinterpret_cast<decltype(getTexImage)>(getProcAddress("glGetTexImage"));
        getCompressedTexImage =
            reinterpret_cast<decltype(getCompressedTexImage)>(getProcAddress("glGetCompressedTexImage"));
        texSubImage2D = reinterpret_cast<decltype(texSubImage2D)>(getProcAddress("glTexSubImage2D"));
        compressedTexSubImage2D =
            reinterpret_cast<decltype(compressedTexSubImage2D)>(getProcAddress("glCompressedTexSubImage2D"));
        getIntegerv = reinterpret_cast<decltype(getIntegerv)>(getProcAddress("glGetIntegerv"));
        pixelStorei = reinterpret_cast<decltype(pixelStorei)>(getProcAddress("glPixelStorei"));
        return bindTexture && getTexLevelParameteriv && getTexImage && getCompressedTexImage && texSubImage2D &&
               compressedTexSubImage2D && getIntegerv && pixelStorei;
    }
};

// The kinds the copy converts: 3 RGB bytes, 4 RGBA bytes, or a DXT format.
D3DFORMAT kindOf(GLint internal) {
    switch (internal) {
        case 3:
        case GL_RGB:
        case GL_RGB8: return D3DFMT_R8G8B8;
        case 4:
        case GL_RGBA:
        case GL_RGBA8: return D3DFMT_A8R8G8B8;
        case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
        case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT: return D3DFMT_DXT1;
        case GL_COMPRESSED_RGBA_S3TC_DXT3_EXT: return D3DFMT_DXT3;
        case GL_COMPRESSED_RGBA_S3TC_DXT5_EXT: return D3DFMT_DXT5;
        default: return D3DFMT_UNKNOWN;
    }
}

}  // namespace

// Copies a rectangle of one texture level into another texture, multiplying colours on the way:
// the source is read back whole, the rectangle decoded to 4 bytes a texel, modulated, then encoded
// in the destination's format. Source and destination formats may thus differ. It works on the
// active texture unit and leaves no 2D texture bound there, not the one bound before.
int32_t CopyGLTextureColored(uint32_t destinationId, uint32_t sourceId, int32_t level, int32_t dstX, int32_t dstY,
                             int32_t width, int32_t height, int32_t srcX, int32_t srcY, float red, float green,
                             float blue, float alpha, bool alphaWeighted) {
    if (destinationId == 0 || sourceId == 0 || width < 0 || height < 0 || level < 0) return 0;
    CopyGL gl{};
    if (!gl.load()) return 0;
    // Row 0 is the source and row 1 the destination; the columns are width, height and internal
    // format.
    GLint size[2][3] = {};
    const GLuint ids[2] = {sourceId, destinationId};
    for (int i = 0; i < 2; ++i) {
        gl.bindTexture(GL_TEXTURE_2D, ids[i]);
        gl.getTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &size[i][0]);
        gl.getTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &size[i][1]);
        gl.getTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &size[i][2]);
    }
    gl.bindTexture(GL_TEXTURE_2D, 0);
    const int32_t sw = size[0][0], sh = size[0][1], dw = size[1][0], dh = size[1][1];
    // A source offset outside the level falls back to 0 and is not an error, whereas a bad
    // destination offset is refused below.
    if (srcX < 0 || srcX >= sw) srcX = 0;
    if (srcY < 0 || srcY >= sh) srcY = 0;
    // Zero means the whole source extent, which fits only from offset 0: with a 64 wide source and
    // srcX 16, 16 + 64 is 80 and the copy is refused.
    if (width == 0) width = sw;
    if (height == 0) height = sh;
    // The sums are taken in 64 bits, since a large offset plus a width could overflow 32 bits and
    // pass the test. A level that does not exist has width 0 and is refused here too.
    if (width <= 0 || height <= 0 || dstX < 0 || dstY < 0 || int64_t(srcX) + width > sw ||
        int64_t(srcY) + height > sh || int64_t(dstX) + width > dw || int64_t(dstY) + height > dh) {
        return 0;
    }
    const D3DFORMAT from = kindOf(size[0][2]), to = kindOf(size[1][2]);
    if (from == D3DFMT_UNKNOWN) return 0;

    // The whole source level into memory.
    GLint packAlignment = 4, unpackAlignment = 4;
    // The caller's alignments are kept, then set to 1 because the buffers have no row padding.
    // With the default of 4, a 5 texel RGB row of 15 bytes would be written as 16 and run past the
    // vector.
    gl.getIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    gl.getIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Each return from here on must call this first, or the changed alignments would leak into
    // later uploads.
    auto restore = [&] {
        gl.pixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        gl.pixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        gl.bindTexture(GL_TEXTURE_2D, 0);
    };
    gl.bindTexture(GL_TEXTURE_2D, sourceId);
    std::vector<uint8_t> level0;
    if (from == D3DFMT_R8G8B8 || from == D3DFMT_A8R8G8B8) {
        const int32_t bytes = from == D3DFMT_R8G8B8 ? 3 : 4;
        level0.resize(size_t(sw) * size_t(sh) * size_t(bytes));
        // Direct3D's R8G8B8 and A8R8G8B8 lie in memory blue first, so OpenGL is asked for BGR or
        // BGRA and the decoder needs no swap.
        gl.getTexImage(GL_TEXTURE_2D, level, bytes == 3 ? GL_BGR : GL_BGRA, GL_UNSIGNED_BYTE, level0.data());
    } else {
        GLint compressedSize = 0;
        gl.getTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_COMPRESSED_IMAGE_SIZE, &compressedSize);
        // The level must hold every block the rectangle reads.
        if (compressedSize <= 0 || compressedSize < PackedImageBytes(from, sw, sh)) {
            restore();
            return 0;
        }
        level0.resize(size_t(compressedSize));
        gl.getCompressedTexImage(GL_TEXTURE_2D, level, level0.data());
    }
    std::vector<uint8_t> work(size_t(width) * size_t(height) * 4);
    // The pitch comes from the full source width, not the rectangle's, because the whole level was
    // read back.
    const int32_t pitch = PackedRowBytes(from, sw);
    const bool blocks = from != D3DFMT_R8G8B8 && from != D3DFMT_A8R8G8B8;
    // In DXT data the step is a 4x4 block of 8 bytes for DXT1 and 16 for the others. A DXT5 source
    // 16 wide has a pitch of 64, so srcX 4, srcY 8 starts at 2 * 64 + 1 * 16 = 144.
    const size_t start = blocks ? size_t(srcY / 4) * pitch + size_t(srcX / 4) * (from == D3DFMT_DXT1 ? 8 : 16)
                                : size_t(srcY) * pitch + size_t(srcX) * (from == D3DFMT_R8G8B8 ? 3 : 4);
    DecodeToWork(from, level0.data() + start, pitch, work.data(), width, height);
    ModulateColors(work.data(), width, height, ColorFactor{red, green, blue, alpha}, alphaWeighted);

    // The source has been fully read by now, so source and destination may be the same texture.
    gl.bindTexture(GL_TEXTURE_2D, destinationId);
    if (to == D3DFMT_R8G8B8 || to == D3DFMT_A8R8G8B8) {
        std::vector<uint8_t> packed(size_t(PackedImageBytes(to, width, height)));
        EncodeFromWork(to, packed.data(), PackedRowBytes(to, width), work.data(), width, height);
        gl.texSubImage2D(GL_TEXTURE_2D, level, dstX, dstY, width, height, to == D3DFMT_R8G8B8 ? GL_BGR : GL_BGRA,
                         GL_UNSIGNED_BYTE, packed.data());
    } else if (to != D3DFMT_UNKNOWN) {
        std::vector<uint8_t> packed(size_t(PackedImageBytes(to, width, height)));
        EncodeFromWork(to, packed.data(), PackedRowBytes(to, width), work.data(), width, height);
        // OpenGL requires the format to match the texture's internal format and the byte count to
        // fit the rectangle exactly, hence the stored internal format and the packed size.
        gl.compressedTexSubImage2D(GL_TEXTURE_2D, level, dstX, dstY, width, height, GLenum(size[1][2]),
                                   GLsizei(packed.size()), packed.data());
    }
    restore();
    return 1;
}

}  // namespace vexel::glrender
