#pragma once
// A render device for scene tests that writes down what the scene code asks
// of it: array allocation and release, uploads, stream binding and draws.
// Arrays keep their bytes in memory so tests can compare them with the
// source data.
//
// It is the Direct3D 9 device with the array and draw operations replaced,
// so its loss hook is real: when its core device reports the device lost,
// dynamic arrays (usage 1) lose their contents, as default-pool buffers do,
// and report it until their owner refills them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/device/VertexArray.h"

namespace ferro::test {

inline std::string hexText(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class RecordingStream : public vexel::glrender::IVertexArray {
public:
    RecordingStream(uint32_t format, int32_t count, int32_t usage, std::vector<std::string>& calls)
        : IVertexArray(format, 0, vexel::glrender::VertexStride(format) * count, nullptr),
          usage(usage),
          bytes(size_t(size)),
          calls(calls) {}

    void* Lock(int32_t) override { return bytes.data(); }
    void Unlock() override {}
    bool UpdateData(const void* source, int32_t length) override {
        calls.push_back("write " + hexText(format) + " " + std::to_string(length));
        if (length > size) length = size;
        std::memcpy(bytes.data(), source, size_t(length));
        return true;
    }
    bool IsLost() override { return lost; }
    bool NeedsRefill() override { return lost; }
    void ClearLost() override { lost = false; }

    // What a default-pool buffer goes through when the device is lost.
    void loseContents() {
        lost = true;
        std::fill(bytes.begin(), bytes.end(), uint8_t(0));
    }

    const int32_t usage;
    std::vector<uint8_t> bytes;
    bool lost = false;

private:
    std::vector<std::string>& calls;
};

class RecordingIndexArray : public vexel::glrender::IIndexArray {
public:
    RecordingIndexArray(int32_t count, int32_t usage, std::vector<std::string>& calls)
        : IIndexArray(0, count * 2, nullptr), usage(usage), indices(size_t(count)), calls(calls) {}

    void* Lock(int32_t) override {
        calls.push_back("ilock");
        return indices.data();
    }
    void Unlock() override {}
    bool IsLost() override { return lost; }
    bool NeedsRefill() override { return lost; }
    void ClearLost() override { lost = false; }

    void loseContents() {
        lost = true;
        std::fill(indices.begin(), indices.end(), uint16_t(0));
    }

    const int32_t usage;
    std::vector<uint16_t> indices;
    bool lost = false;

private:
    std::vector<std::string>& calls;
};

class RecordingRenderDevice : public vexel::glrender::ID3D9Device {
public:
    using IVertexArray = vexel::glrender::IVertexArray;
    using IIndexArray = vexel::glrender::IIndexArray;

    // Calls, in order:
    //   "alloc <format hex> <count> <usage>", "write <format hex> <bytes>",
    //   "free <format hex>", "ialloc <count> <usage>", "ilock", "ifree",
    //   "bind <format hex>" (mask 0), "bind <format hex> <mask hex>",
    //   "off <mask hex>" (null stream),
    //   "draw <type> <count> <pass parameter>",
    //   "drawIndexed <type> <count> <first> <pass parameter>",
    //   "raw <type> <count> <mask hex>", "rawIndexed <type> <count> <first> <mask hex>".
    std::vector<std::string> calls;
    // The next allocations that fail (answer null).
    int failAllocations = 0;

    std::map<IVertexArray*, std::unique_ptr<RecordingStream>> streams;
    std::map<IIndexArray*, std::unique_ptr<RecordingIndexArray>> indexArrays;

    // The calls of one kind, in order ("bind"/"off" together under "bind").
    std::vector<std::string> of(const std::string& kind) const {
        std::vector<std::string> out;
        for (const std::string& call : calls) {
            const std::string head = call.substr(0, call.find(' '));
            if (head == kind || (kind == "bind" && head == "off")) out.push_back(call);
        }
        return out;
    }
    // The binding calls as one line, the way a table reads them.
    std::string bindings() const {
        std::string line;
        for (const std::string& call : of("bind")) {
            if (!line.empty()) line += ", ";
            line += call;
        }
        return line;
    }
    RecordingStream* stream(IVertexArray* array) const {
        const auto found = streams.find(array);
        return found == streams.end() ? nullptr : found->second.get();
    }
    RecordingIndexArray* indexArray(IIndexArray* array) const {
        const auto found = indexArrays.find(array);
        return found == indexArrays.end() ? nullptr : found->second.get();
    }

    IVertexArray* AllocVertexArray(uint32_t format, int32_t count, int32_t usage) override {
        calls.push_back("alloc " + hexText(format) + " " + std::to_string(count) + " " + std::to_string(usage));
        if (failAllocations > 0) {
            --failAllocations;
            return nullptr;
        }
        auto created = std::make_unique<RecordingStream>(format, count, usage, calls);
        IVertexArray* handle = created.get();
        streams[handle] = std::move(created);
        return handle;
    }
    void FreeVertexArray(IVertexArray* array) override {
        const auto found = streams.find(array);
        calls.push_back(found == streams.end() ? "free unknown" : "free " + hexText(array->GetFormat()));
        if (found != streams.end()) streams.erase(found);
    }
    IIndexArray* AllocIndexArray(int32_t count, int32_t usage) override {
        calls.push_back("ialloc " + std::to_string(count) + " " + std::to_string(usage));
        if (failAllocations > 0) {
            --failAllocations;
            return nullptr;
        }
        auto created = std::make_unique<RecordingIndexArray>(count, usage, calls);
        IIndexArray* handle = created.get();
        indexArrays[handle] = std::move(created);
        return handle;
    }
    void FreeIndexArray(IIndexArray* array) override {
        const auto found = indexArrays.find(array);
        calls.push_back(found == indexArrays.end() ? "ifree unknown" : "ifree");
        if (found != indexArrays.end()) indexArrays.erase(found);
    }
    void SetStreamSource(IVertexArray* array, uint32_t mask) override {
        if (!array) {
            calls.push_back("off " + hexText(mask));
        } else if (mask == 0) {
            calls.push_back("bind " + hexText(array->GetFormat()));
        } else {
            calls.push_back("bind " + hexText(array->GetFormat()) + " " + hexText(mask));
        }
    }
    void RenderStreams(int32_t type, int32_t count, void* passParameter) override {
        calls.push_back("draw " + std::to_string(type) + " " + std::to_string(count) + " " +
                        std::to_string(uintptr_t(passParameter)));
    }
    void RenderStreamsFrom(int32_t type, int32_t first, int32_t count, void* passParameter) override {
        calls.push_back("draw " + std::to_string(type) + " " + std::to_string(count) + " " +
                        std::to_string(uintptr_t(passParameter)) + " from " + std::to_string(first));
    }
    void RenderStreamsIndexed(IIndexArray* indices, int32_t type, int32_t count, int32_t first,
                              void* passParameter) override {
        calls.push_back(std::string(indices ? "drawIndexed " : "drawIndexed(null) ") + std::to_string(type) + " " +
                        std::to_string(count) + " " + std::to_string(first) + " " +
                        std::to_string(uintptr_t(passParameter)));
    }
    void RenderStreams(int32_t type, int32_t count, uint32_t mask) override {
        calls.push_back("raw " + std::to_string(type) + " " + std::to_string(count) + " " + hexText(mask));
    }
    void RenderStreamsIndexed(IIndexArray* indices, int32_t type, int32_t count, int32_t first,
                              uint32_t mask) override {
        calls.push_back(std::string(indices ? "rawIndexed " : "rawIndexed(null) ") + std::to_string(type) + " " +
                        std::to_string(count) + " " + std::to_string(first) + " " + hexText(mask));
    }

    // The device's loss hook: default-pool (usage 1) arrays lose what they
    // held; managed ones (usage 0) survive.
    void OnLost() override {
        ID3D9Device::OnLost();
        calls.push_back("lost");
        for (auto& [handle, array] : streams) {
            if (array->usage == 1) array->loseContents();
        }
        for (auto& [handle, array] : indexArrays) {
            if (array->usage == 1) array->loseContents();
        }
    }
};

}  // namespace ferro::test
