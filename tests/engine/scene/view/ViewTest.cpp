/*
 * Drives a view through its idle step, input, clipboard, window-message, rendering, stereo and
 * teardown paths, with a fake device, window, root node and edit field in place of the real ones.
 * Two journals hold what happened: the device's own call list takes the drawing calls, while
 * g_events takes steps whose order across several objects matters. The fixture puts recording
 * hooks into the view's seams, attaches the fakes, and lets a test steer the hooks' answers
 * through globals. Tests then call the view directly or emit the window's signals, and compare the
 * journals with an exact expected sequence.
 */
#include "engine/scene/view/View.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/view/ViewSeams.h"
#include "glrender/window/KeyTables.h"
#include "kernel/LogCapture.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "kernel/runtime/Time.h"
#include "platform/Input.h"

namespace ferro::test {
namespace {

// One journal shared by the hooks, the fake window, the view and the root, so a test can check the
// order of steps taken by different objects. SetUp empties it; a test that has several phases
// clears it between them.
std::vector<std::string> g_events;

// The device of the frame tests: the recording device plus frames, render
// targets and the stereo composite's calls.
class FrameDevice : public RecordingDevice {
public:
    // The device's own reference keeps the one target alive whatever the
    // view hands back.
    FrameDevice() { target.retain(); }
    bool BeginScene() override {
        calls.push_back("begin");
        return true;
    }
    bool EndScene() override {
        calls.push_back("end");
        return true;
    }
    void SwapBuffers() override { calls.push_back("present"); }
    // The base call keeps its own record of the viewport. The string holds just the width, which
    // is why the camera test gives its cameras different widths to tell them apart.
    void SetViewport(int32_t x, int32_t y, int32_t w, int32_t h) override {
        RecordingDevice::SetViewport(x, y, w, h);
        calls.push_back("viewport " + std::to_string(w));
    }
    // Writes the request as "target WxH depth format flags", for example "target 1024x1024 1 0
    // 129". The same member object comes back whatever size is asked for, so a change of size
    // shows in the recorded string and not in the texture.
    glrender::ITexture* AllocateTexture(const char*, const void*, int32_t width, int32_t height, int32_t depth,
                                        int32_t format, uint32_t flags) override {
        calls.push_back("target " + std::to_string(width) + "x" + std::to_string(height) + " " +
                        std::to_string(depth) + " " + std::to_string(format) + " " + std::to_string(flags));
        return &target;
    }
    // Nothing is freed here: the target is a member and lives as long as the device, so a release
    // followed by a new allocation hands out the same address.
    void ReleaseTexture(glrender::ITexture*) override { calls.push_back("release target"); }
    bool SetRenderTarget(glrender::ITexture* target) override {
        calls.push_back(target ? "into target" : "into back buffer");
        return true;
    }
    void SetColorWriteEnable(uint32_t bits) override { calls.push_back("mask " + std::to_string(bits)); }
    glrender::IVertexArray* AllocVertexArray(uint32_t, int32_t, int32_t) override { return nullptr; }
    void FreeVertexArray(glrender::IVertexArray*) override {}
    void RenderStreams(int32_t type, int32_t count, uint32_t mask) override {
        calls.push_back("draw " + std::to_string(type) + " " + std::to_string(count) + " " + std::to_string(mask));
    }
    // The address tells the stereo target from other textures, so the composite's bind can be
    // recognised among ordinary ones.
    void BindTexture(glrender::ITexture* texture) override {
        calls.push_back(texture == &target ? "bind target" : "bind");
    }
    // Purging and closing go to g_events instead of the call list, because the teardown tests
    // compare their place with that of the window and the shared caches.
    void PurgeTextures() override { g_events.push_back("purge textures"); }
    void Close() override { g_events.push_back("device close"); }
    NamedTexture target{"stereo target"};
};

// A window without a system window: key state, sizes and the messages its
// own handler gets are the test's.
class FakeWindow : public glrender::IRenderWindow {
public:
    bool Open(const char*, glrender::DisplayParams&, bool, const platform::HWND*) override { return true; }
    bool Reset(int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t) override { return true; }
    void Close() override { g_events.push_back("window close"); }
    bool PumpMessages() override { return false; }
    int32_t MainLoop() override { return 0; }
    void Quit(int32_t code) override { g_events.push_back("quit " + std::to_string(code)); }
    void SwapBuffers() override {}
    void GetCursorPos(int32_t& x, int32_t& y) override { x = y = 0; }
    void SetCursorPos(int32_t, int32_t) override {}
    bool IsMouseButtonDown(int32_t) override { return false; }
    // One key at most is held at a time; the starting value of -1 stands for no key held.
    bool IsKeyDown(int32_t key) override { return key == heldKey; }
    platform::HWND GetHWND() override { return hwnd; }
    // Keeps the message for comparison and answers 1 without acting on it, so a relayed message
    // leaves a trace here and nowhere else.
    platform::LRESULT HandleMessage(uint32_t message, platform::WPARAM wParam, platform::LPARAM lParam) override {
        handled.push_back({message, wParam, lParam});
        return 1;
    }
    // Writes the size fields directly. A test that wants the view to react to a new size calls
    // OnResize itself.
    void setSize(int32_t width, int32_t height) { SetViewportFields(0, 0, width, height); }

