#pragma once
// Static objects for the octree benchmarks: plain nodes with random boxes
// over a square terrain, drawn from the caller's generator so a scene keeps
// its sequence.
#include <random>
#include <vector>

#include "engine/scene/graph/Node.h"
#include "kernel/server/KernelApi.h"

namespace benchsupport {

inline void addRandomBoxNodes(std::mt19937& random, int count, int size, float maxExtent,
                              std::vector<vexel::utils::AutoRef<vexel::engine::Node>>& nodes,
                              std::vector<vexel::engine::Node*>& objects) {
    using namespace vexel;
    std::uniform_real_distribution<float> along(0.0f, float(size)), height(0.0f, 40.0f), extent(0.5f, maxExtent);
    for (int i = 0; i < count; ++i) {
        utils::AutoRef<engine::Node> node(kernel::l3Kernel_CreateObject("Node"));
        engine::Box box;
        box.centre = math::vec3(along(random), height(random), along(random));
        box.halfExtent = math::vec3(extent(random), extent(random), extent(random));
        node->setRefBound(box);
        node->getBound();
        objects.push_back(node.get());
        nodes.push_back(node);
    }
}

}  // namespace benchsupport
