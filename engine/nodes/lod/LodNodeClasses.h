#pragma once
// The engine class table rows of the level of detail: the group ("Nlod")
// and the resource of its LOD file ("LodLoader").
namespace vexel::engine {

void fillLodNodeEngineClasses();

}  // namespace vexel::engine
