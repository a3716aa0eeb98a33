#pragma once
// The view's seams are process-wide and filled while the libraries load. A
// fixture that empties them for its own view holds one of these first: the
// seams as they were come back when it goes, for the cases that follow.
#include "engine/scene/view/ViewSeams.h"

namespace ferro::test {

class ViewSeamsScope {
public:
    ViewSeamsScope() : saved_(vexel::engine::viewSeams()) {}
    ~ViewSeamsScope() { vexel::engine::viewSeams() = saved_; }
    ViewSeamsScope(const ViewSeamsScope&) = delete;
    ViewSeamsScope& operator=(const ViewSeamsScope&) = delete;

private:
    vexel::engine::ViewSeams saved_;
};

}  // namespace ferro::test
