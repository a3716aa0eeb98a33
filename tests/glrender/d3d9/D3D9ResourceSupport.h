#pragma once
// A real Direct3D 9 render device ("$RenderDevice") on a headless window,
// the kernel's file tree with a host folder at "/game", and a pixel
// converter standing in for the image library's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "../RenderTestSupport.h"
#include "glrender/d3d9/D3D9Formats.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9TextureManager.h"
#include "glrender/device/RenderGL.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/server/Resource.h"
#include "platform/D3D9.h"
#include "platform/Window.h"
#include "support/TestSupport.h"
#include "vfs/FileSystem.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

// Engine formats 0 and 5 (4 bytes) and 8 (3 bytes): copies the bytes they
// share, as the image library's converter does for these layouts.
inline uint32_t testFormatBits(int32_t format) { return format == 8 ? 24 : format == 0 || format == 5 ? 32 : 0; }
inline void testConvert(int32_t from, int32_t to, const uint8_t* s, uint8_t* d) {
    const uint32_t in = testFormatBits(from) / 8, out = testFormatBits(to) / 8;
    std::memcpy(d, s, std::min(in, out));
    if (out == 4 && in == 3) d[3] = 0xFF;
}

class D3D9ResourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        vexel::kernel::installMainFileSystem();
        server = vexel::kernel::l3Kernel_GetServer();
        // Device tests in the same process install a factory of their own
        // and leave none behind.
        vexel::kernel::l3ObjectFactory::install(server->getFactory());
        fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        ASSERT_TRUE(fs->CreateDirectory("/game"));
        ASSERT_TRUE(fs->MountVFS("/game", vexel::kernel::kMountHostFolder, dir.path().string().c_str()));
        vexel::glrender::RegisterRenderClasses();
        hwnd = platform::createWindow(0, "STATIC", "d3d", platform::WS_POPUP, 0, 0, 64, 64, 0);
        ASSERT_NE(hwnd, 0u);
        device.reset(dynamic_cast<vexel::glrender::ID3D9Device*>(
            vexel::kernel::l3Kernel_CreateObject("ID3D9Device", "$RenderDevice")));
        ASSERT_TRUE(device);
        ASSERT_EQ(device->GetCoreDevice().CreateDevice(0, true, 0, 0, device.get(), hwnd), 0);
        d3d = device->GetD3DDevice();
        ASSERT_NE(d3d, nullptr);
        textures = std::make_unique<vexel::glrender::ID3D9TextureManager>(device.get());
        vexel::glrender::SetTextureImageCodecs(nullptr, testConvert, testFormatBits);
    }
    void TearDown() override {
        textures.reset();
        vexel::glrender::ReleaseWhiteTexture();
        vexel::glrender::SetTextureImageCodecs(nullptr, nullptr, nullptr);
        if (device) device->Close();
        device.reset();
        vexel::kernel::l3Resource_clearCache();
        if (vexel::kernel::l3ObjectFactory* factory = server->getFactory()) factory->destroyAll();
        vexel::kernel::l3Kernel_Finalize();
        if (platform::isWindow(hwnd)) platform::destroyWindow(hwnd);
    }

    TempDir dir;
    vexel::kernel::l3KernelServer* server = nullptr;
    vexel::kernel::l3VFS* fs = nullptr;
    platform::HWND hwnd = 0;
    vexel::utils::AutoRef<vexel::glrender::ID3D9Device> device;
    platform::IDirect3DDevice9* d3d = nullptr;
    std::unique_ptr<vexel::glrender::ID3D9TextureManager> textures;
    RenderLogCapture log;
};

}  // namespace ferro::test
