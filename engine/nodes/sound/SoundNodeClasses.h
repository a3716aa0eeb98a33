#pragma once
// The engine class table row of the positional sound node ("Nsnd").
namespace vexel::engine {

void fillSoundNodeEngineClasses();

}  // namespace vexel::engine
