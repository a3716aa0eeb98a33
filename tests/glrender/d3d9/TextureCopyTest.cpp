// The colour-modulated copy between OpenGL texture objects (plain and DXT
// levels) and reading a texture file into raw bytes through the layer.
#include <GL/gl.h>
#include <GL/glext.h>

#include "D3D9ResourceSupport.h"
#include "glrender/d3d9/TexturePixels.h"

using namespace vexel::glrender;
using namespace platform;
using ferro::test::D3D9ResourceTest;

namespace {

// Looks the OpenGL entry points up by name at construction. A pointer keeps whatever the lookup
// returned, so a test checks for null before it calls through one.
struct Gl {
    void (*genTextures)(GLsizei, GLuint*) = nullptr;
    void (*deleteTextures)(GLsizei, const GLuint*) = nullptr;
    void (*bindTexture)(GLenum, GLuint) = nullptr;
    void (*texImage2D)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) = nullptr;
    void (*compressedTexImage2D)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei, const void*) = nullptr;
    void (*getTexImage)(GLenum, GLint, GLenum, GLenum, void*) = nullptr;
    void (*getIntegerv)(GLenum, GLint*) = nullptr;
    Gl() {
        genTextures = reinterpret_cast<decltype(genTextures)>(getProcAddress("glGenTextures"));
        deleteTextures = reinterpret_cast<decltype(deleteTextures)>(getProcAddress("glDeleteTextures"));
        bindTexture = reinterpret_cast<decltype(bindTexture)>(getProcAddress("glBindTexture"));
        texImage2D = reinterpret_cast<decltype(texImage2D)>(getProcAddress("glTexImage2D"));
        compressedTexImage2D =
            reinterpret_cast<decltype(compressedTexImage2D)>(getProcAddress("glCompressedTexImage2D"));
        getTexImage = reinterpret_cast<decltype(getTexImage)>(getProcAddress("glGetTexImage"));
        getIntegerv = reinterpret_cast<decltype(getIntegerv)>(getProcAddress("glGetIntegerv"));
    }
    // Uploads level 0 only and leaves texture 0 bound, which the binding check at the end of the
    // copy test relies on. The vector must hold w * h values, since glTexImage2D reads that many.
    // On a little-endian machine GL_BGRA bytes make each value 0xAARRGGBB. The caller deletes the
    // returned name.
    GLuint plain(GLint internal, int32_t w, int32_t h, const std::vector<uint32_t>& bgra) {
        GLuint name = 0;
        genTextures(1, &name);
        bindTexture(GL_TEXTURE_2D, name);
        texImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgra.data());
        bindTexture(GL_TEXTURE_2D, 0);
        return name;
    }
    // OpenGL converts the stored format, compressed or not, to BGRA bytes here. The sizes must be
    // those of level 0, because glGetTexImage writes the whole level whatever the vector holds.
    std::vector<uint32_t> read(GLuint name, int32_t w, int32_t h) {
        std::vector<uint32_t> out(size_t(w) * h);
        bindTexture(GL_TEXTURE_2D, name);
        getTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, out.data());
        bindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
};

}  // namespace