    struct Message {
        uint32_t message;
        platform::WPARAM wParam;
        platform::LPARAM lParam;
        // Lets a test compare a whole message, with both parameters, in one expectation.
        bool operator==(const Message&) const = default;
    };
    int32_t heldKey = -1;
    platform::HWND hwnd = 0;
    std::vector<Message> handled;
};

// A view whose frame is recorded (the idle step's last steps).
class RecordingView : public View {
public:
    // By default a frame is merely noted, which keeps rendering out of the idle step's journal.
    // With renderFrames set it goes on to the view's own frame; a call qualified as View::frame
    // skips this override altogether.
    void frame() override {
        g_events.push_back("frame");
        if (renderFrames) View::frame();
    }
    bool renderFrames = false;
};

// A group that notes its update and its child removals before passing them on, so the node tree
// still behaves as usual. The seconds start at -1, a value that a real step would not leave there.
class RecordingRoot : public Group {
public:
    void updateChildren(uint32_t ms, float seconds) override {
        g_events.push_back("root update");
        seen = seconds;
        Group::updateChildren(ms, seconds);
    }
    bool removeChild(Node* node) override {
        g_events.push_back("root removes");
        return Group::removeChild(node);
    }
    float seen = -1;
};

// An edit field on a plain string whose selection is the half-open range from selStart to selEnd.
// The lengths are unsigned differences, so selStart must not exceed selEnd, and both must stay
// within the text.
class TestEdit : public IClipboardEdit {
public:
    bool isEditable() override { return editable; }
    void updateText() override {}
    std::u16string getText() override { return text; }
    std::u16string getSelectedText() override { return text.substr(selStart, selEnd - selStart); }
    // The selection collapses to its start once the text is gone, so a later insertion lands where
    // the cut text was.
    void removeSelection() override {
        text.erase(selStart, selEnd - selStart);
        selEnd = selStart;
    }
    // Inserts at the start of the selection and leaves both ends as they are. It does not replace
    // selected text, so a caller that wants replacement has to remove the selection first.
    void insertText(const std::u16string& inserted) override { text.insert(selStart, inserted); }
    bool editable = true;
    std::u16string text;
    size_t selStart = 0, selEnd = 0;
};

// Not owned. A test may point it at an edit on its own stack, and has to set it back to null
// before that edit goes out of scope if the view can still ask for it.
TestEdit* g_edit = nullptr;
// The hooks capture nothing, so their answers are read from these globals at the moment of the
// call and can be changed in the middle of a test.
int32_t g_guiAnswer = kGuiNotTaken;
bool g_dialogTakes = false;

class ViewTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        g_events.clear();
        g_edit = nullptr;
        g_guiAnswer = kGuiNotTaken;
        g_dialogTakes = false;
        ViewSeams& seams = viewSeams();
        // Starting from a default table means that a hook not set below keeps its default instead
        // of one left by an earlier test.
        seams = ViewSeams();
        seams.guiEvent = [](int32_t kind, int32_t a, int32_t b) {
            g_events.push_back("gui " + std::to_string(kind) + " " + std::to_string(a) + " " + std::to_string(b));
            return g_guiAnswer;
        };
        seams.guiDrainEvents = [] { g_events.push_back("gui drain"); };
        seams.guiDeleteManager = [] { g_events.push_back("gui delete"); };
        seams.guiFocusedEdit = []() -> IClipboardEdit* { return g_edit; };
        seams.dialogKeyDown = [](int32_t key) {
            g_events.push_back("dialog down " + std::to_string(key));
            return g_dialogTakes;
        };
        seams.dialogKeyUp = [](int32_t key) {
            g_events.push_back("dialog up " + std::to_string(key));
            return g_dialogTakes;
        };
        seams.dialogDropFocus = [] {
            g_events.push_back("dialog drop focus");
            return true;
        };
        seams.promptUpdate = [](float dt) { g_events.push_back("prompt " + std::to_string(dt)); };
        seams.musicUpdate = [](uint32_t elapsedMs) { g_events.push_back("music " + std::to_string(elapsedMs)); };
        seams.popupMenuHide = [] { g_events.push_back("popup hide"); };
        seams.fontClearFaceCache = [] { g_events.push_back("font faces"); };
        seams.fontShutdown = [] { g_events.push_back("font shutdown"); };
        seams.terrainReleaseShared = [] { g_events.push_back("terrain shared"); };
        seams.characterReleaseShared = [] { g_events.push_back("character shared"); };
        platform::resetInputState();
        // The class has to be registered before make can create an object by that name; the same
        // order holds for the device and the window below.
        kernel::l3Kernel_RegisterClass("RecordingView", &createStub<RecordingView>, &destroyStub<RecordingView>,
                                       View::View_ScriptInterface::instance());
        view = make<RecordingView>("RecordingView");
        ASSERT_NE(view.get(), nullptr);
        kernel::l3Kernel_RegisterClass("FrameDevice", &createStub<FrameDevice>, &destroyStub<FrameDevice>,
                                       kernel::l3Object_ScriptInterface::instance());
        kernel::l3Kernel_RegisterClass("FakeWindow", &createStub<FakeWindow>, &destroyStub<FakeWindow>,
                                       kernel::l3Object_ScriptInterface::instance());
        deviceRef = make<FrameDevice>("FrameDevice");
        windowRef = make<FakeWindow>("FakeWindow");
        // The stereo test depends on this size: 1024 fills a 1024 wide target exactly, while 768
        // leaves a quarter of its height over.
        windowRef->setSize(1024, 768);
        view->attach(deviceRef.get(), windowRef.get());
    }
    void TearDown() override {
        // The view is cleared while the recording hooks are still in place, so its teardown calls
        // reach them and not the defaults restored below. The null check covers a SetUp that
        // stopped at its assertion.
        if (view) view->clear();
        view.reset();
        viewSeams() = ViewSeams();
        SceneTest::TearDown();
    }

