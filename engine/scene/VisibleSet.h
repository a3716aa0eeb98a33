#pragma once
// VisibleSet: the objects a culling structure found possibly visible this
// frame. Each object is held once however many of the structure's cells
// hold it; iteration follows the order of first insertion, so the objects
// are handed on in the same order every frame. The set does not own the
// objects. Main thread only.
#include <cstddef>
#include <unordered_set>
#include <vector>

namespace vexel::engine {

class Node;

class VisibleSet {
public:
    using const_iterator = std::vector<Node*>::const_iterator;

    // Keeps the storage, so a per-frame refill does not allocate.
    void clear() {
        order_.clear();
        members_.clear();
    }
    // False (and nothing changes) when the object is already in the set or
    // is null.
    bool insert(Node* node) {
        if (node == nullptr || !members_.insert(node).second) return false;
        order_.push_back(node);
        return true;
    }
    bool contains(Node* node) const { return members_.count(node) != 0; }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

private:
    std::vector<Node*> order_;
    std::unordered_set<Node*> members_;
};

}  // namespace vexel::engine
