// Device creation on the Direct3D-9-shaped layer: enumeration, settings
// matching, creation, reset, loss and recovery, seen through a recording
// owner.
#include "glrender/d3d9/D3D9CoreDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "platform/D3D9.h"
#include "platform/Window.h"

using namespace vexel::glrender;
using namespace platform;

namespace {

// Accepts everything and writes down each callback.
class RecordingOwner : public D3D9DeviceCallbacks {
public:
    // The call is written down before the answer is given, so a refusal also shows up in calls.
    // One flag lets a test play an owner that turns the settings down.
    bool ModifySettings(D3D9DeviceSettings&, const D3DCAPS9&) override {
        calls.push_back("ModifySettings");
        return acceptSettings;
    }
    // Format questions are answered but not recorded, so enumeration cannot disturb the tests that
    // compare calls or expect it to be empty.
    bool IsFormatAcceptable(const D3DCAPS9&, D3DFORMAT, D3DFORMAT, bool) override { return true; }
    bool OnCreate(IDirect3DDevice9*, const D3DSURFACE_DESC&) override {
        calls.push_back("OnCreate");
        return true;
    }
    // The descriptor is copied, so a test can compare the back buffer size the owner was told with
    // the size it asked for.
    bool OnReset(IDirect3DDevice9*, const D3DSURFACE_DESC& desc) override {
        calls.push_back("OnReset");
        lastReset = desc;
        return true;
    }
    void OnLost() override { calls.push_back("OnLost"); }
    void OnDestroy() override { calls.push_back("OnDestroy"); }

    // The callbacks other than ModifySettings, in order.
    std::vector<std::string> lifecycle() const {
        // A recorded run of ModifySettings, OnCreate, OnReset comes back as OnCreate, OnReset. The
        // expected lists can then state the create and reset order without depending on how often
        // the settings are offered.
        std::vector<std::string> out;
        for (const auto& call : calls) {
            if (call != "ModifySettings") out.push_back(call);
        }
        return out;
    }

    // Nothing here empties the list. A test clears it before each phase it wants to look at alone.
    std::vector<std::string> calls;
    D3DSURFACE_DESC lastReset{};
    bool acceptSettings = true;
};

// Builds the card the scenarios vary. The 320x240 mode lies under the 640x480 minimum, 640x480
// comes in two refresh rates so that the choice of rate shows, and the R5G6B5 modes serve the
// 16-bit desktop.
D3D9AdapterDescription adapter(const char* description) {
    D3D9AdapterDescription a;
    a.description = description;
    a.desktop = {1024, 768, 60, D3DFMT_X8R8G8B8};
    a.modes = {{320, 240, 60, D3DFMT_X8R8G8B8},   {640, 480, 60, D3DFMT_X8R8G8B8},
               {640, 480, 75, D3DFMT_X8R8G8B8},   {800, 600, 60, D3DFMT_X8R8G8B8},
               {1024, 768, 60, D3DFMT_X8R8G8B8},  {1024, 768, 60, D3DFMT_R5G6B5},
               {800, 600, 60, D3DFMT_R5G6B5}};
    return a;
}

class D3D9CoreDeviceTest : public ferro::test::RenderTest {
protected:
    void SetUp() override {
        RenderTest::SetUp();
        // A popup has no frame, so the client area is the full 200x100. The windowed 0x0 scenario
        // expects exactly that as its back buffer size.
        hwnd = createWindow(0, "STATIC", "d3d", WS_POPUP, 0, 0, 200, 100, 0);
        ASSERT_NE(hwnd, 0u);
    }
    // The core goes first, while its window and adapters still exist. The adapter list and the
    // creation failure flag are set through free functions and outlive the fixture, so they are
    // put back for the next test.
    void TearDown() override {
        core.reset();
        if (isWindow(hwnd)) destroyWindow(hwnd);
        setD3D9AdaptersForTesting({});
        setD3D9CreateFailureForTesting(false);
        RenderTest::TearDown();
    }