    // The fixture holds its own references to the device and the window, so their records can
    // still be read after the view has let go of them.
    utils::AutoRef<RecordingView> view;
    utils::AutoRef<FrameDevice> deviceRef;
    utils::AutoRef<FakeWindow> windowRef;
};

// The fake clock in milliseconds. It moves only when a test writes to it, which makes the elapsed
// time of a step exact.
uint64_t g_viewNow = 0;
uint64_t nowMs() { return g_viewNow; }

TEST_F(ViewTest, TheIdleStepRunsItsStepsInOrderWithTheScaledTime) {
    kernel::l3Kernel_RegisterClass("RecordingRoot", &createStub<RecordingRoot>, &destroyStub<RecordingRoot>,
                                   Group::Group_ScriptInterface::instance());
    auto root = make<RecordingRoot>("RecordingRoot");
    view->setRootNodePtr(root.get());
    kernel::ScriptEventMgr& events = kernel::ScriptEventMgr::getInstance();
    // A delay of 0 makes the timer due in the very first idle step.
    events.addTimer("t", 0.0f, []() {
        g_events.push_back("timer");
        return false;
    });
    events.regCustomEventHandler(7, "c", [](const kernel::CustomEvent&) { g_events.push_back("custom"); });
    events.postCustomEvent(7, 0, 0);

    // The effect scripts' step records itself.
    lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
    // The function goes into the same Lua state that runs the effect scripts, and has to exist
    // before the script added below calls it.
    lua_register(L, "recordEvent", [](lua_State* state) {
        g_events.push_back(lua_tostring(state, 1));
        return 0;
    });
    registerSEMgrLua(L);
    SEMgr::getInstance()->AddScript("SESleep(0) recordEvent('effect scripts')");

    g_viewNow = 1000;
    ::l3Kernel_SetTimeSourceForTesting(&nowMs);
    // This update fixes the start of the interval at 1000. The idle step then sees 1100, so 100 ms
    // have passed, and the factor of 2 turns them into 200 ms or 0.2 s.
    kernel::l3Kernel_UpdateFrame();
    g_viewNow = 1100;
    globalSpeedFactor() = 2.0f;
    view->OnIdle();
    ::l3Kernel_SetTimeSourceForTesting(nullptr);

    // The speed factor holds for a single step: the idle step uses it and puts it back to 1.
    EXPECT_FLOAT_EQ(globalSpeedFactor(), 1.0f);
    EXPECT_FLOAT_EQ(root->seen, 0.2f) << "100 ms x 0.001 x speed factor 2";
    // The music hook gets the scaled time as whole milliseconds, while the prompt hook and the
    // root get seconds. The root is updated before the frame, so the frame shows the new state.
    EXPECT_EQ(g_events, (std::vector<std::string>{"gui drain", "timer", "custom", "music 200", "effect scripts",
                                                  "prompt 0.200000", "root update", "frame"}));
    // The event manager is a singleton, so a timer or handler left in it would fire in later
    // tests.
    events.clearAll();
}

