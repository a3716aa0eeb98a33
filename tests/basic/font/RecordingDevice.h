/*
 * Stands in for the OpenGL render device so that tests can inspect what was drawn into textures
 * and which texture maps were asked for. DeviceFixture::start() registers the two recording
 * classes with the kernel's factory and creates the device under its well-known name. From then
 * on, allocations and map loads land in the device's name-keyed tables, and uploads land in the
 * texture they were made on. The refuse flags make the next allocations or map loads return null,
 * for testing failure paths. Raw pointers handed out stay tied to those tables, so they must not
 * be used after stop().
 */
#pragma once
// A render device for the glyph-page tests: the OpenGL device without a
// context, whose textures are byte arrays that record every upload (and
// refuse any that reaches outside the texture), and whose texture maps are
// parsed from their "!!L3TM" text and kept by name. It is created through
// the kernel's factory as "$RenderDevice", the way the pages find it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glrender/gl/IGLDevice.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapText.h"
#include "TextureStub.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"

namespace fonttest {

struct Upload {
    int32_t x, y, z, width, height, depth, format;
};

class RecordingTexture : public TextureStub {
public:
    // Storage is one byte per pixel whatever pixelFormat says, and it starts at zero. Initial
    // pixels given to the device are only examined, never copied here.
    RecordingTexture(const char* textureName, int32_t w, int32_t h, int32_t pixelFormat, uint32_t textureFlags)
        : TextureStub(w, h), format(pixelFormat), allocatedFlags(textureFlags) {
        SetName(textureName);
        texels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    }
    using TextureStub::UpdateTexImage;

    bool UpdateTexImage(const void* pixels, int32_t x, int32_t y, int32_t z, int32_t w, int32_t h, int32_t d,
                        int32_t sourceFormat) override {
        // Recorded before the bounds check, so a refused upload still appears in uploads. z, depth
        // and format are kept for inspection but play no part in the check or the copy.
        uploads.push_back({x, y, z, w, h, d, sourceFormat});
        if (x < 0 || y < 0 || w < 0 || h < 0 || x + w > static_cast<int32_t>(width) ||
            y + h > static_cast<int32_t>(height)) {
            ADD_FAILURE() << "upload outside the texture: " << x << "," << y << " " << w << "x" << h;
            return false;
        }
        // The source is tightly packed, one byte per pixel with a row stride of w, while the
        // target stride is the texture width. For a 4-wide upload at (2,3) into a 16-wide texture,
        // r = 1, c = 0 reads byte 4 and writes texel 4 * 16 + 2 = 66.
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c)
                texels[static_cast<size_t>(y + r) * width + static_cast<size_t>(x + c)] =
                    bytes[static_cast<size_t>(r) * static_cast<size_t>(w) + static_cast<size_t>(c)];
        return true;
    }
    // Does no range check: x and y must lie inside the texture.
    uint8_t texel(int32_t x, int32_t y) const { return texels[static_cast<size_t>(y) * width + static_cast<size_t>(x)]; }

    int32_t format;
    uint32_t allocatedFlags;
    // True only if creation pixels were passed and all width * height bytes of them were zero.
    // Null pixels leave it false, so it also tells the two cases apart.
    bool allZeroAtCreation = false;
    std::vector<uint8_t> texels;
    std::vector<Upload> uploads;
};

class RecordingTexMap : public vexel::glrender::ITexMap {
public:
    void Apply() override {}
    int32_t WriteToText(char*, int32_t) override { return 0; }
    vexel::glrender::ITexture* GetTexture() override { return nullptr; }
    vexel::glrender::TexMapTextContent content;
};

