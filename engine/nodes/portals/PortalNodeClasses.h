#pragma once
// The engine class table rows of portal culling: the doorway
// ("Neditportal"), the room ("Neditsector") and the portal world
// ("NPortalWorld").
namespace vexel::engine {

void fillPortalNodeEngineClasses();

}  // namespace vexel::engine
