// The scripted plays' file "play_style.xml" with arbitrary contents: every
// play read is started on a fake clock and driven through its controls by
// the clock, Space and Escape; then the store is emptied again.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/GuiFuzzFile.h"

#include <cstdint>
#include <string>
#include <vector>

#include "basic/media/BGMusic.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "game/play/PlayRes.h"
#include "kernel/runtime/Time.h"

namespace {

uint64_t g_now = 0;
uint64_t fakeNow() { return g_now; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::guiFuzzScreen();
    static const bool ready = [] {
        l3Kernel_SetTimeSourceForTesting(&fakeNow);
        // The sound steps hand their files to a silent player.
        vexel::engine::BGMusic::getInstance()->setSilent(true);
        return true;
    }();
    (void)ready;
    CPlayRes* plays = CPlayRes::getInstance();
    plays->unloadForTesting();
    plays->loadFromBytes(std::string(reinterpret_cast<const char*>(data), size));
    const std::vector<std::string> names = plays->loadedNames();
    g_now = 1000;
    for (const std::string& name : names) plays->AddPlay(name.c_str());
    // Time steps of a few seconds, with a Space now and then, and a last
    // Escape for every play still running.
    for (int32_t frame = 0; frame < 24; ++frame) {
        g_now += 700;
        plays->update();
        if (frame % 5 == 4)
            for (const std::string& name : names)
                if (PlayStype* play = plays->findPlay(name); play != nullptr && plays->isPlaying(name))
                    if (DlgPlay* dialog = play->dialog()) dialog->ProcessKeyDown(7);
    }
    for (const std::string& name : names)
        if (PlayStype* play = plays->findPlay(name); play != nullptr && plays->isPlaying(name))
            if (DlgPlay* dialog = play->dialog()) dialog->ProcessKeyDown(6);
    plays->update();
    plays->unloadForTesting();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