    HWND hwnd = 0;
    RecordingOwner owner;
    std::unique_ptr<CD3D9CoreDevice> core = std::make_unique<CD3D9CoreDevice>();
    ferro::test::RenderLogCapture log;
};

// One row of the creation table. The check runs only after creation has succeeded, and it gets a
// log that holds nothing from earlier rows.
struct CreationCase {
    const char* name;
    std::vector<D3D9AdapterDescription> adapters;
    bool windowed;
    // Zero for both means that no size is asked for: full screen then takes the mode nearest the
    // desktop, and a window takes its client size.
    int32_t width, height;
    std::function<void(const CD3D9CoreDevice&, const ferro::test::RenderLogCapture&)> check;
};

TEST_F(D3D9CoreDeviceTest, CreationScenarios) {
    D3D9AdapterDescription perfHUD = adapter("NVIDIA PerfHUD");
    // The field is a bit mask indexed by device type. With HAL as 1 and REF as 2 this gives binary
    // 110. The shifts bind tighter than the or, so no brackets are needed.
    perfHUD.deviceTypes = 1u << D3DDEVTYPE_HAL | 1u << D3DDEVTYPE_REF;
    D3D9AdapterDescription noStencil = adapter("No stencil");
    // With D32 gone, the target of 4 x 8 = 32 bits has no exact match. D24X8 is 8 bits away and
    // D16 is 16 away, so D24X8 should win.
    noStencil.depthFormats = {D3DFMT_D16, D3DFMT_D24X8};
    D3D9AdapterDescription sixteenBit = adapter("Sixteen");
    // Only the desktop format changes. The mode list still holds modes of both depths, so the
    // 16-bit choice has to come from the desktop.
    sixteenBit.desktop.Format = D3DFMT_R5G6B5;

    const CreationCase cases[] = {
        {"duplicate descriptions get the ordinal", {adapter("Same Card"), adapter("same card")}, true, 0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             // A failing ASSERT inside a check leaves only that lambda, so the table goes on with
             // the next row. Here it also guards the two index accesses below.
             ASSERT_EQ(c.GetEnumeration().Adapters().size(), 2u);
             // The two names differ only in case and still count as duplicates. Each keeps its own
             // spelling in front of its ordinal.
             EXPECT_EQ(c.GetEnumeration().Adapters()[0]->uniqueDescription, "Same Card (#0)");
             EXPECT_EQ(c.GetEnumeration().Adapters()[1]->uniqueDescription, "same card (#1)");
             EXPECT_STREQ(c.GetDeviceStateText(), "HAL (hw vp): Same Card (#0)");
         }},
        {"a unique description is kept as it is, cut to 100 characters",
         {adapter(std::string(120, 'x').c_str())}, true, 0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             EXPECT_EQ(c.GetEnumeration().Adapters()[0]->uniqueDescription, std::string(100, 'x'));
         }},
        {"a PerfHUD adapter gets a reference device", {adapter("Plain"), perfHUD}, true, 0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture& log) {
             // Ordinal 1 is the PerfHUD adapter, which is listed with a reference type. The device
             // itself still starts on the plain card, because this owner leaves the offered
             // settings alone.
             EXPECT_EQ(c.GetEnumeration().GetDeviceType(1, D3DDEVTYPE_REF) != nullptr, true);
             EXPECT_EQ(c.GetExitCode(), 0u);
             EXPECT_EQ(log.count("--------->  State : HAL (hw vp): Plain"), 1);
         }},
        {"modes below 640x480 are never offered; full screen 320x240 gets 640x480", {adapter("Card")}, false, 320,
         240,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             for (const auto& mode : c.GetEnumeration().Adapters()[0]->displayModes) EXPECT_GE(mode.Width, 640u);
             ASSERT_NE(c.GetSettings(), nullptr);
             EXPECT_EQ(c.GetSettings()->pp.BackBufferWidth, 640u);
             EXPECT_EQ(c.GetSettings()->pp.BackBufferHeight, 480u);
             EXPECT_EQ(c.GetSettings()->pp.Windowed, 0);
             // The display follows the device into full screen.
             EXPECT_EQ(desktopMode().width, 640u);
             // The desktop rate is the target: 60 of the two 640x480 modes.
             EXPECT_EQ(c.GetSettings()->pp.FullScreen_RefreshRateInHz, 60u);
         }},
        {"full screen 0x0 gets the mode nearest the desktop", {adapter("Card")}, false, 0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             EXPECT_EQ(c.GetSettings()->pp.BackBufferWidth, 1024u);
             EXPECT_EQ(c.GetSettings()->pp.BackBufferHeight, 768u);
         }},
        {"windowed 0x0 keeps 0x0 and the device takes the client size", {adapter("Card")}, true, 0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             EXPECT_EQ(c.GetSettings()->pp.BackBufferWidth, 0u);
             EXPECT_EQ(c.GetBackBufferDesc().Width, 200u);
             EXPECT_EQ(c.GetBackBufferDesc().Height, 100u);
         }},
        {"depth-stencil with Any rules: nearest to 4x the channel bits, fewest stencil bits", {adapter("Card")}, true,
         0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture& log) {
             // X8R8G8B8 has 8 bits per channel, so the depth target is 32 bits. D32 meets it
             // exactly and carries no stencil bits.
             EXPECT_EQ(c.GetSettings()->pp.AutoDepthStencilFormat, D3DFMT_D32);
             EXPECT_EQ(c.GetSettings()->pp.EnableAutoDepthStencil, 1);
             EXPECT_EQ(c.GetSettings()->pp.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
             // The first request has swap effect 0, so no multisampling.
             EXPECT_EQ(c.GetSettings()->pp.MultiSampleType, 0u);
             EXPECT_EQ(log.count("--------->  Dsiplay Format : X8R8G8B8 (D32)"), 1);
         }},
        {"without D32 the 24-bit depth without stencil wins", {noStencil}, true, 0, 0,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             EXPECT_EQ(c.GetSettings()->pp.AutoDepthStencilFormat, D3DFMT_D24X8);
         }},
        {"a 16-bit desktop runs windowed in its own format", {sixteenBit}, true, 300, 200,
         [](const CD3D9CoreDevice& c, const ferro::test::RenderLogCapture&) {
             EXPECT_EQ(c.GetSettings()->adapterFormat, D3DFMT_R5G6B5);
             EXPECT_EQ(c.GetSettings()->pp.BackBufferFormat, D3DFMT_R5G6B5);
             EXPECT_EQ(c.GetSettings()->pp.AutoDepthStencilFormat, D3DFMT_D16);
             EXPECT_EQ(c.GetSettings()->pp.BackBufferWidth, 300u);
         }},
    };
    // The adapter list is installed before the new core is made, so it is in place whenever that
    // core enumerates.
    for (const CreationCase& test : cases) {
        SCOPED_TRACE(test.name);
        setD3D9AdaptersForTesting(test.adapters);
        // The new core is constructed before the assignment destroys the old one, so the previous
        // row's device is still alive until this statement ends.
        core = std::make_unique<CD3D9CoreDevice>();
        // A full-screen device spreads its window over the screen.
        ASSERT_TRUE(moveWindow(hwnd, 0, 0, 200, 100, false));
        // The checks expect a line exactly once, so lines left from earlier rows would spoil the
        // count.
        log.lines.clear();
        // This has to be an ASSERT, because the checks dereference GetSettings. A failure here
        // ends the whole table, not just the row.
        ASSERT_EQ(core->CreateDevice(0, test.windowed, test.width, test.height, &owner, hwnd), 0);
        ASSERT_NE(core->GetDevice(), nullptr);
        EXPECT_TRUE(core->IsReady());
        test.check(*core, log);
    }
}

