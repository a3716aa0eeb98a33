// The level loader's progress callback with arbitrary byte counts: every
// four bytes of the input are one report. The counter never leaves
// 0..500 and the loading bar never passes its stop.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/hud/Loading.h"
#include "game/world/Game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    CGame world(theView());
    world.BeginLoading(1);
    for (size_t at = 0; at + 4 <= size; at += 4) {
        uint32_t bytes = 0;
        std::memcpy(&bytes, data + at, sizeof bytes);
        CGame::OnLevelLoadProgress(&world, bytes);
        if (world.m_nLoadProgress < 0 || world.m_nLoadProgress > CGame::kLoadBytesPerStep) std::abort();
        if (CLoading::IsCreated() && CLoading::GetInstance()->getProgress() > CLoading::kMaxProgress) std::abort();
    }
    world.EndLoading();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    return 0;
}
