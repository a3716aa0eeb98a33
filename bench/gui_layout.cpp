// Loading a 300-control dialog layout (versioned and old dialect) into a
// dialog, against the floor of parsing the same file with TinyXML and
// making 300 bare widgets through the factory. The difference is the
// readers' own work: attributes, styles, alignment and per-type settings.
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/dlg/DlgBase.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/widgets/Manager.h"
#include "engine/scene/files/SceneClasses.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kControls = 300;
// Both appendControl and parseAndCreate pick a type with i % 6, so a change in the number of
// entries needs the same change in both places.
const char* const kTypes[] = {"button", "label", "checkbox", "edit", "scrollbar", "progressbar"};

// One control line; appends only, so no temporary strings are joined.
void appendControl(std::string& text, int i, bool versioned) {
    const std::string type = kTypes[i % 6];
    text += "<";
    text += type;
    text += " id=\"c";
    text += std::to_string(i);
    text += "\" caption=\"item ";
    text += std::to_string(i);
    text += versioned ? "\" prompt=\"tip\" capalignH=\"left\"><rect value=\"" : "\" prompt=\"tip\"><percentrect value=\"";
    // Controls sit on a grid of 20 per row, 10 units apart across and 20 down. Control 45 gets x =
    // 45 % 20 * 10 = 50 and y = 45 / 20 * 20 = 40. At 60 by 18, neighbours in a row overlap, while
    // rows do not.
    text += std::to_string(i % 20 * 10);
    text += ",";
    text += std::to_string(i / 20 * 20);
    text += versioned ? ",60,18\" align=\"0,0,0,0\" /><font color=\"255,255,0,255\" /></"
                      : ",60,18\" /><fontcolor value=\"255,255,0,255\" /></";
    text += type;
    text += ">\n";
}

std::string versionedLayout() {
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<window version=\"1\" id=\"root\">\n"
                       "<rect value=\"-300,-200,600,400\" align=\"2,2,0,0\" />\n";
    // Counting from 1 writes 299 controls. The window element is the remaining one of the 300 that
    // loadDialog expects in getCtrls().
    for (int i = 1; i < kControls; ++i) appendControl(text, i, true);
    return text + "</window>\n";
}

std::string oldLayout() {
    std::string text = "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<window id=\"root\" alignH=\"middle\">\n"
                       "<rect value=\"-300,100,600,400\" />\n";
    for (int i = 1; i < kControls; ++i) appendControl(text, i, false);
    return text + "</window>\n";
}

// The kernel, the GUI classes and a folder "/benchlayout" holding both files.
void setUp() {
    // The initialiser of a function-local static runs once, so both loadDialog and parseAndCreate
    // can call setUp and the mount happens a single time, before the first timed loop.
    static const bool done = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        registerSceneClasses();
        registerGuiClasses();
        char folder[] = "/tmp/bench_layout_XXXXXX";
        const char* made = mkdtemp(folder);
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the folder is mounted.
        std::ofstream(std::string(made) + "/v.xml") << versionedLayout();
        std::ofstream(std::string(made) + "/o.xml") << oldLayout();
        kernel::l3Kernel_CreateDirectory("/benchlayout");
        kernel::l3Kernel_Mount("/benchlayout", kernel::kMountHostFolder, made);
        GUIManager* gui = GUIManager::getInstance();
        gui->setManager(gui);
        gui->setRect(0, 0, 800, 600);
        return true;
    }();
    (void)done;
}

// Pops until the queue reports empty, so that events left by one iteration do not pile up and
// burden the next.
void drain() {
    GuiQueuedEvent event;
    while (GUIManager::getInstance()->popEvent(event)) {
    }
}

// Creating, loading, destroying and draining all fall inside the timed loop, as the matching steps
// do in parseAndCreate.
void loadDialog(benchmark::State& state, const char* path) {
    setUp();
    for (auto _ : state) {
        auto* dialog = new CDlgBase;
        // The count check guards against timing a layout that loaded with controls missing.
        if (!dialog->load(path, false) || dialog->getCtrls().size() != size_t(kControls)) {
            state.SkipWithError("layout did not load");
            // SkipWithError does not leave the loop by itself, hence the break. The dialog is
            // deleted here because this path never reaches DestroyDlg.
            delete dialog;
            break;
        }
        CDlgMgr::getInstance()->DestroyDlg(dialog);
        drain();
    }
}

void parseAndCreate(benchmark::State& state, const char* path) {
    setUp();
    GUIManager* gui = GUIManager::getInstance();
    std::vector<Widget*> widgets;
    // Reserved once outside the loop. Since clear() keeps the capacity, the vector's own growth is
    // not part of the timing.
    widgets.reserve(kControls);
    for (auto _ : state) {
        kernel::l3FileRef file(path, 17);
        std::string text(size_t(file->GetSize()), '\0');
        file->Read(text.data(), int32_t(text.size()));
        file.release();
        // Declared inside the loop, so building and freeing the document tree are both measured
        // each time.
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
        // Makes the parse result count as used, so the compiler cannot drop work that leads to it.
        benchmark::DoNotOptimize(document.RootElement());
        // Starts at 0, unlike the layout writers: a plain button stands in for the window, which
        // keeps the total at 300.
        for (int i = 0; i < kControls; ++i)
            widgets.push_back(gui->createWidget(kTypes[i % 6], nullptr, "", nullptr, GuiRect{0, 0, 60, 18}, 3));
        for (Widget* w : widgets) gui->destroyWidget(w);
        widgets.clear();
        drain();
    }
}

void BM_LayoutVersioned_Ours(benchmark::State& state) { loadDialog(state, "/benchlayout/v.xml"); }
void BM_LayoutVersioned_Peer(benchmark::State& state) { parseAndCreate(state, "/benchlayout/v.xml"); }
void BM_LayoutOld_Ours(benchmark::State& state) { loadDialog(state, "/benchlayout/o.xml"); }
void BM_LayoutOld_Peer(benchmark::State& state) { parseAndCreate(state, "/benchlayout/o.xml"); }

BENCHMARK(BM_LayoutVersioned_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutVersioned_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutOld_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LayoutOld_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
