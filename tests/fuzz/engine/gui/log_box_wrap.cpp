// Chat and system text in the log box (from servers and other players):
// the input's first two bytes give the box's width (16 to 1039 pixels),
// the rest is UTF-16 text (any units, markup included), added as one line
// and wrapped by the widths of DejaVu Sans at 12 pixels, then placed. The
// GUI manager runs without a render device, so only the text's layout is
// done. Whatever the text, wrapping ends in bounded time, and the lines
// shown hold no more units than the text.
#include "tests/fuzz/FuzzFiles.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/font/FontApi.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/scene/config/Config.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/view/View.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;
using namespace vexel::engine;

namespace {

const char kStyle[] = R"(<guistyles>
<gui guiname="label"><style name="default"><render mode="null" /></style></gui>
<gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>
<gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>
</guistyles>
)";
const char kVfs[] = "<vfs><directory type='font' path='/font'/></vfs>";

GUIManager* screen() {
    static GUIManager* gui = [] {
        kernel::l3KernelServer* server = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(server->getFactory());
        registerSceneClasses();
        fillGuiEngineClasses();
        registerEngineClasses();
        registerGuiClasses();
        fuzzing::writeFuzzFile("/data", "guistyle.xml", reinterpret_cast<const uint8_t*>(kStyle), sizeof kStyle - 1);
        const std::string vfs = fuzzing::fuzzHostFolder("/data") + "/vfs.cfg";
        fuzzing::writeFuzzFile("/data", "vfs.cfg", reinterpret_cast<const uint8_t*>(kVfs), sizeof kVfs - 1);
        kernel::l3Kernel_CreateDirectory("/font");
        kernel::l3Kernel_Mount("/font", kernel::kMountHostFolder, "/usr/share/fonts/truetype/dejavu");
        Config& config = Config::getInstance();
        config.autoMountAndMakeFileTypePath(vfs.c_str());
        FontConfig label;
        label.name = "labelfont";
        label.file = "DejaVuSans.ttf";
        label.family = "DejaVu Sans";
        label.style = "Book";
        label.size = 12;
        config.addFontConfig(label);
        basic::l3Font_Init();
        basic::vxFont_SetInternalCodePage(936);
        // Held for the whole run: the manager keeps both.
        View* view = dynamic_cast<View*>(kernel::l3Kernel_CreateObject("View"));
        Group* root = dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group"));
        GUIManager* manager = GUIManager::getInstance();
        if (!view || !root || !manager->initialize(view, root, "/data/guistyle.xml")) std::abort();
        // Taken down before the font system's own statics go, as the game
        // takes its GUI down before it ends.
        std::atexit([] { GUIManager::deleteInstance(); });
        return manager;
    }();
    return gui;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    GUIManager* gui = screen();
    if (size < 2) return 0;
    const int32_t width = 16 + (data[0] | (data[1] << 8)) % 1024;
    std::u16string text((size - 2) / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), data + 2, text.size() * 2);

    auto* log = dynamic_cast<GUI_editlog*>(gui->createWidget("editlog", nullptr, "", nullptr, {10, 10, width, 300}, 3));
    if (!log) std::abort();
    log->maxLines = 200;
    log->updateFont();
    log->addLine(text.c_str(), true, nullptr, 255, 255, 255);
    log->layoutLines();
    log->placeLines();
    size_t units = 0;
    for (const LogLine& line : log->getLines())
        for (const LogRun& run : line.runs) units += run.text.size();
    if (units > text.size()) std::abort();
    gui->destroyWidget(log);
    return 0;
}