// Emits the window's signals instead of calling the view, which also proves that attach connected
// them. Positions arrive packed as (y << 16) | x: the button at 30, 40 gives 2621440 + 30 =
// 2621470.
TEST_F(ViewTest, PostedInputReachesTheGuiWithItsKindsAndPackedPositions) {
    glrender::MouseMoveArgs move{10, 20, 1, 2, 4};
    windowRef->emit("mousemove", &move);
    glrender::ButtonArgs button{30, 40, 1};
    windowRef->emit("buttondown", &button);
    windowRef->emit("buttonup", &button);
    glrender::MouseWheelArgs wheel{5, 6, -2, 0, 0};
    windowRef->emit("mousewheel", &wheel);
    // The two 16-bit halves are joined with the second one on top, giving 0x554AB0A1. Its top bit
    // is clear, so it stays positive as a signed 32-bit value.
    glrender::CharArgs character{0xB0A1, 0x554A};
    windowRef->emit("char", &character);
    glrender::KeyArgs key{70};
    windowRef->emit("keydown", &key);
    windowRef->emit("keyup", &key);
    EXPECT_EQ(g_events, (std::vector<std::string>{
                            "gui 0 4 1310730",                         // (20 << 16) | 10
                            "gui 1 1 2621470", "dialog drop focus",    // not taken: the dialogs drop focus
                            "gui 2 1 2621470", "popup hide",           // not taken: the pop-up menu hides
                            "gui 3 -2 393221",                         // notches
                            "gui 4 " + std::to_string(int32_t(0x554AB0A1)) + " 0",
                            "gui 5 70 0", "dialog down 70",            // then the scripts
                            "dialog up 70",
                        }));
    g_events.clear();
    // Once the GUI takes an event, the fallback is skipped: no focus is dropped, no dialog hears
    // of the key, and the handlers return true.
    g_guiAnswer = 1;
    EXPECT_TRUE(view->OnButtonDown(1, 0, 0));
    EXPECT_TRUE(view->OnKeyDown(70));
    EXPECT_EQ(g_events, (std::vector<std::string>{"gui 1 1 0", "gui 5 70 0"}));
}

