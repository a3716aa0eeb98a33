#include "engine/scene/view/FramePasses.h"

#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/ProjectedTextureManager.h"
#include "engine/scene/view/WaterManager.h"

namespace vexel::engine {

void runFramePassCull(View* view, Camera* camera) {
    ShadowManager::getInstance().update(view, camera);
    WaterManager::getInstance().prepare(view, camera);
}

void runFramePassRender(View* view) {
    ShadowManager::getInstance().renderMaps(view);
    WaterManager::getInstance().renderImages(view);
}

void clearFramePasses() {
    WaterManager::getInstance().clear();
    ShadowManager::getInstance().clear();
    FoggedOptimize::getInstance().clear();
    // Projection materials hold device textures: they go with the view,
    // before its device does.
    ProjectedTextureManager::getInstance().clear();
}

}  // namespace vexel::engine
