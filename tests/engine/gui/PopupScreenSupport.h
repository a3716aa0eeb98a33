#pragma once
// Pop-up menus and message boxes on a headless screen: mouse input through
// the render window's message queue, real fonts, the injected clock, and a
// frame step that draws and then drains the GUI events into the dialog
// manager's routing. Every dialog is destroyed before the screen goes.
#include <string>
#include <vector>

#include "InputScreenSupport.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/PopMenu.h"
#include "kernel/luahost/LuaManager.h"
#include "library/luabind/luabind.h"

namespace ferro::test {

// What callbacks saw, in order.
inline std::vector<std::string>& popupCalls() {
    static std::vector<std::string> calls;
    return calls;
}

class PopupScreen : public InputScreenTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        startScreen(GetParam());
        if (HasFatalFailure()) return;
        installPopMenuSeam();
        installDialogSeams();
        loadPlainStyles(R"(
    <gui guiname="button">
        <style name="default"><render mode="null" /></style>
        <style name="list"><render mode="null" /></style>
    </gui>
    <gui guiname="window">
        <style name="null"><render mode="null" /></style>
        <style name="sysprompt"><render mode="null" /></style>
    </gui>
    <gui guiname="progressbar"><style name="loading2"><render mode="null" /></style></gui>
    <gui guiname="popupmenu"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="edit"><style name="default"><render mode="null" /></style></gui>)");
        installDialogEventSink();
        popupCalls().clear();
        L = kernel::l3Kernel_GetLuaManager()->state();
        static const bool bound = [] {
            luabind::module(kernel::l3Kernel_GetLuaManager()->state())[luabind::def("record", &record)];
            return true;
        }();
        (void)bound;
    }
    void TearDown() override {
        CMsgBox::setButtonTextHook(nullptr);
        CDlgMgr::getInstance()->destroyAll();
        run("collectgarbage()");
        InputScreenTest::TearDown();
    }

    static void record(const char* what) { popupCalls().push_back(what ? what : ""); }
    // One frame: views lay out and draw, then the queued events reach their
    // dialogs as the view's per-frame drain hands them on.
    void step() {
        draw();
        viewSeams().guiDrainEvents();
    }
    void press(int32_t x, int32_t y) {
        mouse(platform::WM_MOUSEMOVE, 0, x, y);
        mouse(platform::WM_LBUTTONDOWN, platform::MK_LBUTTON, x, y);
    }
    void release(int32_t x, int32_t y) { mouse(platform::WM_LBUTTONUP, 0, x, y); }

    void run(const std::string& chunk) { ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(chunk.c_str())) << chunk; }
    luabind::object global(const char* name) { return luabind::globals(L)[name]; }

    lua_State* L = nullptr;
};

}  // namespace ferro::test
