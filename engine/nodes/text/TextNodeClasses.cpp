/*
 * Enters the three text and ground node classes, each with its script interface, into the engine
 * class table; a static object receives the same function during static initialisation, and other
 * code may call it directly.
 */
#include "engine/nodes/text/TextNodeClasses.h"

#include "engine/nodes/text/Ntextpolygon.h"
#include "engine/nodes/text/Ntextsegment.h"
#include "engine/nodes/text/Nunderpolygon.h"
#include "engine/scene/files/EngineClasses.h"

namespace vexel::engine {

void fillTextNodeEngineClasses() {
    setEngineClass<Ntextsegment>("Ntextsegment", Ntextsegment::Ntextsegment_ScriptInterface::instance());
    setEngineClass<Ntextpolygon>("Ntextpolygon", Ntextpolygon::Ntextpolygon_ScriptInterface::getInstance());
    setEngineClass<Nunderpolygon>("Nunderpolygon", Nunderpolygon::Nunderpolygon_ScriptInterface::instance());
}

namespace {
const EngineClassFillAtLoad g_fillAtLoad(&fillTextNodeEngineClasses);
}  // namespace

}  // namespace vexel::engine