TEST_F(ViewTest, ControlKeysCutCopyAndPasteOnTheFocusedEdit) {
    // The key handler works with engine key codes, so the letters are translated from virtual keys
    // first.
    const int32_t keyC = glrender::VirtualKeyToEngineKey('C');
    const int32_t keyV = glrender::VirtualKeyToEngineKey('V');
    const int32_t keyX = glrender::VirtualKeyToEngineKey('X');
    auto clipboard = [] {
        std::u16string text;
        platform::openClipboard(0);
        bool has = platform::getClipboardUnicodeText(text);
        platform::closeClipboard();
        return has ? text : u"<none>";
    };
    TestEdit edit;
    edit.text = u"hello world";
    edit.selStart = 0;
    edit.selEnd = 5;
    g_edit = &edit;
    // Either key code works as the held Control key. In each pass "hello" is copied, the cut
    // leaves " world", and pasting at 0 restores "hello world"; selEnd then goes back to 5 for the
    // next pass.
    for (int32_t control : {118, 117}) {
        windowRef->heldKey = control;
        edit.text = u"hello world";
        EXPECT_TRUE(view->OnKeyDown(keyC));
        EXPECT_EQ(clipboard(), u"hello");
        EXPECT_TRUE(view->OnKeyDown(keyX));
        EXPECT_EQ(edit.text, u" world");
        edit.selEnd = 0;
        EXPECT_TRUE(view->OnKeyDown(keyV));
        EXPECT_EQ(edit.text, u"hello world");
        edit.selEnd = 5;
    }
    EXPECT_TRUE(g_events.empty()) << "Control keys never reach the GUI";
    windowRef->heldKey = -1;
    // Without Control the same letter is an ordinary key: it goes to the GUI first, and the result
    // is false because nothing takes it.
    EXPECT_FALSE(view->OnKeyDown(keyC));
    EXPECT_EQ(g_events.front(), "gui 5 " + std::to_string(keyC) + " 0");

    // Read-only: Copy only.
    edit.editable = false;
    edit.text = u"fixed";
    edit.selEnd = 3;
    EXPECT_FALSE(view->Cut());
    EXPECT_FALSE(view->Paste());
    EXPECT_TRUE(view->Copy());
    EXPECT_EQ(clipboard(), u"fix");
    // An empty selection leaves the clipboard; an empty text makes Cut false.
    edit.editable = true;
    // With nothing selected, both calls report success yet leave "fix" on the clipboard and
    // "fixed" in the edit. Cut turns false only once the text itself is empty.
    edit.selEnd = 0;
    EXPECT_TRUE(view->Copy());
    EXPECT_TRUE(view->Cut());
    EXPECT_EQ(clipboard(), u"fix");
    EXPECT_EQ(edit.text, u"fixed");
    edit.text.clear();
    EXPECT_FALSE(view->Cut());
    g_edit = nullptr;
    EXPECT_FALSE(view->Copy());
}

// The relay target: records the private messages it is sent.
platform::LRESULT CALLBACK_recorder(platform::HWND hwnd, uint32_t message, platform::WPARAM w, platform::LPARAM l) {
    // Messages below 0x0400, such as those sent while the window is created, get the default
    // handling and stay out of the journal.
    if (message < 0x0400) return platform::defWindowProc(hwnd, message, w, l);
    g_events.push_back("sent " + std::to_string(message) + " " + std::to_string(w) + " " + std::to_string(l));
    return 0;
}

