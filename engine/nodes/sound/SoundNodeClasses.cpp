/*
 * Puts the Nsnd script interface into the engine class table, through a namespace-scope object
 * constructed during static initialisation.
 */
#include "engine/nodes/sound/SoundNodeClasses.h"

#include "engine/nodes/sound/Nsnd.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillSoundNodeEngineClasses() { setEngineClass<Nsnd>("Nsnd", Nsnd::Nsnd_ScriptInterface::instance()); }

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillSoundNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
