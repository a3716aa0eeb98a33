// The login and select servers' records through their handler rows, with
// the login and select screens' consumers bound. The first byte picks the
// message id; the rest of the input is the record after its id, copied into
// a buffer of exactly its size so that any read past the record is caught.
#include "tests/fuzz/FuzzQuiet.h"
#include "tests/fuzz/game/FuzzRecords.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/gui/dlg/DlgMgr.h"
#include "game/app/MyView.h"
#include "game/data/ServerEventMgr.h"
#include "game/net/MsgProcedurer.h"
#include "netio/Dispatcher.h"
#include "netio/NetTCP.h"

namespace {

constexpr uint16_t kIds[] = {6, 7, 935, 937, 14, 16, 18, 81, 348, 352, 356};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    fuzzing::bindMessageRowsOnce();
    if (size < 1) return 0;
    fuzzing::dispatchSelected(data, size, kIds);
    // A role list also opens character select; each input starts afresh.
    ServerEventMgr::getInstance().DispachEvent();
    theView().GotoGame();
    theView().endWorld();
    vexel::engine::CDlgMgr::getInstance()->destroyAll();
    screenState() = kScreenLogin;
    return 0;
}
