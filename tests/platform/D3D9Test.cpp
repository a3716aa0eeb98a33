/*
 * Checks the Direct3D 9 interface on a headless window backend, from device creation through
 * clearing, presenting and pixel read-back to device loss, Reset and adapter queries. The fixture
 * gives a test its interface pointer; the test then makes a window and a device, which the fixture
 * releases afterwards. Pixels are checked by two routes: the frame read from the window layer, and
 * the front buffer copied into a system-memory surface. The adapter list and the creation-failure
 * switch are set through free functions rather than on an object, so they outlive a test until
 * teardown puts them back.
 */
#include "platform/D3D9.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/GLContext.h"
#include "platform/Window.h"

using namespace platform;

namespace {

// Holds the interface, device and window of one test. The device and window start empty because a
// test may create them with its own parameters, or expect creation to fail, and teardown has to
// cope with each case.
class D3D9Test : public ::testing::Test {
protected:
    // The backend is chosen before the interface is made. When an ASSERT fails here, googletest
    // skips the test body but still runs TearDown, so the pointers may be null there.
    void SetUp() override {
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
    }
    // The device goes before the interface that made it and before the window it draws to. The two
    // hooks are reset last; a creation-failure switch left on would make the next SetUp get a null
    // interface.
    void TearDown() override {
        if (device_) device_->Release();
        if (d3d_) d3d_->Release();
        if (isWindow(hwnd_)) destroyWindow(hwnd_);
        setD3D9AdaptersForTesting({});
        setD3D9CreateFailureForTesting(false);
    }
    // Makes a windowed device over a new popup window. Back-buffer width and height stay zero, so
    // creation fills them in, and params_ is a member so that tests can read the result and pass
    // it to Reset. D3DFMT_UNKNOWN as depth asks for no depth buffer. The window check is an EXPECT
    // because a googletest ASSERT cannot be used in a function that returns a value.
    HRESULT create(int32_t width, int32_t height, D3DFORMAT depth = D3DFMT_D24S8) {
        hwnd_ = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, width, height, 0);
        EXPECT_NE(hwnd_, 0u);
        params_ = D3DPRESENT_PARAMETERS{};
        params_.BackBufferFormat = D3DFMT_X8R8G8B8;
        params_.BackBufferCount = 1;
        params_.SwapEffect = D3DSWAPEFFECT_DISCARD;
        params_.hDeviceWindow = hwnd_;
        params_.Windowed = 1;
        params_.EnableAutoDepthStencil = depth != D3DFMT_UNKNOWN;
        params_.AutoDepthStencilFormat = depth;
        return d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params_,
                                  &device_);
    }
    // The pixel at (x, y), top row first, as 0xRRGGBBAA.
    static uint32_t pixel(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y) {
        // Rows are packed without padding, four bytes a pixel: in a frame 64 wide, pixel (8, 3)
        // starts at byte (3 * 64 + 8) * 4 = 800.
        const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        // The first byte lands highest, so alpha comes last here but first in a Direct3D colour:
        // 0xFF3366CC given to Clear is expected back as 0x3366CCFF.
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    }

    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    HWND hwnd_ = 0;
    D3DPRESENT_PARAMETERS params_{};
};

