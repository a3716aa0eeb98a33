/*
 * Keeps one constant table that ties class names to create and destroy functions, and hands it to
 * the object factory so that windows, devices, textures and texture maps can be made by name. The
 * same table is readable through RenderClassTable, so both uses see the same rows in the same
 * order. The factory must be installed before RegisterRenderClasses runs.
 */
#include "glrender/device/RenderClasses.h"

#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/d3d9/ID3D9CubeTexture.h"
#include "glrender/d3d9/ID3D9Device.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "glrender/device/ClassRegistration.h"
#include "glrender/device/RenderGL.h"
#include "glrender/gl/IGLDevice.h"
#include "glrender/gl/IGLTexture.h"
#include "glrender/texture/DynamicTransform.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/texture/TexMaps.h"
#include "glrender/window/ID3D9Window.h"
#include "glrender/window/IGLWindow.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"

namespace vexel::glrender {

namespace {

kernel::l3Object* createNothing() { return nullptr; }

// Deleting through the base pointer reaches the derived destructor because l3Object's destructor
// is virtual.
void destroyAny(kernel::l3Object* object) { delete object; }

// Nothing checks the name against T, so a typing slip in a row compiles and registers the wrong
// class under that name.
template <class T>
constexpr RenderClassRow row(const char* name, bool resource) {
    return {name, CreateRenderObject<T>, DestroyRenderObject<T>, resource};
}

constexpr RenderClassRow abstractRow(const char* name, bool resource) {
    return {name, createNothing, destroyAny, resource};
}

// A new class needs only a row here, plus the header that defines its type, since the row
// instantiates its create and destroy functions.
const RenderClassRow kRows[] = {
    row<l3RenderGL>("l3RenderGL", false),
    row<IGLWindow>("IGLWindow", false),
    row<IGLDevice>("IGLDevice", false),
    row<ID3D9Window>("ID3D9Window", false),
    row<ID3D9Device>("ID3D9Device", false),
    row<ID3D9Texture>("ID3D9Texture", true),
    row<ID3D9CubeTexture>("ID3D9CubeTexture", true),
    row<TexMapGroup>("TexMapGroup", false),
    abstractRow("ITexMap", false),
    row<INormalTexMap>("INormalTexMap", false),
    row<IAnimatedTexMap>("IAnimatedTexMap", false),
    row<INormalizationCubeMap>("INormalizationCubeMap", false),
    row<ILightingTexMap>("ILightingTexMap", false),
    abstractRow("ITexture", true),
    row<IGLTexture>("IGLTexture", true),
    row<TextureDDS>("TextureDDS", true),
    row<Pbuffer>("Pbuffer", true),
    row<OGL_GPUProgram2>("OGL_GPUProgram2", true),
    row<D3D9_GPUProgram2>("D3D9_GPUProgram2", true),
};

}  // namespace

// The rows have static storage, so the pointer stays valid and the caller must not free it. The
// count follows the array, 19 at present.
const RenderClassRow* RenderClassTable(size_t& count) {
    count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

// Without a factory it logs and returns early, so the transform script classes are not registered
// either.
void RegisterRenderClasses() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    if (!factory) {
        kernel::logInfo2("[RegisterRenderClasses] No object factory.\n");
        return;
    }
    kernel::ScriptInterfaceBase* object = kernel::l3Object_ScriptInterface::instance();
    kernel::ScriptInterfaceBase* resource = kernel::l3Resource_ScriptInterface::instance();
    for (const RenderClassRow& r : kRows) {
        factory->registerClass(r.name, r.create, r.destroy, r.resourceInterface ? resource : object);
    }
    // The script classes of texture transforms join the animated-value
    // classes whenever the scripts bind those.
    RegisterDynamicTransformLua();
}

}  // namespace vexel::glrender