TEST_F(ViewTest, CopiedDataRelaysSevenMessagesSendsPlainOnesAndDropsTheRest) {
    ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
    ASSERT_TRUE(platform::registerClass({"ViewTestTarget", 0, &CALLBACK_recorder}));
    // A headless window is needed here because plain messages are sent on to a window handle, not
    // to the fake's own handler.
    windowRef->hwnd = platform::createWindow(0, "ViewTestTarget", "", platform::WS_POPUP, 0, 0, 10, 10, 0);
    ASSERT_NE(windowRef->hwnd, platform::HWND(0));
    // Builds the copied block: the struct's first field carries the message number, and the two
    // 32-bit values carry its parameters. The stated size can be given separately from the array,
    // so a short block can be tested.
    auto copy = [&](uintptr_t message, uint32_t w, uint32_t l, uint32_t size = 8) {
        const uint32_t block[2] = {w, l};
        platform::CopyDataStruct data{message, size, block};
        return view->OnPreTranslateMessage(platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data));
    };
    for (uint32_t message : {5u, 6u, 256u, 513u, 514u, 516u, 517u}) EXPECT_TRUE(copy(message, message, 7)) << message;
    // A fatal check, because the next line indexes the vector. Index 2 is the third message sent,
    // 256, whose wParam repeats its own number.
    ASSERT_EQ(windowRef->handled.size(), 7u);
    EXPECT_EQ(windowRef->handled[2], (FakeWindow::Message{256, 256, 7}));
    ScopedLogCapture log;
    // 0x0400 + 5 is 1029, the number found in the journal below. The result is false even though
    // the message was delivered, so true is kept for the relayed ones.
    EXPECT_FALSE(copy(0x0400 + 5, 1, 2));          // a plain private message is sent on
    EXPECT_FALSE(copy(0x000C, 1, 0x12345678));     // WM_SETTEXT would take lParam as a pointer
    EXPECT_FALSE(copy(0x004A, 1, 2));
    EXPECT_FALSE(copy(5, 1, 2, 7));                // a short block holds no message
    EXPECT_FALSE(view->OnPreTranslateMessage(256, 1, 2)) << "only WM_COPYDATA is looked at";
    EXPECT_EQ(windowRef->handled.size(), 7u);
    EXPECT_EQ(g_events, (std::vector<std::string>{"sent 1029 1 2"}));
    EXPECT_EQ(log.count("carries pointers; not sent on."), 2);
    EXPECT_EQ(log.count("a copied block of 7 bytes holds no message"), 1);
    // Through the signal: handled messages answer 0, so the window skips them.
    const uint32_t block[2] = {5, 0};
    platform::CopyDataStruct data{5, 8, block};
    glrender::PreTransMsgArgs args{platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data), 0};
    // The signal's answer separates the two outcomes: 0 for a relayed message, 201 for one that
    // the view leaves to the window.
    EXPECT_EQ(windowRef->emit("pre_trans_msg", &args), 0);
    args.message = 256;
    EXPECT_EQ(windowRef->emit("pre_trans_msg", &args), 201);
    // The window goes before its class, since a class cannot be unregistered while a window of it
    // exists.
    platform::destroyWindow(windowRef->hwnd);
    platform::unregisterClass("ViewTestTarget");
}

