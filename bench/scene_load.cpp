// Loading a 20,000-node scene file: 1,000 transforms, each with a group of
// 18 leaf nodes, every node carrying attributes of every value type the
// scene classes have (colour vector, integers, floats, text, matrix) and one
// node in ten an object name. Ours parses the text and builds the node tree
// through the scene loader; the peer is the bare XML parse of the same text.
#include <benchmark/benchmark.h>

#include <tinyxml.h>

#include <string>

#include "engine/scene/files/SceneClasses.h"
#include "engine/scene/files/SceneIO.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "vfs/ResLoader.h"

namespace {

using namespace vexel;
using namespace vexel::engine;

constexpr int kTransforms = 1000;
constexpr int kLeaves = 18;

void setAttributes(Node& node, int i) {
    node.setNodeColor(vec4(0.25f, 0.5f, 0.75f, 1.0f));
    node.setReflection(i & 1);
    node.setPriority(i % 7);
    node.setUpdateSpeed(0.5f + static_cast<float>(i % 5));
    node.setDesc("node " + std::to_string(i));
}

const std::string& sceneText() {
    static const std::string text = [] {
        kernel::l3Kernel_GetServer();
        registerSceneClasses();
        kernel::l3Kernel_SetAsyncLoading(false);
        utils::AutoRef<Group> root(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group")));
        int n = 0;
        for (int t = 0; t < kTransforms; ++t) {
            std::string name = "t";
            name += std::to_string(t);
            auto* transform = dynamic_cast<Ntransform*>(
                kernel::l3Kernel_CreateObject("Ntransform", (t % 10 == 0) ? name.c_str() : nullptr));
            mat44 m;
            m.MakeTranslation(static_cast<float>(t), 1.0f, -static_cast<float>(t));
            transform->setLocalMatrix(m);
            setAttributes(*transform, n++);
            root->addChild(transform);
            auto* group = dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group"));
            setAttributes(*group, n++);
            transform->addChild(group);
            for (int l = 0; l < kLeaves; ++l) {
                auto* leaf = dynamic_cast<Node*>(kernel::l3Kernel_CreateObject("Node"));
                setAttributes(*leaf, n++);
                group->addChild(leaf);
            }
        }
        TiXmlDocument document;
        SceneIO::getInstance().writeNode(root.get(), &document, true);
        // The file holds the root's children (the nodes the loader creates).
        TiXmlDocument file;
        for (TiXmlElement* e = document.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
            file.InsertEndChild(*e);
        TiXmlPrinter printer;
        file.Accept(&printer);
        return std::string(printer.CStr());
    }();
    return text;
}

void BM_SceneLoad20k_Ours(benchmark::State& state) {
    const std::string& text = sceneText();
    utils::AutoRef<Group> view(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group")));
    size_t nodes = 0;
    for (auto _ : state) {
        utils::AutoRef<Group> root(dynamic_cast<Group*>(kernel::l3Kernel_CreateObject("Group")));
        TiXmlDocument document;
        SceneIO::parseDocument(document, text.c_str(), text.size(), "bench");
        SceneIO::getInstance().loadChildren(view.get(), &document, "/bench", root.get());
        nodes = root->getChildCount();
        state.PauseTiming();
        root.reset();
        state.ResumeTiming();
    }
    if (nodes != kTransforms) state.SkipWithError("the scene did not load whole");
    state.counters["nodes"] = kTransforms * (kLeaves + 2);
}

void BM_SceneLoad20k_Peer(benchmark::State& state) {
    const std::string& text = sceneText();
    for (auto _ : state) {
        TiXmlDocument document;
        document.Parse(text.c_str());
        benchmark::DoNotOptimize(document.RootElement());
    }
    state.counters["nodes"] = kTransforms * (kLeaves + 2);
}

}  // namespace

BENCHMARK(BM_SceneLoad20k_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneLoad20k_Peer)->Unit(benchmark::kMillisecond);
