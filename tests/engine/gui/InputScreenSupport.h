#pragma once
// A GUI screen driven through the render window's message queue: mouse and
// wheel messages are posted to the window and pumped, so input takes the
// path the game's input takes. Frames can be drawn without reading pixels.
#include "GuiScreenSupport.h"
#include "platform/Window.h"

namespace ferro::test {

class InputScreenTest : public GuiScreenTest {
protected:
    // One frame without reading the pixels back: views lay out and draw.
    void draw() {
        view->frameBegin();
        view->frameClear();
        view->cullCameras(nullptr, nullptr);
        view->render(nullptr);
        view->frameEnd();
    }
    void post(uint32_t message, platform::WPARAM w, platform::LPARAM l = 0) {
        ASSERT_TRUE(platform::postMessage(view->getWindow()->GetHWND(), message, w, l));
        view->pumpMessages();
    }
    // A key pressed and released; the loop translates it as the game's does.
    void key(uint32_t vk) {
        post(platform::WM_KEYDOWN, vk);
        post(platform::WM_KEYUP, vk);
    }
    void mouse(uint32_t message, platform::WPARAM buttons, int32_t x, int32_t y) {
        post(message, buttons, platform::LPARAM(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16)));
    }
    // A wheel turn of `notches` (120 each) over a client point; the message
    // carries screen coordinates.
    void wheel(int32_t notches, int32_t x, int32_t y) {
        platform::Point at{x, y};
        ASSERT_TRUE(platform::clientToScreen(view->getWindow()->GetHWND(), at));
        post(platform::WM_MOUSEWHEEL, platform::WPARAM(uint32_t(uint16_t(int16_t(notches * 120))) << 16),
             platform::LPARAM(uint32_t(uint16_t(at.x)) | (uint32_t(uint16_t(at.y)) << 16)));
    }
    // A left click: move there, press, release.
    void click(int32_t x, int32_t y) {
        mouse(platform::WM_MOUSEMOVE, 0, x, y);
        mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x, y);
        mouse(platform::WM_LBUTTONUP, 0, x, y);
    }
    // The queued GUI events, drained, with senders by name.
    std::vector<std::tuple<int32_t, std::string, int32_t>> events() {
        std::vector<std::tuple<int32_t, std::string, int32_t>> out;
        vexel::engine::GuiQueuedEvent e;
        while (gui->popEvent(e)) {
            const char* name = e.sender ? e.sender->getObjectName() : nullptr;
            out.emplace_back(int32_t(e.Type), name ? name : "(null)", e.Data1);
        }
        return out;
    }
    // The GUI's styles for these tests: every control plain unless a test
    // file adds its own.
    void loadPlainStyles(const std::string& extra = "") {
        host_.write("config/plainstyle.xml", R"(<?xml version="1.0" encoding="gb2312" standalone="yes" ?>
<guistyles>
    <gui guiname="label"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="dotmap"><style name="default"><render mode="null" /></style></gui>
)" + extra + R"(
</guistyles>
)");
        gui->loadGUIStyle("/data/config/plainstyle.xml");
    }
};

}  // namespace ferro::test
