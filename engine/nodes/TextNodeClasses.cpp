/*
 * Enters the three text and underlay polygon node classes in the engine class table, each with its
 * own script interface.
 */
#include "engine/nodes/TextNodeClasses.h"

#include "engine/nodes/Ntextpolygon.h"
#include "engine/nodes/Ntextsegment.h"
#include "engine/nodes/Nunderpolygon.h"
#include "engine/scene/EngineClasses.h"

namespace vexel::engine {

void fillTextNodeEngineClasses() {
    setEngineClass<Ntextsegment>("Ntextsegment", Ntextsegment::Ntextsegment_ScriptInterface::instance());
    setEngineClass<Ntextpolygon>("Ntextpolygon", Ntextpolygon::Ntextpolygon_ScriptInterface::getInstance());
    setEngineClass<Nunderpolygon>("Nunderpolygon", Nunderpolygon::Nunderpolygon_ScriptInterface::instance());
}

namespace {
// Hands the fill function over during static initialisation, without an explicit call in this
// file.
const EngineClassFillAtLoad g_fillAtLoad(&fillTextNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
