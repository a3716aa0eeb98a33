// Level configuration elements from outside: any XML read into a level
// configuration node, written back and read again. Whatever the text
// holds (missing, malformed or out-of-range numbers, huge lists), reading
// keeps the node usable and never crashes.
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static kernel::l3KernelServer* server = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        kernel::l3Kernel_RegisterClass("Nlevelconfig", &engine::createEngineObject<engine::Nlevelconfig>,
                                       &engine::destroyEngineObject<engine::Nlevelconfig>,
                                       engine::Nlevelconfig::Nlevelconfig_ScriptInterface::instance());
        return s;
    }();
    (void)server;
    const std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    if (!engine::SceneIO::parseDocument(document, text.c_str(), text.size(), "fuzz")) return 0;
    utils::AutoRef<engine::Nlevelconfig> level(kernel::l3Kernel_CreateObject("Nlevelconfig"));
    for (TiXmlElement* element = document.FirstChildElement(); element; element = element->NextSiblingElement())
        level->loadAttribute(element);
    TiXmlElement written("node");
    level->writeAttribute(&written);
    utils::AutoRef<engine::Nlevelconfig> copy(kernel::l3Kernel_CreateObject("Nlevelconfig"));
    copy->loadAttribute(&written);
    engine::RenderQueue queue;
    copy->cull(nullptr, &queue);
    copy->reset();
    return 0;
}
