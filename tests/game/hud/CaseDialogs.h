#pragma once
// The dialog singletons a case made, whatever made them (a HUD dialog tells
// others, which are made on their first use), destroyed when the case ends,
// so that the next case finds the process as this one found it.
#include <cstdint>
#include <vector>

#include "engine/gui/dlg/DlgSingleton.h"

namespace ferro::test {

class CaseDialogs {
public:
    // Notes the singletons that exist now.
    void begin() {
        before_.clear();
        for (vexel::engine::CDlgBase* dialog : vexel::engine::CDlgSingleton::registry())
            before_.push_back(dialog != nullptr);
    }
    // Destroys every singleton made since begin().
    void end() {
        std::vector<vexel::engine::CDlgBase*>& dialogs = vexel::engine::CDlgSingleton::registry();
        for (size_t slot = 0; slot < dialogs.size(); ++slot)
            if (dialogs[slot] != nullptr && (slot >= before_.size() || !before_[slot]))
                vexel::engine::CDlgSingleton::destroyAt(int32_t(slot));
    }

private:
    std::vector<bool> before_;
};

}  // namespace ferro::test