// With no other card present, ordinal 0 is the PerfHUD adapter itself. The type is read from the
// device's own capabilities, since the settings do not show the switch.
TEST_F(D3D9CoreDeviceTest, PerfHUDAdapterAloneRunsOnTheReferenceDevice) {
    D3D9AdapterDescription perfHUD = adapter("PerfHUD Adapter");
    perfHUD.deviceTypes = 1u << D3DDEVTYPE_HAL | 1u << D3DDEVTYPE_REF;
    setD3D9AdaptersForTesting({perfHUD});
    ASSERT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), 0);
    // Creation took the reference type; the settings still read HAL, as the
    // owner (not this recording one) is where the type is switched.
    ASSERT_NE(core->GetDevice(), nullptr);
    D3DCAPS9 caps{};
    core->GetDevice()->GetDeviceCaps(&caps);
    EXPECT_EQ(caps.DeviceType, D3DDEVTYPE_REF);
}

TEST_F(D3D9CoreDeviceTest, CallbacksRunLostDestroyCreateResetOnRecreationAndLostResetOnReset) {
    setD3D9AdaptersForTesting({adapter("Card")});
    ASSERT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), 0);
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnCreate", "OnReset"}));

    owner.calls.clear();
    // The settings are copied because the pointer leads to what the core holds, and the core may
    // replace that during the change it is asked to make.
    const D3D9DeviceSettings current = *core->GetSettings();
    // The settings are equal to the current ones, so the last argument has to force the
    // re-creation. The null device lets the core create its own.
    ASSERT_EQ(core->ChangeDevice(current, nullptr, true), 0);
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnLost", "OnDestroy", "OnCreate", "OnReset"}));

    owner.calls.clear();
    // The window is resized first, so that its client area agrees with the back buffer size asked
    // for next.
    ASSERT_TRUE(moveWindow(hwnd, 0, 0, 300, 150, false));
    ASSERT_EQ(core->ResizeBackBuffer(300, 150), 0);
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnLost", "OnReset"}));
    EXPECT_EQ(owner.lastReset.Width, 300u);
    EXPECT_EQ(owner.lastReset.Height, 150u);
    // The same size again is not a reset.
    owner.calls.clear();
    ASSERT_EQ(core->ResizeBackBuffer(300, 150), 0);
    EXPECT_TRUE(owner.calls.empty());

    owner.calls.clear();
    // The owner is told of the loss before the destruction, as on re-creation. Afterwards the
    // device, the settings and the Direct3D object all read null, so callers must test for that.
    core->Shutdown(0);
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnLost", "OnDestroy"}));
    EXPECT_EQ(core->GetDevice(), nullptr);
    EXPECT_EQ(core->GetSettings(), nullptr);
    EXPECT_EQ(core->GetDirect3D(), nullptr);
}

