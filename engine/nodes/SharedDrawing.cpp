/*
 * Connects the view's teardown to the release of the nodes' shared drawing data; filling the slot
 * again just stores the same function.
 */
#include "engine/nodes/SharedDrawing.h"

#include "engine/scene/view/ViewSeams.h"

namespace vexel::engine {

void fillNodesTeardownSlot() { viewSeams().nodesReleaseShared = &releaseNodesShared; }

void releaseNodesShared() {
    releaseLensFlareShared();
    releasePortalGizmoSkin();
}

}  // namespace vexel::engine
