#pragma once
// The controls on a headless screen: mouse input posted through the render
// window's message queue, and the GUI events read back from the manager's
// queue with their senders by name.
#include <algorithm>
#include <initializer_list>

#include "GuiScreenSupport.h"
#include "platform/Window.h"

namespace ferro::test {

struct E {
    int32_t type;
    std::string sender;
    int32_t data1;
    int32_t data2;
    bool operator==(const E&) const = default;
};
inline void PrintTo(const E& e, std::ostream* os) {
    *os << "{" << e.type << ", " << e.sender << ", " << e.data1 << ", " << e.data2 << "}";
}
using Events = std::vector<E>;

class ControlScreen : public GuiScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override { startScreen(GetParam()); }

    void post(uint32_t message, platform::WPARAM w, int32_t x, int32_t y) {
        ASSERT_TRUE(platform::postMessage(view->getWindow()->GetHWND(), message, w,
                                          platform::LPARAM(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16))));
        view->pumpMessages();
    }
    // Like Windows, the window posts no move to the position the pointer is
    // already at: consecutive gestures aim at different points.
    void move(int32_t x, int32_t y, platform::WPARAM buttons = 0) { post(platform::WM_MOUSEMOVE, buttons, x, y); }
    void leftDown(int32_t x, int32_t y) { post(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x, y); }
    void leftUp(int32_t x, int32_t y) { post(platform::WM_LBUTTONUP, 0, x, y); }
    void click(int32_t x, int32_t y) {
        leftDown(x, y);
        leftUp(x, y);
    }
    // One wheel notch (away from the user: up) at a client position; the
    // message carries screen coordinates.
    void wheel(int32_t notches, int32_t x, int32_t y) {
        platform::Point at{x, y};
        ASSERT_TRUE(platform::clientToScreen(view->getWindow()->GetHWND(), at));
        post(platform::WM_MOUSEWHEEL, platform::WPARAM(uint32_t(uint16_t(int16_t(notches * 120))) << 16), at.x,
             at.y);
    }

    Events drain() {
        Events out;
        GuiQueuedEvent e;
        while (gui->popEvent(e)) {
            const char* n = e.sender ? e.sender->getObjectName() : nullptr;
            out.push_back(E{int32_t(e.Type), n ? n : "", e.Data1, e.Data2});
        }
        return out;
    }
    // Only the events of the given types.
    Events drainOnly(std::initializer_list<int32_t> types) {
        Events all = drain(), out;
        for (const E& e : all)
            if (std::find(types.begin(), types.end(), e.type) != types.end()) out.push_back(e);
        return out;
    }
};

}  // namespace ferro::test