TEST_F(D3D9CoreDeviceTest, ResetMeetingALostDeviceWaitsUntilTheDeviceMayBeReset) {
    setD3D9AdaptersForTesting({adapter("Card")});
    ASSERT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), 0);
    // The layer knows two stages of loss. In Lost a reset is refused; in NotReset the device may
    // be reset. The test passes through them in that order.
    setD3D9DeviceLossForTesting(core->GetDevice(), D3D9LossState::Lost);
    // The size has to differ from the current 200x100, because a resize to the same size would not
    // attempt a reset at all.
    ASSERT_TRUE(moveWindow(hwnd, 0, 0, 300, 150, false));
    owner.calls.clear();
    // The reset fails with device-lost: not an error, the device is marked lost.
    EXPECT_EQ(core->ResizeBackBuffer(300, 150), 0);
    EXPECT_TRUE(core->IsDeviceLost());
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnLost"}));

    // While the layer still reports Lost, nothing is retried and OnLost is not repeated, so the
    // owner releases its resources once per loss.
    core->HandleLostDevice();
    EXPECT_TRUE(core->IsDeviceLost());
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnLost"}));

    // Only now does OnReset follow the single OnLost. The back buffer comes out 300 wide, so the
    // size asked for during the loss is not forgotten.
    setD3D9DeviceLossForTesting(core->GetDevice(), D3D9LossState::NotReset);
    core->HandleLostDevice();
    EXPECT_FALSE(core->IsDeviceLost());
    EXPECT_EQ(owner.lifecycle(), (std::vector<std::string>{"OnLost", "OnReset"}));
    EXPECT_EQ(core->GetBackBufferDesc().Width, 300u);
    // Healthy again: nothing more happens.
    owner.calls.clear();
    core->HandleLostDevice();
    EXPECT_TRUE(owner.calls.empty());
}

TEST_F(D3D9CoreDeviceTest, DesktopDepthChangeWhileLostMovesTheWindowedDeviceToTheNewFormat) {
    setD3D9AdaptersForTesting({adapter("Card")});
    ASSERT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), 0);
    ASSERT_EQ(core->GetSettings()->adapterFormat, D3DFMT_X8R8G8B8);
    // No reset has failed here, so the core is marked lost by hand. The next line puts the layer
    // into the matching stage.
    core->SetDeviceLost(true);
    setD3D9DeviceLossForTesting(core->GetDevice(), D3D9LossState::NotReset);
    setD3D9DesktopFormatForTesting(0, D3DFMT_R5G6B5);
    core->HandleLostDevice();
    ASSERT_NE(core->GetSettings(), nullptr);
    EXPECT_EQ(core->GetSettings()->adapterFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(core->GetSettings()->pp.BackBufferFormat, D3DFMT_R5G6B5);
    // Still marked lost until the next frame's cooperative-level test passes.
    EXPECT_TRUE(core->IsDeviceLost());
    core->HandleLostDevice();
    EXPECT_FALSE(core->IsDeviceLost());
}

