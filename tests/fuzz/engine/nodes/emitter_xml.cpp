// Effect and template texts from outside: any text given to a particle
// system as its "collide_effect" and to a node emitter as its "NodeXml",
// then a few frames of emission, collision-free motion and drawing. The
// texts may be malformed, name unknown classes or nest deeply; the nodes
// keep working and never crash.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/nodes/particles/EmitterNodeClasses.h"
#include "engine/nodes/particles/Nparticlenodesys.h"
#include "engine/nodes/particles/Nparticlesys.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/render/RenderQueue.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static utils::AutoRef<engine::Group> view = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        engine::registerSceneClasses();
        engine::fillEmitterNodeEngineClasses();
        engine::registerEngineClasses();
        return utils::AutoRef<engine::Group>(kernel::l3Kernel_CreateObject("Group"));
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    utils::AutoRef<engine::Nparticlesys> system(kernel::l3Kernel_CreateObject("Nparticlesys"));
    utils::AutoRef<engine::Nparticlenodesys> nodes(kernel::l3Kernel_CreateObject("Nparticlenodesys"));
    if (!system || !nodes) return 0;
    system->setCollideEffect(text);
    nodes->setNodeXml(text);
    nodes->setCountMax(4);
    engine::RenderQueue queue;
    queue.cullFlags = 4;
    for (int frame = 0; frame < 3; ++frame) {
        system->update(0, 0.1f);
        nodes->update(0, 0.1f);
        system->cull(view.get(), &queue);
        nodes->cull(view.get(), &queue);
        queue.reset();
    }
    return 0;
}
