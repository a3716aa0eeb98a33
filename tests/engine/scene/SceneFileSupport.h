#pragma once
// Scene-file fixture: the scene test fixture plus a temporary host folder
// mounted at "/game" and stand-ins for the node classes of later libraries
// that scene files name (a cluster with its "file", a node whose attribute
// load fails, the background loader node).
#include <fstream>
#include <string>

#include "SceneTestSupport.h"
#include "engine/scene/files/SceneIO.h"
#include "kernel/server/KernelServer.h"
#include "support/TestSupport.h"
#include "vfs/ResLoader.h"
#include "vfs/VFS.h"

namespace ferro::test {

// "Ncluster": a group that keeps its "file".
class StubCluster : public Group {
public:
    void setFile(const char* path) { file = path ? path : ""; }
    const char* getFile() const { return file.c_str(); }
    std::string file;

    class Interface : public kernel::ClassScriptInterface {
    public:
        Interface() : ClassScriptInterface(Group::Group_ScriptInterface::instance()) {
            addAttribute(new kernel::PersistentAttribAccessor<StubCluster, const char*>("file", &StubCluster::setFile,
                                                                                      &StubCluster::getFile, ""));
        }
        static Interface* instance() {
            static Interface interface;
            return &interface;
        }
    };
};

// A group whose attribute load always fails.
class FailingGroup : public Group {
public:
    bool loadAttribute(TiXmlElement*) override { return false; }
};

// "Nsceneloadhelper": holds the resource and builds the tree once it has
// loaded (on its update, as the real loader node does).
class StubLoadHelper : public Group, public ISceneLoadHelper {
public:
    void setSceneResource(SceneResource* resource, kernel::l3Object* loadView) override {
        held.reset(resource);
        view = loadView;
    }
    bool build() {
        if (!held || !held->ensureLoaded()) return false;
        return SceneIO::getInstance().loadResource(view, held.get(), this);
    }
    utils::AutoRef<SceneResource> held;
    kernel::l3Object* view = nullptr;
};

class SceneFileTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        fs = server->getFileSystem();
        ASSERT_NE(fs, nullptr);
        // Left by an earlier case when the cases share one process.
        fs->CreateDirectory("/game");
        ASSERT_TRUE(fs->MountVFS("/game", kernel::kMountHostFolder, dir.path().string().c_str()));
        replaceClass("Ncluster", &createStub<StubCluster>, &destroyStub<StubCluster>,
                     StubCluster::Interface::instance());
        replaceClass("FailingGroup", &createStub<FailingGroup>, &destroyStub<FailingGroup>,
                     Group::Group_ScriptInterface::instance());
        replaceClass("Nsceneloadhelper", &createStub<StubLoadHelper>, &destroyStub<StubLoadHelper>,
                     Group::Group_ScriptInterface::instance());
        previousAsync = kernel::l3Kernel_SetAsyncLoading(false);
        root = make<Group>("Group");
        view = make<Group>("Group");
    }
    void TearDown() override {
        root.reset();
        view.reset();
        kernel::l3Kernel_SetAsyncLoading(previousAsync);
        // As the view's teardown: loads done in the background are taken in
        // (a failed one closes its file) before the loader stops, or the
        // folder would stay busy and could not be unmounted.
        kernel::ResLoader::instance().update();
        kernel::stopResourceLoading();
        if (fs) {
            fs->UnmountVFS("/game");
            fs->Remove("/game");
        }
        // Other fixtures register stubs of their own under these names.
        for (const char* stub : {"Ncluster", "FailingGroup", "Nsceneloadhelper"}) kernel::l3Kernel_UnregisterClass(stub);
        SceneTest::TearDown();
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir.path() / name, std::ios::binary) << text;
    }

    TempDir dir;
    kernel::l3VFS* fs = nullptr;
    bool previousAsync = true;
    utils::AutoRef<Group> root;
    // Anything that is an object serves as the view the nodes are loaded with.
    utils::AutoRef<Group> view;
};

}  // namespace ferro::test
