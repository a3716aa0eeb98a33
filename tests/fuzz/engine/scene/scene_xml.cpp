// Scene files from outside: node text (a file reference or one element) and
// whole documents loaded into a tree with the core classes registered.
// Whatever the text holds, loading gives nodes or nothing, never a crash,
// and nesting past the limit is refused before any recursive parse.
#include "tests/fuzz/FuzzKept.h"
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "vfs/ResLoader.h"

using namespace vexel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static kernel::l3KernelServer* server = [] {
        kernel::l3KernelServer* s = kernel::l3Kernel_GetServer();
        kernel::l3ObjectFactory::install(s->getFactory());
        engine::registerSceneClasses();
        kernel::l3Kernel_SetAsyncLoading(false);
        fuzzing::keepLiveObjects(s->getFactory());
        return s;
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    engine::SceneIO& io = engine::SceneIO::getInstance();
    {
        utils::AutoRef<engine::Group> root(dynamic_cast<engine::Group*>(kernel::l3Kernel_CreateObject("Group")));
        utils::AutoRef<engine::Group> view(dynamic_cast<engine::Group*>(kernel::l3Kernel_CreateObject("Group")));
        io.loadNodeText(view.get(), text.c_str(), "/fuzz", root.get());
        TiXmlDocument document;
        if (engine::SceneIO::parseDocument(document, text.c_str(), text.size(), "fuzz"))
            io.loadChildren(view.get(), &document, "/fuzz", root.get());
        TiXmlDocument written;
        io.writeNode(root.get(), &written, false);
    }
    fuzzing::destroyObjectsOfThisInput(server->getFactory());
    return 0;
}
