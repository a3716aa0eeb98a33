#pragma once
// Shared pieces of the GUI tests: a fixture on the kernel's object factory
// with the GUI classes and a recording widget class registered, an injected
// millisecond clock and a manager covering 800 x 600.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/widgets/Manager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

namespace ferro::test {

using namespace vexel;
using namespace vexel::engine;

// A screen position packed as the widgets take it.
constexpr int32_t P(int32_t x, int32_t y) { return packPosition(x, y); }

// A widget that records the input kinds it is offered and answers as a
// plain widget, except that it takes key downs when told to.
class GUI_recorder : public Widget {
public:
    int32_t onEvent(int32_t kind, int32_t data1, int32_t data2, Manager* manager) override {
        offered.push_back(kind);
        if (kind == kInputKeyDown && takeKeys) return kInputHandled;
        return Widget::onEvent(kind, data1, data2, manager);
    }
    std::vector<int32_t> offered;
    bool takeKeys = false;
};

// One queued event as the tests compare it: the sender by object name.
struct Ev {
    int32_t type;
    std::string sender;
    int32_t data1;
    int32_t data2;
    bool operator==(const Ev&) const = default;
};
inline void PrintTo(const Ev& e, std::ostream* os) {
    *os << "{" << e.type << ", " << e.sender << ", " << e.data1 << ", " << e.data2 << "}";
}

// The kernel's object factory, installed: every kernel call creates and
// finds objects there, and releases reach the installed factory, so the two
// must be one. An earlier case (or another fixture) may have left another
// factory installed. The objects already live are counted, so that a case
// answers only for what it made.
class KernelFactoryScope {
public:
    KernelFactoryScope() {
        factory_ = kernel::l3Kernel_GetServer()->getFactory();
        kernel::l3ObjectFactory::install(factory_);
        before_ = factory_->getLiveObjectCount();
    }
    kernel::l3ObjectFactory& factory() { return *factory_; }
    // Objects made since the scope began and still live.
    size_t madeAndLive() const { return factory_->getLiveObjectCount() - before_; }

private:
    kernel::l3ObjectFactory* factory_ = nullptr;
    size_t before_ = 0;
};

class GuiFixture : public ::testing::Test {
protected:
    static inline uint64_t now_ = 0;
    static uint64_t clock() { return now_; }

    void SetUp() override {
        kernel_.emplace();
        registerGuiClasses();
        kernel::l3Kernel_RegisterClass(
            "GUI_recorder", [] { return static_cast<kernel::l3Object*>(new GUI_recorder); },
            [](kernel::l3Object* o) { delete static_cast<GUI_recorder*>(o); },
            kernel::l3Object_ScriptInterface::instance());
        // A plain container by type name, for trees of children.
        kernel::l3Kernel_RegisterClass(
            "GUI_recorderbox", [] { return static_cast<kernel::l3Object*>(new Container); },
            [](kernel::l3Object* o) { delete static_cast<Container*>(o); },
            kernel::l3Object_ScriptInterface::instance());
        now_ = 100000;
        l3Kernel_SetTimeSourceForTesting(&GuiFixture::clock);
        manager_ = dynamic_cast<Manager*>(kernel::l3Kernel_CreateObject("Manager", "desktop"));
        manager_->setManager(manager_.get());
        manager_->setRect(0, 0, 800, 600);
    }
    void TearDown() override {
        manager_ = nullptr;
        l3Kernel_SetTimeSourceForTesting(nullptr);
        EXPECT_EQ(kernel_->madeAndLive(), 0u) << "objects outlived the test";
        kernel_.reset();
    }

    template <class T = Widget>
    T* make(const char* type, const char* name, GuiRect rect, Container* parent = nullptr, int32_t layer = 3) {
        Widget* w = manager_->createWidget(type, name, "", parent, rect, layer);
        EXPECT_NE(w, nullptr) << name;
        return dynamic_cast<T*>(w);
    }

    // The queue, drained, with senders by name.
    std::vector<Ev> drain() {
        std::vector<Ev> out;
        GuiQueuedEvent e;
        while (manager_->popEvent(e)) {
            const char* name = e.sender ? e.sender->getObjectName() : nullptr;
            out.push_back(Ev{static_cast<int32_t>(e.Type), name ? name : "(null)", e.Data1, e.Data2});
        }
        return out;
    }

    std::optional<KernelFactoryScope> kernel_;
    utils::AutoRef<Manager> manager_;
};

}  // namespace ferro::test