TEST_F(ViewTest, RenderDrawsTheDefaultCameraOnlyWithoutListedCameras) {
    Camera first, second;
    // The renders below run without a cull before them, so the cameras are asked for their render
    // queues up front.
    for (Camera* camera : {&view->getDefaultCamera(), &first, &second}) camera->getRenderQueue();
    view->getDefaultCamera().setViewport(0, 0, 100, 10);
    first.setViewport(0, 0, 200, 10);
    second.setViewport(0, 0, 300, 10);
    // Picks the recorded viewports by prefix, leaves out those of width 0, and empties the call
    // list so the next render is judged alone.
    auto viewports = [&] {
        std::vector<std::string> seen;
        for (const std::string& call : deviceRef->calls)
            if (call.rfind("viewport ", 0) == 0 && call != "viewport 0") seen.push_back(call);
        deviceRef->calls.clear();
        return seen;
    };
    view->render(nullptr);
    EXPECT_EQ(viewports(), (std::vector<std::string>{"viewport 100"}));
    // With no listed camera, an index as far out as 5 still gives the default camera. Once cameras
    // are listed, the same index gives null.
    EXPECT_EQ(view->getCamera(5), &view->getDefaultCamera());
    view->getCameras().push_back(&first);
    view->render(nullptr);
    EXPECT_EQ(viewports(), (std::vector<std::string>{"viewport 200"}));
    view->getCameras().push_back(&second);
    view->render(nullptr);
    EXPECT_EQ(viewports(), (std::vector<std::string>{"viewport 200", "viewport 300"}));
    EXPECT_EQ(view->getCamera(1), &second);
    EXPECT_EQ(view->getCamera(5), nullptr);
    // The list holds plain pointers to cameras on this test's stack, and the view outlives them,
    // so they have to be taken out before the test ends.
    view->getCameras().clear();

    // The "frame" command renders without frame begin and end; the virtual
    // frame brackets the render with them.
    view->renderFrames = true;
    kernel::l3Kernel_GetClassCommand("View", "frame")->call(view.get());
    EXPECT_EQ(std::count(deviceRef->calls.begin(), deviceRef->calls.end(), "begin"), 0);
    deviceRef->calls.clear();
    // The qualified call runs the view's frame without the recording override. The presentation
    // has to follow the end of the scene, hence the check of the last two calls.
    view->View::frame();
    ASSERT_GE(deviceRef->calls.size(), 3u);
    EXPECT_EQ(deviceRef->calls.front(), "begin");
    EXPECT_EQ(deviceRef->calls[deviceRef->calls.size() - 2], "end");
    EXPECT_EQ(deviceRef->calls.back(), "present");
}

TEST_F(ViewTest, TheStereoTargetIsThePowerOfTwoAboveTheWindowAndFollowsResizes) {
    view->getDefaultCamera().getRenderQueue();
    view->getDefaultCamera().lookAt(vec3(0, 0, 0), vec3(0, 0, -1), vec3(0, 1, 0));
    // A copy, not a reference: rendering in stereo may move the camera for the eyes, and the byte
    // comparison further down demands that the matrix is put back exactly.
    const mat44 before = view->getDefaultCamera().getMatrix();
    view->setStereo(true);
    view->render(nullptr);
    // The window's share of the target: U is 1024 / 1024 = 1, and V is 1 - 768 / 1024 = 0.25.
    EXPECT_FLOAT_EQ(view->getStereoU(), 1.0f);
    EXPECT_FLOAT_EQ(view->getStereoV(), 0.25f);
    std::vector<std::string> composite;
    for (const std::string& call : deviceRef->calls)
        if (call.rfind("target", 0) == 0 || call.rfind("into", 0) == 0 || call.rfind("mask", 0) == 0 ||
            call.rfind("draw", 0) == 0 || call.rfind("bind", 0) == 0)
            composite.push_back(call);
    // One pass goes into the target and one into the back buffer, with different write masks. The
    // mask is set to 15 before the target is bound and drawn over the back buffer.
    EXPECT_EQ(composite, (std::vector<std::string>{"target 1024x1024 1 0 129", "into target", "mask 11",
                                                   "into back buffer", "mask 14", "mask 15", "bind target",
                                                   "draw 4 2 " + std::to_string(0x80000001u)}));
    EXPECT_EQ(std::memcmp(&before, &view->getDefaultCamera().getMatrix(), sizeof(mat44)), 0);
    deviceRef->calls.clear();
    // 1100 needs 2048 and 700 needs 1024, so the old target no longer fits. It is released before
    // the larger one is allocated.
    view->OnResize(1100, 700);
    EXPECT_EQ(deviceRef->calls, (std::vector<std::string>{"release target", "target 2048x1024 1 0 129"}));
    EXPECT_FLOAT_EQ(view->getStereoU(), 1100.0f / 2048.0f);
    EXPECT_FLOAT_EQ(view->getStereoV(), 1.0f - 700.0f / 1024.0f);
    deviceRef->calls.clear();
    view->OnResize(900, 600);
    EXPECT_EQ(deviceRef->calls, std::vector<std::string>{}) << "a smaller window keeps the target";
    // The size is the smallest power of two not below the input, so 1 stays 1 and 1025 becomes
    // 2048. It is capped at 1 << 15, which is what 1 << 20 returns.
    EXPECT_EQ(stereoTargetSize(1), 1);
    EXPECT_EQ(stereoTargetSize(1025), 2048);
    EXPECT_EQ(stereoTargetSize(1 << 20), 1 << 15);
}

