#pragma once
// Array literals: ExpArray<T> yields an array of T (an array of arrays when
// T is itself an array) built from its element expressions in order.
#include <string>
#include <utility>
#include <vector>

#include "script/Expression.h"

namespace vexel::kernel {

template <class T>
class ExpArray : public Expression<std::vector<T>> {
public:
    ExpArray() requires(!kCarriesClassName<std::vector<T>>) {}
    explicit ExpArray(std::string className) requires kCarriesClassName<std::vector<T>>
        : Expression<std::vector<T>>(std::move(className)) {}

    // Retains the element and appends it.
    void addElement(Expression<T>* element) {
        if (element) elements_.emplace_back(element);
    }
    const std::vector<NodeRef<Expression<T>>>& getElements() const { return elements_; }

    std::vector<T> evaluate(ExpLoop* loop, bool* returned) override {
        std::vector<T> result(elements_.size(), scriptDefault<T>());
        for (size_t i = 0; i < elements_.size(); ++i) result[i] = elements_[i]->evaluate(loop, returned);
        return result;
    }

private:
    std::vector<NodeRef<Expression<T>>> elements_;
};

}  // namespace vexel::kernel
