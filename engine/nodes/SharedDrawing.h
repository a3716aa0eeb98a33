#pragma once
// Drawing data that the node library shares between all nodes of a kind:
// the lens flares' occlusion quad and cache, the portal gizmos' material.
// Both may hold the device or its buffers, so the view's teardown lets
// them go while that device still lives; the next view makes them again.
namespace vexel::engine {

// Fills the view's teardown slot. Called by whatever makes shared data, so
// the slot is filled whenever there is something to let go.
void fillNodesTeardownSlot();

// The whole release, as the view's teardown runs it.
void releaseNodesShared();

// Its parts, each in the file that owns the data.
void releaseLensFlareShared();
void releasePortalGizmoSkin();

}  // namespace vexel::engine
