#pragma once
// A skin file over a texture in two halves, left (200, 100, 50) and right
// (50, 100, 200), made with ImageMagick, on a device shader (named by the
// caller) that shows the texture as it is: no light, no depth test, no
// culling, nearest texels without mipmaps.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "glrender/device/IRenderDevice.h"
#include "support/Peers.h"

namespace ferro::test {

inline void writeHalvesSkin(const std::filesystem::path& folder, const std::string& skinFile, const char* shader,
                            vexel::glrender::IRenderDevice& device) {
    const std::string convert = findProgram("convert");
    ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
    ASSERT_EQ(runProgram({convert, "-size", "4x4", "xc:rgb(200,100,50)", "-size", "4x4", "xc:rgb(50,100,200)",
                          "+append", "PNG32:" + (folder / "halves.png").string()}),
              0);
    auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
    };
    write("halves.texture",
          "!!L3TEX\nTexture \"halves\" {\n\ttype = TEX2D\n\tfile = \"halves.png\"\n\tflags = (NOMIPMAP)\n}");
    // Nearest texels, no mipmaps and no anisotropy (Mesa filters an
    // anisotropic texture linearly whatever the filter asks).
    write("halves.texmap",
          "!!L3TM\nTexMap \"halves\" {\n{\naddress = (CLAMPTOEDGE, CLAMPTOEDGE, CLAMPTOEDGE)\n"
          "filter = (NEAREST, NEAREST)\nmipmap = FALSE\nanisotropic = FALSE\n}\n"
          "{\ntype = NORMAL\ntexture = \"halves\"\n}\n}\n");
    write(skinFile.c_str(),
          std::string("!!L3SKIN Skin { shader = \"") + shader + "\" textures = ((\"halves\")) }");
    int32_t line = 0;
    ASSERT_NE(device.LoadShader((std::string("!!L3CS\nShader \"") + shader +
                                 "\" { StreamStatic = (POSITION, UV0) Pass \"\" {\n"
                                 "StreamMask = (POSITION, UV0)\n"
                                 "States { lighting = FALSE ztest = FALSE cull = NONE }\n"
                                 "Stages { { colorop = (REPLACE, TEXTURE, NONE, NONE, 1) "
                                 "alphaop = (REPLACE, TEXTURE, NONE, NONE, 1) } }\n} }")
                                    .c_str(),
                                &line),
              nullptr)
        << "line " << line;
}

}  // namespace ferro::test