class RecordingDevice : public vexel::glrender::IGLDevice {
public:
    vexel::glrender::ITexture* AllocateTexture(const char* name, const void* pixels, int32_t width, int32_t height,
                                               int32_t depth, int32_t format, uint32_t flags) override {
        EXPECT_EQ(depth, 0);
        // A duplicate name is refused rather than replaced, since replacing the entry would
        // destroy a texture whose raw pointer is already in use.
        if (refuseTextures || name == nullptr || textures.count(name) != 0) return nullptr;
        auto texture = std::make_unique<RecordingTexture>(name, width, height, format, flags);
        const auto* bytes = static_cast<const uint8_t*>(pixels);
        texture->allZeroAtCreation = bytes != nullptr;
        for (size_t i = 0; bytes != nullptr && i < texture->texels.size(); ++i)
            texture->allZeroAtCreation = texture->allZeroAtCreation && bytes[i] == 0;
        RecordingTexture* raw = texture.get();
        textures[name] = std::move(texture);
        return raw;
    }
    vexel::glrender::ITexture* LookupTexture(const char* name) override {
        const auto it = textures.find(name);
        return it != textures.end() ? it->second.get() : nullptr;
    }
    vexel::glrender::ITexMap* LoadTexMap(const char* text, int32_t* errorLine) override {
        // Logged before parsing, so refused texts are counted too. A null text is logged as an
        // empty string.
        texMapTexts.emplace_back(text != nullptr ? text : "");
        vexel::glrender::TexMapTextContent content;
        if (text == nullptr || !vexel::glrender::ParseTexMapText(text, std::strlen(text), content, errorLine)) {
            ADD_FAILURE() << "texture-map text refused:\n" << (text != nullptr ? text : "(null)");
            return nullptr;
        }
        // Unlike a text that does not parse, this refusal does not fail the test: a caller may
        // provoke it on purpose and handle the null.
        if (refuseTexMaps || texMaps.count(content.name) != 0) return nullptr;
        // Made by the factory, so start() must have registered the class first. The cast yields
        // null if the factory returns nothing or another type.
        auto* map = dynamic_cast<RecordingTexMap*>(
            vexel::kernel::l3ObjectFactory::installed()->createObject("RecordingTexMap"));
        if (map == nullptr) return nullptr;
        map->SetName(content.name.c_str());
        map->content = content;
        texMaps[content.name] = map;
        return map;
    }
    vexel::glrender::ITexMap* LookupTexMap(const char* name) override {
        const auto it = texMaps.find(name);
        return it != texMaps.end() ? it->second.get() : nullptr;
    }
    void FreeTexMap(vexel::glrender::ITexMap* map) override {
        if (map == nullptr) return;
        // The name is logged before the entry is erased, because erasing drops the table's
        // reference to the object the name is read from.
        freedTexMaps.emplace_back(map->GetName());
        texMaps.erase(map->GetName());
    }

    RecordingTexture* texture(const std::string& name) {
        const auto it = textures.find(name);
        return it != textures.end() ? it->second.get() : nullptr;
    }
    // Sums over the textures in the table and includes uploads that were refused for reaching
    // outside.
    size_t uploadCount() const {
        size_t n = 0;
        for (const auto& [name, texture] : textures) n += texture->uploads.size();
        return n;
    }

    bool refuseTextures = false;
    bool refuseTexMaps = false;
    std::map<std::string, std::unique_ptr<RecordingTexture>> textures;
    std::map<std::string, vexel::utils::AutoRef<RecordingTexMap>> texMaps;
    std::vector<std::string> texMapTexts;
    std::vector<std::string> freedTexMaps;
};

// The kernel with the recording device as "$RenderDevice".
class DeviceFixture {
public:
    void start() {
        vexel::kernel::l3KernelServer* server = vexel::kernel::l3Kernel_GetServer();
        factory = server->getFactory();
        auto* script = vexel::kernel::l3Object_ScriptInterface::instance();
        factory->registerClass(
            "RecordingDevice", [] { return static_cast<vexel::kernel::l3Object*>(new RecordingDevice); },
            [](vexel::kernel::l3Object* o) { delete o; }, script);
        factory->registerClass(
            "RecordingTexMap", [] { return static_cast<vexel::kernel::l3Object*>(new RecordingTexMap); },
            [](vexel::kernel::l3Object* o) { delete o; }, script);
        // Both classes are registered before this point: the device itself needs the first, and
        // its LoadTexMap needs the second. A failed assertion below leaves only start(), not the
        // calling test.
        device = dynamic_cast<RecordingDevice*>(factory->createObject("RecordingDevice", "$RenderDevice"));
        ASSERT_TRUE(device);
    }
    void stop() {
        // The order matters: the fixture's own reference goes first, then the factory's objects,
        // and the kernel that supplied the factory last. The null check lets stop() run even if
        // start() never did.
        device.reset();
        if (factory != nullptr) factory->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
    }

    vexel::kernel::l3ObjectFactory* factory = nullptr;
    vexel::utils::AutoRef<RecordingDevice> device;
};

}  // namespace fonttest
