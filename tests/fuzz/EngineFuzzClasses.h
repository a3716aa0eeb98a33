#pragma once
// Fuzz targets that load scene content register every class of the engine
// class table (scene, node library, landscape and characters) and the image
// codecs, so a file may name any node or image the game could load, with
// synchronous loading; cullQueue sets a camera up for culling a tree.
#include "FuzzKept.h"

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/animation/CharacterPlayer.h"
#include "engine/animation/CoreCharacter.h"
#include "engine/animation/CoreCharacterPlayer.h"
#include "engine/animation/EquipLook.h"
#include "engine/animation/Ncharsimple.h"
#include "engine/animation/Nluamodel.h"
#include "engine/landscape/LoaderTerrain.h"
#include "engine/landscape/PatchLg.h"
#include "engine/landscape/Terrain.h"
#include "engine/landscape/TerrainLg.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/effects/EffectNodeClasses.h"
#include "engine/nodes/lensflare/LensFlareNodeClasses.h"
#include "engine/nodes/lod/LodNodeClasses.h"
#include "engine/nodes/particles/EmitterNodeClasses.h"
#include "engine/nodes/particles/Nparticlesystem2.h"
#include "engine/nodes/portals/PortalNodeClasses.h"
#include "engine/nodes/screeneffects/ScreenNodeClasses.h"
#include "engine/nodes/sound/SoundNodeClasses.h"
#include "engine/nodes/soup/SoupNodeClasses.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/nodes/water/WaterNodeClasses.h"
#include "engine/scene/cameras/Camera.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "engine/scene/view/ViewSeams.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "script/DynamicValueLua.h"
#include "vfs/KernelLua.h"
#include "vfs/ResLoader.h"

namespace fuzzing {

inline vexel::kernel::l3KernelServer* engineFuzzServer() {
    using namespace vexel;
    static kernel::l3KernelServer* server = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        engine::registerSceneClasses();
        engine::fillSceneEngineClasses();
        engine::fillTextNodeEngineClasses();
        engine::fillLodNodeEngineClasses();
        engine::fillSoundNodeEngineClasses();
        engine::fillLensFlareNodeEngineClasses();
        engine::fillWaterNodeEngineClasses();
        engine::fillPortalNodeEngineClasses();
        engine::fillEmitterNodeEngineClasses();
        engine::fillScreenNodeEngineClasses();
        engine::fillCameraNodeEngineClasses();
        engine::fillEffectNodeEngineClasses();
        engine::fillParticleSystemEngineClasses();
        engine::fillSoupNodeEngineClasses();
        engine::landscape::fillPatchEngineClasses();
        engine::landscape::fillTerrainLgEngineClasses();
        engine::landscape::fillLoaderTerrainEngineClasses();
        engine::fillTerrainEngineClasses();
        engine::fillCharacterNodeEngineClasses();
        engine::fillEquipLookEngineClasses();
        engine::fillCharacterEngineClasses();
        engine::fillCoreCharacterPlayerEngineClasses();
        engine::fillCharacterPlayerEngineClasses();
        engine::fillCoreCharacterEngineClasses();
        engine::registerEngineClasses();
        kernel::l3Kernel_SetAsyncLoading(false);
        return s;
    }();
    return server;
}

// The objects alive once a target is set up stay; what an input made besides
// them is destroyed after it (FuzzKept.h), as the last view's teardown ends
// the engine: the shared data that holds loaded objects (the character core
// caches and equipment-look table, the terrain's and node library's device
// data) is let go first, else the next input finds objects that are gone.
inline void keepLiveObjects() { keepLiveObjects(engineFuzzServer()->getFactory()); }
inline void destroyObjectsOfThisInput() {
    const vexel::engine::ViewSeams& seams = vexel::engine::viewSeams();
    for (void (*release)() : {seams.terrainReleaseShared, seams.characterReleaseShared, seams.nodesReleaseShared})
        if (release) release();
    destroyObjectsOfThisInput(engineFuzzServer()->getFactory());
}

// The camera placed at the eye looking at the centre, with a fresh queue
// set up as Camera::cullInto sets it, for a cull with a view object of the
// target's own (the nodes load their files with it).
inline vexel::engine::RenderQueue* cullQueue(vexel::engine::Camera& camera, const vexel::math::vec3& eye,
                                             const vexel::math::vec3& centre) {
    camera.lookAt(eye, centre, vexel::math::vec3(0, 1, 0));
    camera.setPerspective(1.5f, 1.0f, 0.1f, 1000.0f);
    camera.resetQueue();
    vexel::engine::RenderQueue* queue = camera.getRenderQueue();
    queue->cullMatrix.setIdentity();
    queue->camera = &camera;
    queue->localCamera = nullptr;
    queue->cullMask = camera.getItemFlags();
    return queue;
}

// The engine's Lua classes (kernel, nodes, materials, effects, views, the
// Skin2 configuration, model scripts), bound once, for targets whose input
// is a script.
inline lua_State* engineFuzzLua() {
    using namespace vexel;
    static lua_State* state = [] {
        engineFuzzServer();
        kernel::registerKernelLua();
        lua_State* L = kernel::l3Kernel_GetLuaManager()->state();
        engine::registerNodeLua(L);
        kernel::registerDynamicValueLua();
        engine::registerMaterialLua(L);
        engine::registerSEMgrLua(L);
        engine::registerViewLua(L);
        engine::registerSkin2ConfigLua(L);
        engine::Nluamodel::registerLua(L);
        return L;
    }();
    return state;
}

}  // namespace fuzzing
