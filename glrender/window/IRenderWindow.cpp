/*
 * Carries out cursor and mouse capture requests for a render window, by messages to the cursor
 * owner when one is set.
 */
#include "glrender/window/IRenderWindow.h"

#include "platform/Input.h"

namespace vexel::glrender {

IRenderWindow::~IRenderWindow() = default;

platform::LRESULT IRenderWindow::ShowCursor(bool show) {
    cursorShown = show;
    cursorWanted = show;
    // Called even with an owner set, so the local display counter moves too; the owner's answer
    // then replaces only the returned value.
    platform::LRESULT result = platform::showCursor(show);
    if (cursorOwner) {
        result = platform::sendMessage(cursorOwner, show ? WM_OWNER_SHOWCURSOR : WM_OWNER_HIDECURSOR, 0, 0);
    }
    return result;
}

void IRenderWindow::CaptureMouse() {
    if (cursorOwner) {
        platform::sendMessage(cursorOwner, WM_OWNER_CAPTURE, 0, 0);
    } else {
        platform::setCapture(GetHWND());
    }
}

void IRenderWindow::ReleaseMouse() {
    if (cursorOwner) {
        platform::sendMessage(cursorOwner, WM_OWNER_RELEASE, 0, 0);
    } else {
        platform::releaseCapture();
    }
}

platform::HWND IRenderWindow::GetMessageTarget() { return cursorOwner ? cursorOwner : GetHWND(); }

}  // namespace vexel::glrender
