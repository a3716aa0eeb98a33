#pragma once
// The engine class table row of the lens flare ("Nlensflare").
namespace vexel::engine {

void fillLensFlareNodeEngineClasses();

}  // namespace vexel::engine
