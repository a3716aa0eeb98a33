// Every case of the game tests shares its process with the others, in any
// order. A case that leaves a process-wide object of the client alive (a
// connection, the GUI manager, the application's world or screens, a
// dialog) hands it to whichever case runs next, which then fails or crashes
// far from the cause. This listener fails the case that left it, naming what
// it left, right when that case ends.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/display/GUIManager.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/data/EffectRes.h"
#include "game/screens/Login.h"

namespace ferro::test {
namespace {

std::string typeName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    return status == 0 && readable ? readable.get() : type.name();
}

std::vector<std::string> leftovers() {
    std::vector<std::string> left;
    if (CClientNetIO_M::GetInstance().transport())
        left.push_back("the client net IO is initialised (CClientNetIO_M::Release)");
    if (vexel::engine::GUIManager::peekInstance())
        left.push_back("the GUI manager (GUIManager::deleteInstance, or the view's clear)");
    if (MyView* view = peekTheView()) {
        if (view->peekGame()) left.push_back("the application view's world (CGame)");
        if (view->peekSelect()) left.push_back("the application view's select screen");
    }
    if (g_IconRes.isLoaded()) left.push_back("the icon table (g_IconRes.release)");
    if (CLogin::peekInstance()) left.push_back("the login dialog (CLogin::Release)");
    for (vexel::engine::CDlgBase* dialog : vexel::engine::CDlgSingleton::registry())
        if (dialog) left.push_back("the dialog singleton " + typeName(typeid(*dialog)));
    if (vexel::engine::CDlgMgr* dialogs = vexel::engine::CDlgMgr::peekInstance()) {
        for (const auto* list : {&dialogs->_listNormal, &dialogs->_listModal})
            for (vexel::engine::CDlgBase* dialog : *list)
                left.push_back("the registered dialog " + typeName(typeid(*dialog)));
    }
    return left;
}

// Only what a case adds is its fault: what an earlier case left is reported
// once, for that case, and not again for every case after it.
class LeftoverCheck : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { before_ = leftovers(); }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const std::string& what : leftovers())
            if (std::find(before_.begin(), before_.end(), what) == before_.end())
                ADD_FAILURE() << "the case left " << what << " alive";
    }

    std::vector<std::string> before_;
};

[[maybe_unused]] const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftoverCheck);
    return true;
}();

}  // namespace
}  // namespace ferro::test
