#pragma once
// The engine class table rows of the water node ("Nwater").
namespace vexel::engine {

void fillWaterNodeEngineClasses();

}  // namespace vexel::engine
