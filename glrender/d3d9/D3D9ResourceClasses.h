#pragma once
// Registers the Direct3D 9 device's resource classes with the object
// factory: "ID3D9Texture", "ID3D9CubeTexture" and the GPU program classes.
namespace vexel::glrender {

void RegisterD3D9ResourceClasses();

}  // namespace vexel::glrender
