#include "engine/gui/GuiClasses.h"

#include "engine/gui/Controls.h"
#include "engine/gui/Manager.h"
#include "kernel/KernelApi.h"
#include "kernel/ScriptInterface.h"

namespace vexel::engine {

namespace {

template <class T>
kernel::l3Object* createOf() {
    return new T;
}
template <class T>
void destroyOf(kernel::l3Object* object) {
    if (T* typed = object ? dynamic_cast<T*>(object) : nullptr) delete typed;
}
template <class T>
void add(const char* name) {
    kernel::l3Kernel_RegisterClass(name, &createOf<T>, &destroyOf<T>, kernel::l3Object_ScriptInterface::instance());
}

}  // namespace

void registerGuiClasses() {
    add<Widget>("Widget");
    add<Container>("Container");
    add<Manager>("Manager");
    add<GUI_label>("GUI_label");
    add<GUI_button>("GUI_button");
    add<GUI_statictext>("GUI_statictext");
    add<GUI_checkbox>("GUI_checkbox");
}

}  // namespace vexel::engine
