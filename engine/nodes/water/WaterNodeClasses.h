#pragma once
// The engine class table row of the water node ("Nwater").
namespace vexel::engine {

void fillWaterNodeEngineClasses();

}  // namespace vexel::engine