TEST_F(ViewTest, ClearRunsOnceInItsOrder) {
    // For this case only: the class table is checked against a fresh
    // process's by other cases.
    replaceClass("RecordingRoot", &createStub<RecordingRoot>, &destroyStub<RecordingRoot>,
                 Group::Group_ScriptInterface::instance());
    replaceClass("Ntransdyna", &createStub<Ntransform>, &destroyStub<Ntransform>,
                 Ntransform::Ntransform_ScriptInterface::instance());
    auto effects = make<RecordingRoot>("RecordingRoot");
    // The effect's node is given a recording parent, so its removal during the teardown shows up
    // as "root removes".
    SEMgr::getInstance()->addNode(make<Node>("Node").get(), nullptr, 0.0f, effects.get());
    view->setStereo(true);
    ScopedLogCapture log;
    view->OnClose();
    // Effects leave the tree first, then the GUI and fonts go. Textures are purged before the
    // device closes, and the window closes ahead of the device.
    EXPECT_EQ(g_events, (std::vector<std::string>{"root removes", "gui delete", "font faces", "font shutdown",
                                                  "terrain shared",
                                                  "character shared", "purge textures", "quit 0", "window close",
                                                  "device close", "quit 0"}));
    EXPECT_FALSE(view->isStereo());
    EXPECT_EQ(view->getDevice(), nullptr);
    EXPECT_EQ(log.count("[View::clear] End"), 1);
    g_events.clear();
    // A second clear, or a destroy after it, does nothing. The fixture relies on this, as its
    // TearDown clears the view again.
    view->clear();
    view->OnDestroy();
    EXPECT_TRUE(g_events.empty());
}

// Back to the login screen: the old view ends while the new one runs. The
// old one closes only its own window and device; the GUI, fonts, shared
// caches and every live resource stay for the new one, whose own end then
// takes them down.
TEST_F(ViewTest, AViewEndedWhileANewerOneRunsTakesDownOnlyItsOwn) {
    auto newer = make<RecordingView>("RecordingView");
    auto newerDevice = make<FrameDevice>("FrameDevice");
    auto newerWindow = make<FakeWindow>("FakeWindow");
    newer->attach(newerDevice.get(), newerWindow.get());
    auto skin = make<Skin>("Skin", "/s/kept.skin");
    ASSERT_NE(skin.get(), nullptr);
    // The count is remembered because a sweep over live resources by the older view would change
    // it.
    const int32_t references = skin->getRefCount();
    auto has = [](const char* event) { return std::count(g_events.begin(), g_events.end(), event); };

    view->clear();
    EXPECT_EQ(has("window close"), 1);
    EXPECT_EQ(has("device close"), 1);
    // The purge is expected even with a newer view running, because it acts on the older view's
    // own device.
    EXPECT_EQ(has("purge textures"), 1);
    for (const char* shared : {"gui delete", "font faces", "font shutdown", "terrain shared", "character shared"})
        EXPECT_EQ(has(shared), 0) << shared;
    EXPECT_EQ(view->getDevice(), nullptr);
    EXPECT_EQ(skin->getRefCount(), references);
    EXPECT_EQ(newer->getDevice(), newerDevice.get());
    EXPECT_EQ(newer->getWindow(), newerWindow.get());

    // The last view's end releases every live resource once: the test's
    // reference goes first so that release finds nothing of it.
    skin.reset();
    // Without this the older view's window and device events would still be counted, and the
    // expected single occurrence would come out as two.
    g_events.clear();
    newer->clear();
    for (const char* event : {"gui delete", "font faces", "font shutdown", "terrain shared", "character shared",
                              "window close", "device close"})
        EXPECT_EQ(has(event), 1) << event;
}

}  // namespace
}  // namespace ferro::test
