#pragma once
// VisibleSet: the objects a culling structure found possibly visible this
// frame. Each object is held once however many of the structure's cells
// hold it; iteration follows the order of first insertion, so the objects
// are handed on in the same order every frame. The set does not own the
// objects. Main thread only.
//
// It is refilled every frame, so membership is an open-addressed table whose
// slots carry the number of the fill they belong to: clearing only starts a
// new fill and neither frees nor touches the table, and a refill of a set
// that has held as many objects before allocates nothing. A structure that
// already knows its objects are new (it keeps its own marks) appends them
// without a lookup; they join the table the next time it is consulted.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexel::engine {

class Node;

class VisibleSet {
public:
    using const_iterator = std::vector<Node*>::const_iterator;

    void clear() {
        order_.clear();
        indexed_ = 0;
        if (++fill_ == 0) {
            // The fill number wrapped: forget every slot so none of an old
            // fill can pass for the new one.
            for (Slot& slot : slots_) slot.fill = 0;
            fill_ = 1;
        }
    }
    // False (and nothing changes) when the object is already in the set or
    // is null.
    bool insert(Node* node) {
        if (node == nullptr) return false;
        catchUp();
        // At most half the slots in use keeps the probe runs short.
        if ((order_.size() + 1) * 2 > slots_.size()) grow();
        for (size_t i = slotOf(node);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (slot.fill != fill_) {
                slot.node = node;
                slot.fill = fill_;
                order_.push_back(node);
                indexed_ = order_.size();
                return true;
            }
            if (slot.node == node) return false;
        }
    }
    // For a caller that guarantees the object is not null and not in the
    // set yet.
    void appendNew(Node* node) { order_.push_back(node); }
    bool contains(Node* node) const {
        catchUp();
        if (node == nullptr || slots_.empty()) return false;
        for (size_t i = slotOf(node);; i = (i + 1) & mask_) {
            const Slot& slot = slots_[i];
            if (slot.fill != fill_) return false;
            if (slot.node == node) return true;
        }
    }
    size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const_iterator begin() const { return order_.begin(); }
    const_iterator end() const { return order_.end(); }

private:
    struct Slot {
        Node* node = nullptr;
        uint32_t fill = 0;  // the fill this slot was taken in; 0 = never
    };

    size_t slotOf(const Node* node) const {
        // Fibonacci hashing: the product's high bits mix every bit of the
        // address, whose low bits are alignment zeros.
        return size_t((uint64_t(reinterpret_cast<uintptr_t>(node)) * 0x9E3779B97F4A7C15ull) >> shift_);
    }
    // Enters the appended objects into the table.
    void catchUp() const {
        if (indexed_ == order_.size()) return;
        while (order_.size() * 2 > slots_.size()) grow();
        for (; indexed_ < order_.size(); ++indexed_) place(order_[indexed_]);
    }
    void place(Node* node) const {
        size_t i = slotOf(node);
        while (slots_[i].fill == fill_) i = (i + 1) & mask_;
        slots_[i].node = node;
        slots_[i].fill = fill_;
    }
    void grow() const {
        const size_t count = slots_.empty() ? 64 : slots_.size() * 2;
        slots_.assign(count, Slot{});
        mask_ = count - 1;
        shift_ = 64;
        for (size_t n = count; n > 1; n >>= 1) --shift_;
        fill_ = 1;
        // The indexed members of the current fill move into the new table;
        // order_ holds each of them once.
        for (size_t k = 0; k < indexed_; ++k) place(order_[k]);
    }

    // The table is brought up to date lazily, also from the const lookup.
    std::vector<Node*> order_;
    mutable size_t indexed_ = 0;  // order_[0, indexed_) are in the table
    mutable std::vector<Slot> slots_;
    mutable size_t mask_ = 0;
    mutable unsigned shift_ = 64;
    mutable uint32_t fill_ = 1;
};

}  // namespace vexel::engine