TEST_F(D3D9ResourceTest, GLTexturesCopyWithColourBetweenPlainAndCompressedLevels) {
    Gl gl;
    ASSERT_TRUE(gl.genTextures && gl.texImage2D && gl.compressedTexImage2D && gl.getTexImage);
    const GLuint source = gl.plain(GL_RGBA8, 8, 8, std::vector<uint32_t>(64, 0xFF404040u));
    // Starts black, so texels the copy wrote can be told from those it left.
    const GLuint rgb = gl.plain(GL_RGB8, 8, 8, std::vector<uint32_t>(64, 0));
    // An 8 x 8 DXT5 level is 2 x 2 blocks of 16 bytes, 64 in all. OpenGL refuses a compressed
    // upload whose size does not match its format and dimensions.
    std::vector<uint8_t> zeros(D3D9LevelBytes(D3DFMT_DXT5, 8, 8), 0);
    GLuint dxt5 = 0;
    gl.genTextures(1, &dxt5);
    gl.bindTexture(GL_TEXTURE_2D, dxt5);
    gl.compressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 8, 8, 0, GLsizei(zeros.size()),
                            zeros.data());
    gl.bindTexture(GL_TEXTURE_2D, 0);

    // Half brightness into the lower-right quarter of the RGB texture.
    EXPECT_EQ(CopyGLTextureColored(rgb, source, 0, 4, 4, 4, 4, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f, false), 1);
    std::vector<uint32_t> back = gl.read(rgb, 8, 8);
    // 0x40 halved is 0x20. Texel (5, 5) lies inside the rectangle that starts at (4, 4), and (1,
    // 1) below lies outside it. The mask drops alpha, which GL_RGB8 does not store.
    EXPECT_EQ(back[5 * 8 + 5] & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(back[1 * 8 + 1] & 0xFFFFFF, 0u);
    // The whole source (width 0) into the DXT5 texture, then back out.
    EXPECT_EQ(CopyGLTextureColored(dxt5, source, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, false), 1);
    // The copy goes back over the texture it first came from, this time doubling the colours with
    // alpha weighting on.
    EXPECT_EQ(CopyGLTextureColored(source, dxt5, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 1, true), 1);
    back = gl.read(source, 8, 8);
    // 0x40 comes back from the 5:6:5 block as 66 (blue) and 65 (green);
    // alpha-weighted doubling at alpha 255: (2 * 255 + 1) * 66 >> 8 = 131.
    EXPECT_EQ(back[0] & 0xFF, 131u);
    // The same sum for green: 511 * 65 >> 8 = 129. Blue and green differ because 5:6:5 gives green
    // one more bit.
    EXPECT_EQ(back[0] >> 8 & 0xFF, 129u);
    EXPECT_EQ(back[0] >> 24, 0xFFu);
    // Rectangles that do not fit, zero ids and negative sizes copy nothing.
    EXPECT_EQ(CopyGLTextureColored(rgb, source, 0, 6, 6, 4, 4, 0, 0, 1, 1, 1, 1, false), 0);
    // The first rectangle failed because 6 + 4 passes the side of 8; here the destination id is
    // zero.
    EXPECT_EQ(CopyGLTextureColored(0, source, 0, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, false), 0);
    // A width of 0 stands for the whole source, but a negative one is refused.
    EXPECT_EQ(CopyGLTextureColored(rgb, source, 0, 0, 0, -1, 1, 0, 0, 1, 1, 1, 1, false), 0);
    // Starting at -1 keeps a query that writes nothing from passing as texture 0. The copies,
    // refused ones included, must leave no texture bound.
    GLint bound = -1;
    gl.getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    const GLuint names[3] = {source, rgb, dxt5};
    gl.deleteTextures(3, names);
}

TEST_F(D3D9ResourceTest, TextureFileDataComesBackPacked) {
    std::vector<uint8_t> file = DDSHeader(8, 4, D3DFMT_A8R8G8B8, 0);
    for (uint32_t i = 0; i < 32; ++i) {
        // The pixel's index sits in the blue byte, which comes first in little-endian memory, so a
        // shifted or padded result shows up.
        const uint32_t argb = 0xFF000000u | i;
        file.insert(file.end(), reinterpret_cast<const uint8_t*>(&argb), reinterpret_cast<const uint8_t*>(&argb) + 4);
    }
    dir.write("pic.dds", std::string(file.begin(), file.end()));
    uint8_t* data = nullptr;
    int32_t size = 0, w = 0, h = 0;
    D3DFORMAT format = 0;
    ASSERT_EQ(LoadTextureFileData("/game/pic.dds", &data, &size, &w, &h, &format), 1);
    // The size counts pixel bytes only, 128 here, without the DDS header.
    EXPECT_EQ(size, 8 * 4 * 4);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 4);
    EXPECT_EQ(format, D3DFMT_A8R8G8B8);
    // The last pixel holds 31 only if the data starts right after the header and the rows are
    // packed.
    EXPECT_EQ(data[31 * 4], 31);
    // The loader's buffer belongs to the caller and is freed with delete[].
    delete[] data;
    EXPECT_EQ(LoadTextureFileData("/game/missing.dds", &data, &size, &w, &h, &format), 0);
    EXPECT_EQ(LoadTextureFileData("", &data, &size, &w, &h, &format), 0);
    // A null output pointer fails even though the file exists.
    EXPECT_EQ(LoadTextureFileData("/game/pic.dds", nullptr, &size, &w, &h, &format), 0);
}
