// Style documents from outside: each "gui" element's styles applied to a
// widget (a check box or static text for those elements, else a button)
// with an image size and to one without, by every style name the
// text holds plus a name it lacks. Whatever the text, the widget keeps or
// takes values and nothing crashes.
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "basic/image/Image.h"
#include "basic/image/PixelFormat.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/widgets/Manager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    // Objects are made by the kernel server's factory, so that factory is
    // also the one that releases them, whichever target started the server.
    static const bool ready = [] {
        kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
        engine::registerGuiClasses();
        kernel::l3Kernel_RegisterClass(
            "FuzzImage", [] { return static_cast<kernel::l3Object*>(new basic::l3Image); },
            [](kernel::l3Object* o) { delete static_cast<basic::l3Image*>(o); },
            kernel::l3Object_ScriptInterface::instance());
        return true;
    }();
    (void)ready;

    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::AutoRef<engine::Manager> manager(dynamic_cast<engine::Manager*>(kernel::l3Kernel_CreateObject("Manager")));
    manager->setManager(manager.get());
    manager->styleDocument().Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    manager->rebuildStyleTable();
    const TiXmlElement* root = manager->styleDocument().RootElement();
    if (!root) return 0;

    utils::AutoRef<basic::l3Image> image(dynamic_cast<basic::l3Image*>(kernel::l3Kernel_CreateObject("FuzzImage")));
    image->Init(64, 64, basic::RGBA8888);
    int count = 0;
    for (const TiXmlElement* gui = root->FirstChildElement("gui"); gui && count < 16;
         gui = gui->NextSiblingElement(), ++count) {
        const char* type = gui->Attribute("guiname");
        std::vector<std::string> names{"no such style"};
        for (const TiXmlElement* s = gui->FirstChildElement("style"); s; s = s->NextSiblingElement("style"))
            if (const char* n = s->Attribute("name")) names.emplace_back(n);
        // The check box and the static text read their own style elements.
        const std::string kind = type ? type : "";
        const char* made = kind == "checkbox" || kind == "statictext" ? kind.c_str() : "button";
        for (int sized = 0; sized < 2; ++sized) {
            utils::AutoRef<engine::Widget> widget(
                manager->createWidget(made, ("w" + std::to_string(count) + "_" + std::to_string(sized)).c_str(),
                                      "", nullptr, {0, 0, 100, 40}, 3));
            widget->setStyleElement(manager->getWidgetStyleNode(type));
            if (sized) widget->setImageObject(image.get());
            for (const std::string& name : names) {
                widget->applyStyle(name.c_str());
                widget->setRect(0, 0, 7, 300);
            }
            manager->destroyWidget(widget.get());
        }
    }
    return 0;
}
