// Particle files from outside: any text read as a "ps" file into a particle
// system, which then runs a few simulation steps. Whatever the file holds
// (missing or malformed numbers, huge counts, odd path keys, deep nesting),
// loading keeps the node usable and never crashes.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/nodes/particles/Nparticlesystem2.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin2.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "script/lib/BuiltinLibrary.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static kernel::l3KernelServer* server = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        kernel::registerScriptLibrary();
        engine::registerMaterialClasses();
        kernel::l3Kernel_RegisterClass("Nparticlesystem2", &engine::createEngineObject<engine::Nparticlesystem2>,
                                       &engine::destroyEngineObject<engine::Nparticlesystem2>,
                                       engine::Nparticlesystem2::Nparticlesystem2_ScriptInterface::getInstance());
        return s;
    }();
    (void)server;
    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::AutoRef<engine::Nparticlesystem2> system(kernel::l3Kernel_CreateObject("Nparticlesystem2"));
    if (!system) return 0;
    system->loadText(text);
    system->FadeIn(3);
    engine::RenderQueue queue;
    queue.cullFlags = 4;
    for (int step = 0; step < 3; ++step) system->cull(nullptr, &queue);
    for (int32_t i = -1; i <= system->getPathCount(); ++i) system->EvalPath(i, 0.5f);
    queue.reset();
    return 0;
}