TEST_F(D3D9Test, ClearAndPresentReadBackExactPixelsWithTheViewportCountedFromTheTop) {
    ASSERT_EQ(create(64, 32), D3D_OK);
    // A zero back-buffer size takes the window's client size.
    EXPECT_EQ(params_.BackBufferWidth, 64u);
    EXPECT_EQ(params_.BackBufferHeight, 32u);
    ASSERT_EQ(device_->BeginScene(), D3D_OK);
    // With no rectangles given, Clear covers the current viewport, which on a new device is the
    // whole back buffer.
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF3366CCu, 1.0f, 0),
              D3D_OK);
    // A viewport in the top-left corner: the second clear only touches it,
    // and the colour write mask does not hold a clear back.
    D3DVIEWPORT9 corner{0, 0, 8, 4, 0.0f, 1.0f};
    ASSERT_EQ(device_->SetViewport(&corner), D3D_OK);
    ASSERT_EQ(device_->SetRenderState(D3DRS_COLORWRITEENABLE, 0), D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->EndScene(), D3D_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), D3D_OK);

    std::vector<uint8_t> rgba;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(readFrame(rgba, w, h));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 32);
    // The 8 by 4 viewport covers x 0 to 7 and y 0 to 3, so (7, 3) is its last pixel, and (8, 3)
    // and (0, 4) are the nearest ones outside it. If rows were counted from the bottom, (0, 0)
    // would still hold the first colour.
    EXPECT_EQ(pixel(rgba, w, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(pixel(rgba, w, 7, 3), 0xFF0000FFu);
    EXPECT_EQ(pixel(rgba, w, 8, 3), 0x3366CCFFu);
    EXPECT_EQ(pixel(rgba, w, 0, 4), 0x3366CCFFu);
    EXPECT_EQ(pixel(rgba, w, 63, 31), 0x3366CCFFu);
}

// The desktop is set to 40 by 30 and the 16 by 8 window sits at (5, 3), away from the origin, so a
// copy that ignored the window's position would put the colour in the wrong place.
TEST_F(D3D9Test, FrontBufferDataPlacesTheClientAreaAtItsScreenPosition) {
    D3D9AdapterDescription adapter;
    adapter.desktop = {40, 30, 60, D3DFMT_X8R8G8B8};
    setD3D9AdaptersForTesting({adapter});
    hwnd_ = createWindow(0, "STATIC", "d3d", WS_POPUP, 5, 3, 16, 8, 0);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = 1;
    params.hDeviceWindow = hwnd_;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, hwnd_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_),
              D3D_OK);
    ASSERT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF3366CCu, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), D3D_OK);

    D3DDISPLAYMODE mode{};
    // A windowed device reports the desktop's mode, not its own 16 by 8 back buffer, and this is
    // the size GetFrontBufferData wants of its target.
    ASSERT_EQ(device_->GetDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 40u);
    EXPECT_EQ(mode.Height, 30u);
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(20, 30, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr),
              D3D_OK);
    EXPECT_EQ(device_->GetFrontBufferData(0, small), D3DERR_INVALIDCALL);  // not the display-mode size
    small->Release();
    // The same size and format is refused in the default pool. The out pointer stays null, so
    // there is nothing to release.
    IDirect3DSurface9* unlockable = nullptr;
    EXPECT_EQ(device_->CreateOffscreenPlainSurface(40, 30, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &unlockable, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(unlockable, nullptr);

    IDirect3DSurface9* screen = nullptr;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(40, 30, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &screen, nullptr),
              D3D_OK);
    ASSERT_EQ(device_->GetFrontBufferData(0, screen), D3D_OK);
    // The client rectangle (5, 3)-(21, 11), locked as a sub-rectangle.
    const Rect client{5, 3, 21, 11};
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(screen->LockRect(&locked, &client, 0), D3D_OK);
    // The refused call gets the same struct as the successful one, and the reads below depend on
    // it leaving the first lock's pitch and pointer alone.
    EXPECT_EQ(screen->LockRect(&locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    // The pitch belongs to the whole 40-pixel surface, 160 bytes, although only 16 pixels across
    // are locked.
    EXPECT_EQ(locked.Pitch, 40 * 4);
    // Coordinates count from the corner of the locked rectangle, where pBits points. So (16, 7) is
    // screen pixel (21, 10), just past the exclusive right edge, and (-1, 0) is screen pixel (4,
    // 3), still within the surface's memory.
    auto at = [&](int32_t x, int32_t y) {
        uint32_t value;
        std::memcpy(&value, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
        return value;  // A8R8G8B8 read as a little-endian word
    };
    EXPECT_EQ(at(0, 0), 0xFF3366CCu);
    EXPECT_EQ(at(15, 7), 0xFF3366CCu);
    EXPECT_EQ(at(16, 7), 0u);  // right of the window
    EXPECT_EQ(at(-1, 0), 0u);  // left of it
    ASSERT_EQ(screen->UnlockRect(), D3D_OK);
    // The right edge at 41 is one past the 40-pixel width. The surface was unlocked first, so the
    // refusal can only come from the rectangle.
    const Rect outside{30, 20, 41, 30};
    EXPECT_EQ(screen->LockRect(&locked, &outside, 0), D3DERR_INVALIDCALL);
    screen->Release();
}

TEST_F(D3D9Test, RefusedCallsReturnInvalidCall) {
    ASSERT_EQ(create(32, 32, D3DFMT_D24X8), D3D_OK);
    // No stencil in the depth buffer, a viewport outside the back buffer, a
    // second BeginScene, an unknown transform.
    EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0), D3DERR_INVALIDCALL);
    // Starting at 16 with a size of 32, it would reach 48 on a 32 by 32 back buffer.
    D3DVIEWPORT9 outside{16, 16, 32, 32, 0.0f, 1.0f};
    EXPECT_EQ(device_->SetViewport(&outside), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->BeginScene(), D3D_OK);
    EXPECT_EQ(device_->BeginScene(), D3DERR_INVALIDCALL);
    D3DMATRIX m{};
    EXPECT_EQ(device_->SetTransform(5, &m), D3DERR_INVALIDCALL);
    float plane[4] = {1, 0, 0, 0};
    // Direct3D 9 has at most six user clip planes, numbered from 0, so 6 is the first index out of
    // range.
    EXPECT_EQ(device_->SetClipPlane(6, plane), D3DERR_INVALIDCALL);
    EXPECT_EQ(device_->SetRenderState(D3DRS_COUNT, 0), D3DERR_INVALIDCALL);
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

// Takes the device through both loss states in order: while lost, neither Present nor Reset works;
// once it may be reset, Reset is accepted and brings it back. TestCooperativeLevel names the state
// at each step.
TEST_F(D3D9Test, LostDeviceRefusesPresentAndResetUntilItMayBeResetThenStartsFromDefaults) {
    ASSERT_EQ(create(32, 16), D3D_OK);
    // Set to something other than the default, so that the value read after Reset shows whether
    // render states were put back.
    ASSERT_EQ(device_->SetRenderState(D3DRS_ZFUNC, D3DCMP_GREATER), D3D_OK);
    setD3D9DeviceLossForTesting(device_, D3D9LossState::Lost);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->Present(nullptr, nullptr, 0, nullptr), D3DERR_DEVICELOST);
    EXPECT_EQ(device_->Reset(&params_), D3DERR_DEVICELOST);
    setD3D9DeviceLossForTesting(device_, D3D9LossState::NotReset);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    // Creation wrote 32 and 16 here. Zeroing them makes Reset take the size from the window again,
    // which the back buffer's description confirms below.
    params_.BackBufferWidth = 0;
    params_.BackBufferHeight = 0;
    ASSERT_EQ(device_->Reset(&params_), D3D_OK);
    EXPECT_EQ(device_->TestCooperativeLevel(), D3D_OK);
    uint32_t value = 0;
    ASSERT_EQ(device_->GetRenderState(D3DRS_ZFUNC, &value), D3D_OK);
    EXPECT_EQ(value, D3DCMP_LESSEQUAL);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(device_->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(back->GetDesc(&desc), D3D_OK);
    // GetBackBuffer hands out a counted reference. The description is already copied, so the
    // surface can go before the checks.
    back->Release();
    EXPECT_EQ(desc.Width, 32u);
    EXPECT_EQ(desc.Height, 16u);
    EXPECT_EQ(desc.Format, D3DFMT_X8R8G8B8);
}

TEST_F(D3D9Test, ConfiguredAdaptersDriveModesChecksAndCreation) {
    D3D9AdapterDescription first;
    first.description = "Adapter A";
    first.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    first.modes = {{640, 480, 60, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_R5G6B5}, {1024, 768, 60, D3DFMT_X8R8G8B8}};
    first.depthFormats = {D3DFMT_D16};
    // The copy keeps the modes and depth formats. deviceTypes holds one bit for each device type,
    // so this adapter answers for the reference type alone, and the HAL query on adapter 1 further
    // down fails.
    D3D9AdapterDescription second = first;
    second.description = "Adapter B";
    second.deviceTypes = 1u << D3DDEVTYPE_REF;
    second.caps.DevCaps = 0;
    second.createResult = D3DERR_NOTAVAILABLE;
    setD3D9AdaptersForTesting({first, second});

    ASSERT_EQ(d3d_->GetAdapterCount(), 2u);
    D3DADAPTER_IDENTIFIER9 id{};
    ASSERT_EQ(d3d_->GetAdapterIdentifier(1, 0, &id), D3D_OK);
    EXPECT_STREQ(id.Description, "Adapter B");
    // Two of the three modes have this format. A mode index counts within one format, so for
    // R5G6B5 index 0 is the 800 by 600 mode and index 1 is already out of range.
    EXPECT_EQ(d3d_->GetAdapterModeCount(0, D3DFMT_X8R8G8B8), 2u);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_R5G6B5, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, 800u);
    EXPECT_EQ(d3d_->EnumAdapterModes(0, D3DFMT_R5G6B5, 1, &mode), D3DERR_INVALIDCALL);

    // The back buffer must suit the adapter format; 10-bit is full-screen only.
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, 1), D3D_OK);
    // A failed HRESULT is negative, so these comparisons accept any failure code.
    EXPECT_LT(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, 1), 0);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A2R10G10B10, D3DFMT_A2R10G10B10, 0), D3D_OK);
    EXPECT_EQ(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_R5G6B5, D3DFMT_R5G6B5, 0), D3D_OK);
    EXPECT_LT(d3d_->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, 0), 0);
    EXPECT_LT(d3d_->CheckDeviceType(1, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, 1), 0);
    EXPECT_EQ(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      D3DFMT_D16),
              D3D_OK);
    // D24S8 fails, and D32 in the match below, because depthFormats lists D16 alone.
    EXPECT_LT(d3d_->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE,
                                      D3DFMT_D24S8),
              0);
    EXPECT_LT(d3d_->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D32), 0);
    uint32_t levels = 0;
    // The fourth argument asks about windowed use and the fifth is the multisample type: none is
    // available with one quality level, four samples are refused.
    EXPECT_EQ(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 0, &levels), D3D_OK);
    EXPECT_EQ(levels, 1u);
    EXPECT_LT(d3d_->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 1, 4, &levels), 0);

    D3DCAPS9 caps{};
    ASSERT_EQ(d3d_->GetDeviceCaps(1, D3DDEVTYPE_REF, &caps), D3D_OK);
    EXPECT_EQ(caps.AdapterOrdinal, 1u);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
    EXPECT_EQ(caps.DevCaps, 0u);

    hwnd_ = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, 16, 16, 0);
    D3DPRESENT_PARAMETERS params{};
    params.Windowed = 1;
    params.hDeviceWindow = hwnd_;
    // The configured createResult comes back unchanged, and the device pointer must stay null,
    // because TearDown releases whatever is in it.
    EXPECT_EQ(d3d_->CreateDevice(1, D3DDEVTYPE_REF, hwnd_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_),
              D3DERR_NOTAVAILABLE);
    EXPECT_EQ(device_, nullptr);
    // Hardware vertex processing needs the caps bit.
    second.createResult = D3D_OK;
    // The list was built from copies, so the change to second takes effect only once the adapters
    // are set again.
    setD3D9AdaptersForTesting({first, second});
    EXPECT_EQ(d3d_->CreateDevice(1, D3DDEVTYPE_REF, hwnd_, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device_),
              D3DERR_INVALIDCALL);
    const uint32_t before = liveD3D9DevicesForTesting();
    ASSERT_EQ(d3d_->CreateDevice(1, D3DDEVTYPE_REF, hwnd_, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &params, &device_),
              D3D_OK);
    EXPECT_EQ(liveD3D9DevicesForTesting(), before + 1);
    EXPECT_EQ(device_->Release(), 0u);
    // This reference is already given up; left in place, the pointer would be released a second
    // time by TearDown.
    device_ = nullptr;
    EXPECT_EQ(liveD3D9DevicesForTesting(), before);

    // The switch stays on until TearDown. The interface made in SetUp is unaffected by it and is
    // released there as usual.
    setD3D9CreateFailureForTesting(true);
    EXPECT_EQ(Direct3DCreate9(D3D_SDK_VERSION), nullptr);
}

}  // namespace
