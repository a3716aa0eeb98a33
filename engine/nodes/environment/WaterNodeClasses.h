#pragma once
// The engine class table rows of the water node ("Nwater") and the portal
// world ("Neditportal", "Neditsector", "NPortalWorld").
namespace vexel::engine {

void fillWaterNodeEngineClasses();

}  // namespace vexel::engine
