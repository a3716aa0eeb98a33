// Window classes belong to module instances: two modules may register the
// same name in any case and each keeps its own procedure; instance 0 holds
// the shared classes every module falls back to.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Window.h"

using namespace platform;

namespace {

// Which module's procedure saw WM_CREATE, in order.
std::vector<int> g_created;

template <int Module>
LRESULT moduleProc(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CREATE) g_created.push_back(Module);
    return defWindowProc(hwnd, message, wParam, lParam);
}

constexpr uintptr_t kModuleA = 0x1000, kModuleB = 0x2000, kModuleC = 0x3000;

class WindowClassTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(selectWindowBackend(WindowBackend::Headless));
        g_created.clear();
    }
    void TearDown() override {
        for (HWND w : windows_) {
            if (isWindow(w)) destroyWindow(w);
        }
        for (const auto& [name, instance] : classes_) unregisterClass(name.c_str(), instance);
    }
    bool add(const std::string& name, WindowProc proc, uintptr_t instance) {
        classes_.emplace_back(name, instance);
        return registerClass(WindowClass{name, 0, proc, instance});
    }
    HWND make(const std::string& name, uintptr_t instance) {
        HWND hwnd = createWindow(0, name.c_str(), "t", WS_POPUP, 0, 0, 10, 10, 0, 0, instance);
        if (hwnd) windows_.push_back(hwnd);
        return hwnd;
    }
    // The module whose procedure created a window of the name for the
    // instance (0 when none could be made), and the window's class name.
    std::pair<int, std::string> made(const std::string& name, uintptr_t instance) {
        g_created.clear();
        HWND hwnd = make(name, instance);
        if (!hwnd) return {0, ""};
        std::pair<int, std::string> result{g_created.size() == 1 ? g_created[0] : -1, getClassName(hwnd)};
        destroyWindow(hwnd);
        return result;
    }

    std::vector<HWND> windows_;
    std::vector<std::pair<std::string, uintptr_t>> classes_;
};

TEST_F(WindowClassTest, SameNameInTwoModulesKeepsTwoClasses) {
    struct Case {
        const char* nameA;   // registered by module A
        const char* nameB;   // registered by module B
        const char* lookup;  // the spelling windows are made with
        bool dropA;          // which module unregisters its class
    };
    const Case cases[] = {
        {"vexel_WCLASS", "Vexel_WCLASS", "vexel_WCLASS", false},
        {"vexel_WCLASS", "Vexel_WCLASS", "VEXEL_wclass", true},
        {"Twin", "Twin", "twin", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.nameA) + " / " + c.nameB + " as " + c.lookup);
        ASSERT_TRUE(add(c.nameA, &moduleProc<1>, kModuleA));
        ASSERT_TRUE(add(c.nameB, &moduleProc<2>, kModuleB));
        // Within one module the name is taken whatever its case.
        EXPECT_FALSE(registerClass(WindowClass{c.lookup, 0, &moduleProc<3>, kModuleA}));

        EXPECT_EQ(made(c.lookup, kModuleA), std::make_pair(1, std::string(c.nameA)));
        EXPECT_EQ(made(c.lookup, kModuleB), std::make_pair(2, std::string(c.nameB)));
        // Neither class is shared: a third module and the process find none.
        EXPECT_EQ(made(c.lookup, kModuleC).first, 0);
        EXPECT_EQ(made(c.lookup, 0).first, 0);

        // A class with a live window stays; unregistering never falls back
        // to another instance.
        const uintptr_t dropped = c.dropA ? kModuleA : kModuleB;
        const uintptr_t kept = c.dropA ? kModuleB : kModuleA;
        HWND live = make(c.lookup, dropped);
        ASSERT_NE(live, 0u);
        EXPECT_FALSE(unregisterClass(c.lookup, dropped));
        EXPECT_FALSE(unregisterClass(c.lookup, kModuleC));
        EXPECT_FALSE(unregisterClass(c.lookup));
        destroyWindow(live);
        EXPECT_TRUE(unregisterClass(c.lookup, dropped));
        EXPECT_FALSE(unregisterClass(c.lookup, dropped));

        EXPECT_EQ(made(c.lookup, dropped).first, 0);
        EXPECT_EQ(made(c.lookup, kept), std::make_pair(c.dropA ? 2 : 1, std::string(c.dropA ? c.nameB : c.nameA)));
        // The dropped module can register the name again, with its own case.
        ASSERT_TRUE(add(c.lookup, &moduleProc<3>, dropped));
        EXPECT_EQ(made(c.nameA, dropped), std::make_pair(3, std::string(c.lookup)));
        EXPECT_TRUE(unregisterClass(c.lookup, dropped));
        EXPECT_TRUE(unregisterClass(c.lookup, kept));
        classes_.clear();
    }
}

TEST_F(WindowClassTest, ModulesFallBackToSharedClassesAndMayShadowThem) {
    // "STATIC" is shared: every module finds it and none may remove it.
    WindowClass info;
    ASSERT_TRUE(getClassInfo(kModuleA, "static", info));
    EXPECT_EQ(info.instance, 0u);
    EXPECT_EQ(info.name, "STATIC");
    HWND plain = make("Static", kModuleA);
    ASSERT_NE(plain, 0u);
    EXPECT_EQ(getClassName(plain), "STATIC");
    destroyWindow(plain);
    EXPECT_FALSE(unregisterClass("STATIC", kModuleA));
    EXPECT_FALSE(unregisterClass("STATIC"));

    // A shared class registered by the process, and a module's own class of
    // the same name that shadows it for that module only.
    ASSERT_TRUE(add("Panel", &moduleProc<1>, 0));
    ASSERT_TRUE(add("PANEL", &moduleProc<2>, kModuleB));
    EXPECT_EQ(made("panel", kModuleA), std::make_pair(1, std::string("Panel")));
    EXPECT_EQ(made("panel", kModuleB), std::make_pair(2, std::string("PANEL")));
    EXPECT_EQ(made("panel", 0), std::make_pair(1, std::string("Panel")));
    ASSERT_TRUE(getClassInfo(kModuleB, "panel", info));
    EXPECT_EQ(info.instance, kModuleB);
    EXPECT_EQ(info.name, "PANEL");
    EXPECT_EQ(info.proc, &moduleProc<2>);

    // Module A cannot unregister the shared class through the fall-back.
    EXPECT_FALSE(unregisterClass("panel", kModuleA));
    // Module B's own class gone, it falls back to the shared one.
    EXPECT_TRUE(unregisterClass("panel", kModuleB));
    EXPECT_EQ(made("panel", kModuleB), std::make_pair(1, std::string("Panel")));
    EXPECT_TRUE(unregisterClass("panel"));
    EXPECT_FALSE(getClassInfo(kModuleB, "panel", info));
    EXPECT_EQ(made("panel", kModuleB).first, 0);
}

}  // namespace
