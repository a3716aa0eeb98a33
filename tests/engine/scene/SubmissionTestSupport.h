/*
 * Lets a drawing test check, as one ordered list of text lines, how device calls, data draws and
 * callbacks interleave. DrawDevice holds the current shader and the vertex arrays it hands out;
 * RecordingData and RecordingCallback keep a reference to that device and write their own lines
 * through it, so the device has to outlive both. The data's draw also reads the device's current
 * shader, so its line depends on the last SetShader call. DrawTest then filters the list by the
 * first word of each line.
 */
#pragma once
// Pieces of the drawing tests: a material device that also writes down the
// shader, clip-plane and light calls, render data that records its draws
// into the same list, and a callback that records its calls.
#include <string>
#include <vector>

#include "MaterialTestSupport.h"
#include "RecordingRenderDevice.h"
#include "engine/scene/graph/SceneInterfaces.h"
#include "engine/scene/render/RenderDatas.h"

namespace ferro::test {

class DrawDevice : public MaterialDevice {
public:
    // The base is not called: the pointer kept here is the whole shader state, borrowed from the
    // caller, and a null one is logged as "none".
    void SetShader(glrender::IShader* shader) override {
        note(std::string("shader ") + (shader ? shader->GetName() : "none"));
        current = shader;
    }
    glrender::IShader* GetShader() override { return current; }
    void EnableClipPlane(int32_t index, bool enable) override {
        note("clip " + std::to_string(index) + " " + b(enable));
        // Other planes are logged but leave clipEnabled as it was.
        if (index == 0) clipEnabled = enable;
    }
    bool EnableLight(int32_t handle) override {
        note("light " + std::to_string(handle));
        // Takes a real light slot, so a later DisableLight has one to release.
        return RecordingDevice::EnableLight(handle);
    }
    // Streams kept in memory: "alloc <format hex> <count> <usage>",
    // "free <format hex>", "stream <format hex>" / "stream off <mask hex>"
    // and "draw <type> <count>".
    glrender::IVertexArray* AllocVertexArray(uint32_t format, int32_t count, int32_t usage) override {
        note("alloc " + hexText(format) + " " + std::to_string(count) + " " + std::to_string(usage));
        // The stream keeps a reference to calls, so its UpdateData adds a "write" line among the
        // device's own.
        auto created = std::make_unique<RecordingStream>(format, count, usage, calls);
        glrender::IVertexArray* handle = created.get();
        streams[handle] = std::move(created);
        return handle;
    }
    void FreeVertexArray(glrender::IVertexArray* array) override {
        // The format has to be read before the erase, which destroys the array.
        note("free " + hexText(array->GetFormat()));
        streams.erase(array);
    }
    void SetStreamSource(glrender::IVertexArray* array, uint32_t mask) override {
        note(array ? "stream " + hexText(array->GetFormat()) : "stream off " + hexText(mask));
        // The cast holds only for arrays made by AllocVertexArray above. A null array is just
        // logged, so the entry for a format stays after a "stream off".
        if (array) bound[array->GetFormat()] = static_cast<RecordingStream*>(array);
    }
    void RenderStreams(int32_t type, int32_t count, void*) override {
        note("draw " + std::to_string(type) + " " + std::to_string(count));
    }
    void RenderStreamsFrom(int32_t type, int32_t first, int32_t count, void*) override {
        // The count comes before the first vertex, the reverse of the parameters: type 4, first 6,
        // count 2 gives "draw 4 2 from 6".
        note("draw " + std::to_string(type) + " " + std::to_string(count) + " from " + std::to_string(first));
    }
    // Textures made from pixels, named "tex1", "tex2" ... in order.
    struct MadeTexture {
        int32_t width, height, format;
        uint32_t flags;
        std::vector<uint8_t> pixels;
    };
    glrender::ITexture* AllocateTexture(const char*, const void* pixels, int32_t width, int32_t height, int32_t,
                                        int32_t format, uint32_t flags) override {
        // Format 23 is counted as one byte per pixel, any other as four: 8 x 4 pixels make 32 or
        // 128 bytes. The source must hold at least that many.
        const size_t bytes = size_t(width) * size_t(height) * (format == 23 ? 1u : 4u);
        const auto* first = static_cast<const uint8_t*>(pixels);
        // The pixels are copied, so the caller's buffer may go afterwards; a null source leaves an
        // empty vector.
        made.push_back({width, height, format, flags,
                        pixels ? std::vector<uint8_t>(first, first + bytes) : std::vector<uint8_t>()});
        // Runs after the push, so the first texture already counts as 1. The name passed in is
        // ignored.
        return addTexture("tex" + std::to_string(made.size()));
    }
    std::vector<MadeTexture> made;
    glrender::IShader* current = nullptr;
    // Owns the arrays; the handles given out and the pointers in bound are borrowed from here.
    std::map<glrender::IVertexArray*, std::unique_ptr<RecordingStream>> streams;
    std::map<uint32_t, RecordingStream*> bound;
};

// Render data that draws nothing and records what each draw saw.
class RecordingData : public RenderDatas {
public:
    explicit RecordingData(DrawDevice& device, std::string name) : device_(device), name_(std::move(name)) {}
    bool BeginRender(glrender::IRenderDevice*) override {
        // Logged before the answer, so a refused begin still shows in the list.
        device_.note("begin " + name_);
        return canBegin;
    }
    // The texture-map groups the current shader's passes hold while drawn.
    void Render(glrender::IRenderDevice*) override {
        std::string line = "render " + name_;
        if (glrender::IShader* shader = device_.current)
            for (int i = 0; i < shader->GetPassCount(); ++i)
                line += " " + std::to_string(reinterpret_cast<uintptr_t>(shader->GetPass(i)->texMapGroup) & 0xFFFF);
        device_.note(line);
    }
    void RenderRaw(glrender::IRenderDevice*, Pass2*) override { device_.note("raw " + name_); }
    void EndRender(glrender::IRenderDevice*) override { device_.note("end " + name_); }
    bool canBegin = true;

private:
    DrawDevice& device_;
    std::string name_;
};

class RecordingCallback : public RenderCallback {
public:
    RecordingCallback(DrawDevice& device, std::string name) : device_(device), name_(std::move(name)) {}
    void beforeShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {
        device_.note("before " + name_);
    }
    void afterShaderDraw(Node*, glrender::IRenderDevice*, glrender::IShader*) override {
        device_.note("after " + name_);
    }
    void beforePassDraw(Node*, glrender::IRenderDevice*, Pass2*) override { device_.note("beforePass " + name_); }
    void afterPassDraw(Node*, glrender::IRenderDevice*, Pass2*) override { device_.note("afterPass " + name_); }
    const char* getName() const override { return name_.c_str(); }

private:
    DrawDevice& device_;
    std::string name_;
};

// The recorded calls whose first word is one of the kinds, in order.
inline std::vector<std::string> callsOf(const std::vector<std::string>& calls,
                                        std::initializer_list<const char*> kinds) {
    std::vector<std::string> out;
    for (const std::string& call : calls) {
        // The whole first word must match, so "before" does not pick up "beforePass a". A call
        // without a space is its own head, as find then returns npos.
        const std::string head = call.substr(0, call.find(' '));
        // There is no break, so a kind listed twice copies its calls twice.
        for (const char* kind : kinds)
            if (head == kind) out.push_back(call);
    }
    return out;
}

class DrawTest : public DeviceTest<DrawDevice> {
protected:
    std::vector<std::string> only(std::initializer_list<const char*> kinds) const {
        return callsOf(device->calls, kinds);
    }
    utils::AutoRef<Skin2> skin2(const char* script, int32_t type = 0) {
        utils::AutoRef<Skin2> skin;
        // The skin comes back through the first argument and nothing here checks it, so a test has
        // to look at the returned reference itself.
        Skin2::CreateSkin2(skin, script, type, nullptr, nullptr);
        return skin;
    }
};

}  // namespace ferro::test