TEST_F(D3D9CoreDeviceTest, FailuresReportTheirCodeAndLeaveNoDevice) {
    D3D9AdapterDescription broken = adapter("Card");
    // The adapter is enumerated normally and fails only when the device is created. The code it
    // gives must reach the caller unchanged.
    broken.createResult = D3DERR_NOTAVAILABLE;
    setD3D9AdaptersForTesting({broken});
    EXPECT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(core->GetDevice(), nullptr);
    EXPECT_EQ(core->GetSettings(), nullptr);
    EXPECT_EQ(core->GetExitCode(), 1u);
    // The test looks at lifecycle rather than calls, because ModifySettings may have run before
    // the creation failed.
    EXPECT_TRUE(owner.lifecycle().empty());

    // No adapter that can do full screen at all: nothing compatible.
    D3D9AdapterDescription noModes = adapter("Card");
    // The only mode lies under 640x480 and is filtered out, which leaves full screen nothing to
    // choose from.
    noModes.modes = {{320, 240, 60, D3DFMT_X8R8G8B8}};
    setD3D9AdaptersForTesting({noModes});
    core = std::make_unique<CD3D9CoreDevice>();
    EXPECT_EQ(core->CreateDevice(0, false, 800, 600, &owner, hwnd), D3DAPPERR_NOCOMPATIBLEDEVICES);

    // An owner refusing the first settings.
    setD3D9AdaptersForTesting({adapter("Card")});
    core = std::make_unique<CD3D9CoreDevice>();
    // The flag stays false to the end of the test. The later cases return codes other than
    // E_ABORT, so they stop before this refusal could decide the result.
    owner.acceptSettings = false;
    log.lines.clear();
    EXPECT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), E_ABORT);
    EXPECT_EQ(core->GetExitCode(), 3u);
    EXPECT_EQ(log.count("Error : Could not find any compatible Direct3D devices.\n"), 1);

    setD3D9CreateFailureForTesting(true);
    core = std::make_unique<CD3D9CoreDevice>();
    log.lines.clear();
    // The failure code here is a plain 1. As an HRESULT that is not negative, so callers have to
    // compare with 0 instead of testing the sign.
    EXPECT_EQ(core->CreateDevice(0, true, 0, 0, &owner, hwnd), 1);
    EXPECT_EQ(log.count("[CD3D9CoreDevice::CreateDevice]: D3D creating failed.\n"), 1);

    // The forced failure has to be switched off first, or the case without a window would end with
    // 1 as well.
    setD3D9CreateFailureForTesting(false);
    core = std::make_unique<CD3D9CoreDevice>();
    log.lines.clear();
    // Without a window no device type survives, so nothing is compatible.
    EXPECT_EQ(core->CreateDevice(0, true, 0, 0, &owner, 0), D3DAPPERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(log.count("[CD3DEnumeration::EnumerateDevices] hWnd is NULL"), 1);
}

TEST(D3D9Formats, ChannelDepthStencilBitsAndNames) {
    EXPECT_EQ(ColorChannelBits(D3DFMT_X8R8G8B8), 8u);
    EXPECT_EQ(ColorChannelBits(D3DFMT_X1R5G5B5), 5u);
    EXPECT_EQ(ColorChannelBits(D3DFMT_A2R10G10B10), 10u);
    // A depth format has no colour channels and gives 0 rather than an error.
    EXPECT_EQ(ColorChannelBits(D3DFMT_D16), 0u);
    EXPECT_EQ(DepthBits(D3DFMT_D15S1), 15u);
    // Only the S part counts as stencil: D24X4S4 has 4 bits, and the unused X bits of D24X8 add
    // none.
    EXPECT_EQ(StencilBits(D3DFMT_D24X4S4), 4u);
    EXPECT_EQ(StencilBits(D3DFMT_D24X8), 0u);
    EXPECT_STREQ(FormatName(D3DFMT_D24S8, true), "D3DFMT_D24S8");
    EXPECT_STREQ(FormatName(D3DFMT_D24S8, false), "D24S8");
    // Compressed formats carry their name as four characters, lowest byte first: 44, 58, 54, 31 in
    // hexadecimal read D, X, T, 1.
    EXPECT_STREQ(FormatName(0x31545844u, false), "DXT1");
    EXPECT_STREQ(FormatName(12345, true), "Unknown format");
}

}  // namespace
