#pragma once
// The engine class table rows of the world nodes of this library: the level
// of detail ("Nlod" with its "LodLoader" resource), the sound node ("Nsnd")
// and the lens flare ("Nlensflare").
namespace vexel::engine {

void fillWorldNodeEngineClasses();

}  // namespace vexel::engine
