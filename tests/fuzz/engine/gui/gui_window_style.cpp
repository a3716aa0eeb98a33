// Style files from outside, read by the screen's GUI manager from the file
// tree and applied to a window and a button of every skin kind: each "gui"
// element's styles by every name the text holds, the window resized after
// each. Whatever the text, the widgets keep or take values, the window's
// buttons come and go, and nothing crashes.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/GuiFuzzFile.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/files/SceneClasses.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "vfs/KernelFiles.h"

using namespace vexel;

namespace {

const char* const kKinds[] = {"null",          "normal",   "partition_nine", "partition_nine_no_stretch",
                              "partition_three", "bodyonly", "windowcaption",  "partition_three_no_stretch"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::writeGuiFuzzFile("/fuzzgui", "style.xml", data, size);
    engine::GUIManager* gui = fuzzing::guiFuzzScreen();
    gui->loadGUIStyle("/fuzzgui/style.xml");
    const TiXmlElement* root = gui->styleDocument().RootElement();
    std::vector<std::string> names{"no such style"};
    std::vector<const char*> types;
    int count = 0;
    for (const TiXmlElement* e = root ? root->FirstChildElement("gui") : nullptr; e && count < 16;
         e = e->NextSiblingElement(), ++count) {
        if (const char* type = e->Attribute("guiname")) types.push_back(type);
        for (const TiXmlElement* s = e->FirstChildElement("style"); s; s = s->NextSiblingElement("style"))
            if (const char* n = s->Attribute("name")) names.emplace_back(n);
    }
    for (const char* type : types) {
        auto* window = dynamic_cast<engine::GUI_window*>(
            gui->createWidget("window", nullptr, "", nullptr, engine::GuiRect{10, 10, 120, 90}, 3));
        engine::Widget* button = gui->createWidget("button", nullptr, "caption", window, {5, 5, 40, 20}, 3);
        if (!window || !button) break;
        window->setStyleElement(gui->getWidgetStyleNode(type));
        button->setStyleElement(gui->getWidgetStyleNode(type));
        for (int32_t kind = 0; kind < 8; ++kind) {
            window->setRenderMode(engine::Widget::skinKindFromName(kKinds[kind]));
            button->setRenderMode(kind);
            for (const std::string& name : names) {
                window->applyStyle(name.c_str());
                button->applyStyle(name.c_str());
                window->setRect(3, 4, 7, 300);
            }
            window->applyStyle("");
            button->applyStyle("");
        }
        window->releaseSubWidgets();
        gui->destroyWidget(button);
        gui->destroyWidget(window);
    }
    engine::GUIManager::deleteInstance();
    return 0;
}
