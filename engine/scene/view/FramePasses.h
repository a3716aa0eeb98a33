#pragma once
// The view's calls into the frame passes: what runs after a main camera
// (pass mask 0) is culled, before it is rendered, and when the view clears.

namespace vexel::engine {

class Camera;
class View;

// The shadow cascades are placed and culled, then the water contexts are
// assigned and their cameras culled.
void runFramePassCull(View* view, Camera* camera);
// The shadow maps are drawn, then the water images.
void runFramePassRender(View* view);
// Water contexts, shadow maps and materials, the fogged variants and the
// projections are released.
void clearFramePasses();

}  // namespace vexel::engine
