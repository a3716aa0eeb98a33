/*
 * Makes the texture and GPU program classes creatable by name, handing the installed object
 * factory a create and a destroy function per class together with the script interface shared by
 * resources.
 */
#include "glrender/d3d9/D3D9ResourceClasses.h"

#include <new>

#include "glrender/d3d9/GPUProgram2.h"
#include "glrender/d3d9/ID3D9CubeTexture.h"
#include "glrender/d3d9/ID3D9Texture.h"
#include "kernel/Log.h"
#include "kernel/ObjectFactory.h"
#include "kernel/ScriptInterface.h"

namespace vexel::glrender {

namespace {
template <class T>
kernel::l3Object* create() {
    // Running out of memory gives a null object instead of an exception.
    return new (std::nothrow) T;
}
template <class T>
void destroy(kernel::l3Object* object) {
    // An object that is not a T casts to null, and deleting null does nothing.
    delete dynamic_cast<T*>(object);
}
}  // namespace

void RegisterD3D9ResourceClasses() {
    kernel::l3ObjectFactory* factory = kernel::l3ObjectFactory::installed();
    // The factory has to be installed before this call; without one no class is registered.
    if (!factory) return;
    kernel::ScriptInterfaceBase* resource = kernel::l3Resource_ScriptInterface::instance();
    factory->registerClass("ID3D9Texture", create<ID3D9Texture>, destroy<ID3D9Texture>, resource);
    factory->registerClass("ID3D9CubeTexture", create<ID3D9CubeTexture>, destroy<ID3D9CubeTexture>, resource);
    factory->registerClass("D3D9_GPUProgram2", create<D3D9_GPUProgram2>, destroy<D3D9_GPUProgram2>, resource);
    factory->registerClass("OGL_GPUProgram2", create<OGL_GPUProgram2>, destroy<OGL_GPUProgram2>, resource);
}

}  // namespace vexel::glrender
