#pragma once
// Leaves and access paths of the expression tree: constants, variables,
// the arguments of the running function, elements of arrays, vectors and
// matrices, attributes of engine objects, object creation, array length and
// resize, and the push entries of calls.
//
// Values are copied at every evaluation: an element read copies the whole
// array, an element write copies it, changes the copy and stores it back.
// Accesses outside an array, vector or matrix stop the script
// (ScriptRuntimeError) without touching memory.
#include <cstdint>
#include <typeinfo>
#include <string>
#include <utility>
#include <vector>

#include "kernel/objects/ArgStack.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/runtime/Log.h"
#include "script/Expression.h"

namespace vexel::kernel {

namespace node_detail {

// Pops what was pushed above the height it saw at construction, also when
// a fault leaves the evaluation.
class ArgStackMark {
public:
    ArgStackMark() : height_(expStackSize()) {}
    ~ArgStackMark() {
        const size_t size = expStackSize();
        if (size > height_) expStackPop(size - height_);
    }
    ArgStackMark(const ArgStackMark&) = delete;
    ArgStackMark& operator=(const ArgStackMark&) = delete;

private:
    size_t height_;
};

// Copies P from A as calls, returns and assignments convert: int to float
// to the nearest float, float to int truncated toward zero.
template <class P, class A>
P convertValue(A&& value) {
    using Source = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<P, int32_t> && std::is_same_v<Source, float>) {
        return truncateToInt(value);
    } else if constexpr (std::is_same_v<P, float> && std::is_same_v<Source, int32_t>) {
        return static_cast<float>(value);
    } else {
        static_assert(std::is_same_v<P, Source>, "no conversion between these script types");
        return std::forward<A>(value);
    }
}

}  // namespace node_detail

// A value fixed when the node is made.
template <class T>
class ExpConstant : public Expression<T> {
public:
    ExpConstant() requires(!kCarriesClassName<T>) : value_(scriptDefault<T>()) {}
    explicit ExpConstant(T value) requires(!kCarriesClassName<T>) : value_(std::move(value)) {}
    explicit ExpConstant(std::string className) requires kCarriesClassName<T>
        : Expression<T>(std::move(className)), value_(scriptDefault<T>()) {}
    ExpConstant(std::string className, T value) requires kCarriesClassName<T>
        : Expression<T>(std::move(className)), value_(std::move(value)) {}

    T evaluate(ExpLoop*, bool*) override { return value_; }
    // Where the value lives, for nodes that read it without a call.
    const T* valueAddress() const { return &value_; }
    // For the host that binds the constant: the value it sets between runs
    // (scripts only read it).
    T* hostValue() { return &value_; }

protected:
    T value_;
};

// A variable: its value lives in the node, every read and write goes
// through the storage pointer. The nodes derived from it (elements and
// attributes) stand where a variable can and leave value and storage unused.
template <class T>
class ExpLValue : public ExpConstant<T> {
public:
    ExpLValue() requires(!kCarriesClassName<T>) : storage_(&this->value_) {}
    explicit ExpLValue(std::string className) requires kCarriesClassName<T>
        : ExpConstant<T>(std::move(className)), storage_(&this->value_) {}

    T evaluate(ExpLoop*, bool*) override { return *storage_; }
    // Replaces the whole value (an object reference retains the new object
    // before the old one is released).
    virtual void store(const T& value) { *storage_ = value; }

    // For the host that binds the variable: the value it reads and writes
    // between runs.
    T* getStorage() { return storage_; }

private:
    T* storage_;
};

namespace node_detail {

// The storage of a plain variable: an ExpLValue itself, not one of the
// element or attribute nodes that stand where a variable can. Reading and
// writing there is exactly what its evaluate and store do, so the nodes
// that use a variable read and write it without a virtual call each time
// (the tree's hottest paths are loops over such variables). Null for every
// other node.
//
// The type test compares the type records' addresses: equal addresses mean
// the same type, and the rare copy of a record in another module only costs
// the fast path (the name comparison a full type test falls back to made
// compiling noticeably slower).
template <class X>
bool isExactly(ExpressionBase* node) {
    return node != nullptr && &typeid(*node) == &typeid(X);
}

template <class T>
T* plainVariableSlot(ExpressionBase* node) {
    if (isExactly<ExpLValue<T>>(node)) return static_cast<ExpLValue<T>*>(node)->getStorage();
    return nullptr;
}

// The same for a plain variable or a constant: something whose evaluation
// has no effect and only reads the slot.
template <class T>
const T* plainValueSlot(ExpressionBase* node) {
    if (T* slot = plainVariableSlot<T>(node)) return slot;
    if (isExactly<ExpConstant<T>>(node)) return static_cast<ExpConstant<T>*>(node)->valueAddress();
    return nullptr;
}

// The node's value, from its slot when it has one.
template <class T>
T valueOf(const T* slot, Expression<T>* node, ExpLoop* loop, bool* returned) {
    return slot != nullptr ? *slot : node->evaluate(loop, returned);
}

}  // namespace node_detail

// Parameter index of the running function, read from depth index + 1.
template <class T>
class ExpArgument : public Expression<T> {
public:
    explicit ExpArgument(int32_t index) requires(!kCarriesClassName<T>) : index_(index) {}
    ExpArgument(std::string className, int32_t index) requires kCarriesClassName<T>
        : Expression<T>(std::move(className)), index_(index) {}

    T evaluate(ExpLoop*, bool*) override {
        void* address = index_ >= 0 && static_cast<size_t>(index_) + 1 < expStackSize()
                            ? expStackGet(static_cast<size_t>(index_) + 1)
                            : nullptr;
        if (!address) throw ScriptRuntimeError("argument " + std::to_string(index_) + " is not on the stack");
        return *static_cast<const T*>(address);
    }

private:
    int32_t index_;
};

// a[i] of any array-valued expression.
template <class T>
class ExpArrayElement : public Expression<T> {
public:
    ExpArrayElement(Expression<std::vector<T>>* array, Expression<int32_t>* index) requires(!kCarriesClassName<T>)
        : array_(array), index_(index) {}
    ExpArrayElement(Expression<std::vector<T>>* array, Expression<int32_t>* index) requires kCarriesClassName<T>
        : Expression<T>(array->getClassName()), array_(array), index_(index) {}

    T evaluate(ExpLoop* loop, bool* returned) override {
        if (arraySlot_ != nullptr && indexSlot_ != nullptr)
            return (*arraySlot_)[checkedIndex(*indexSlot_, arraySlot_->size(), "array element")];
        std::vector<T> array = array_->evaluate(loop, returned);
        const int32_t index = index_->evaluate(loop, returned);
        return std::move(array[checkedIndex(index, array.size(), "array element")]);
    }

private:
    NodeRef<Expression<std::vector<T>>> array_;
    NodeRef<Expression<int32_t>> index_;
    const std::vector<T>* arraySlot_ = node_detail::plainValueSlot<std::vector<T>>(array_.get());
    const int32_t* indexSlot_ = node_detail::plainValueSlot<int32_t>(index_.get());
};

// a[i] of an array variable: assignable.
template <class T>
class ExpLValueArrayElement : public ExpLValue<T> {
public:
    ExpLValueArrayElement(ExpLValue<std::vector<T>>* array, Expression<int32_t>* index)
        requires(!kCarriesClassName<T>)
        : array_(array), index_(index) {}
    ExpLValueArrayElement(ExpLValue<std::vector<T>>* array, Expression<int32_t>* index)
        requires kCarriesClassName<T>
        : ExpLValue<T>(array->getClassName()), array_(array), index_(index) {}

    T evaluate(ExpLoop* loop, bool* returned) override {
        // A plain array variable with an index that has no effect is read in
        // place; otherwise the array is taken before the index is evaluated.
        if (arraySlot_ != nullptr && indexSlot_ != nullptr)
            return (*arraySlot_)[checkedIndex(*indexSlot_, arraySlot_->size(), "array element")];
        std::vector<T> array = array_->evaluate(loop, returned);
        const int32_t index = index_->evaluate(loop, returned);
        return std::move(array[checkedIndex(index, array.size(), "array element")]);
    }

    // The variable is stored only when the index was valid: a fault leaves
    // it unchanged.
    void store(const T& value) override {
        if (arraySlot_ != nullptr && indexSlot_ != nullptr) {
            (*arraySlot_)[checkedIndex(*indexSlot_, arraySlot_->size(), "array element")] = value;
            return;
        }
        std::vector<T> array = array_->evaluate(nullptr, nullptr);
        const int32_t index = index_->evaluate(nullptr, nullptr);
        array[checkedIndex(index, array.size(), "array element")] = value;
        array_->store(array);
    }

private:
    NodeRef<ExpLValue<std::vector<T>>> array_;
    NodeRef<Expression<int32_t>> index_;
    std::vector<T>* arraySlot_ = node_detail::plainVariableSlot<std::vector<T>>(array_.get());
    const int32_t* indexSlot_ = node_detail::plainValueSlot<int32_t>(index_.get());
};

// v[i] of a vec3 or vec4 expression.
template <class V>
class ExpMatrixElement : public Expression<float> {
public:
    ExpMatrixElement(Expression<V>* vector, Expression<int32_t>* index) : vector_(vector), index_(index) {}

    float evaluate(ExpLoop* loop, bool* returned) override {
        const int32_t index = index_->evaluate(nullptr, nullptr);
        const V vector = vector_->evaluate(loop, returned);
        return vector.m[checkedIndex(index, V::kSize, "vector component")];
    }

private:
    NodeRef<Expression<V>> vector_;
    NodeRef<Expression<int32_t>> index_;
};

template <class V>
class ExpLValueMatrixElement : public ExpLValue<float> {
public:
    ExpLValueMatrixElement(ExpLValue<V>* vector, Expression<int32_t>* index) : vector_(vector), index_(index) {}

    float evaluate(ExpLoop* loop, bool* returned) override {
        const int32_t index = index_->evaluate(loop, returned);
        const V vector = vector_->evaluate(loop, returned);
        return vector.m[checkedIndex(index, V::kSize, "vector component")];
    }

    void store(const float& value) override {
        V vector = vector_->evaluate(nullptr, nullptr);
        const int32_t index = index_->evaluate(nullptr, nullptr);
        vector.m[checkedIndex(index, V::kSize, "vector component")] = value;
        vector_->store(vector);
    }

private:
    NodeRef<ExpLValue<V>> vector_;
    NodeRef<Expression<int32_t>> index_;
};

namespace node_detail {

// Position of row r, column c in a column-major N x N matrix.
template <class M>
size_t matrixPosition(int32_t row, int32_t column) {
    constexpr size_t n = M::kRows;
    return checkedIndex(column, n, "matrix column") * n + checkedIndex(row, n, "matrix row");
}

}  // namespace node_detail

// m[row][column] of a mat33 or mat44 expression.
template <class M>
class ExpMatrixElement2 : public Expression<float> {
public:
    ExpMatrixElement2(Expression<M>* matrix, Expression<int32_t>* row, Expression<int32_t>* column)
        : matrix_(matrix), row_(row), column_(column) {}

    float evaluate(ExpLoop* loop, bool* returned) override {
        const int32_t column = column_->evaluate(nullptr, nullptr);
        const int32_t row = row_->evaluate(nullptr, nullptr);
        const M matrix = matrix_->evaluate(loop, returned);
        return matrix.m[node_detail::matrixPosition<M>(row, column)];
    }

private:
    NodeRef<Expression<M>> matrix_;
    NodeRef<Expression<int32_t>> row_;
    NodeRef<Expression<int32_t>> column_;
};

template <class M>
class ExpLValueMatrixElement2 : public ExpLValue<float> {
public:
    ExpLValueMatrixElement2(ExpLValue<M>* matrix, Expression<int32_t>* row, Expression<int32_t>* column)
        : matrix_(matrix), row_(row), column_(column) {}

    float evaluate(ExpLoop* loop, bool* returned) override {
        const int32_t column = column_->evaluate(loop, returned);
        const int32_t row = row_->evaluate(loop, returned);
        const M matrix = matrix_->evaluate(loop, returned);
        return matrix.m[node_detail::matrixPosition<M>(row, column)];
    }

    void store(const float& value) override {
        M matrix = matrix_->evaluate(nullptr, nullptr);
        const int32_t column = column_->evaluate(nullptr, nullptr);
        const int32_t row = row_->evaluate(nullptr, nullptr);
        matrix.m[node_detail::matrixPosition<M>(row, column)] = value;
        matrix_->store(matrix);
    }

private:
    NodeRef<ExpLValue<M>> matrix_;
    NodeRef<Expression<int32_t>> row_;
    NodeRef<Expression<int32_t>> column_;
};

namespace node_detail {

// Whether the accessor can exchange a T: a different type code would make
// it read or write a value of another type through the stack.
template <class T>
bool attributeFits(AttribAccessorBase* accessor, const char* who) {
    if (accessor && accessor->getType() == CodeOf<T>::value) return true;
    logError("[%s] The attribute %s does not hold a %s.\r\n", who, accessor ? accessor->getName().c_str() : "(none)",
             valueTypeName(CodeOf<T>::value));
    return false;
}

}  // namespace node_detail

// obj.attribute: read and written through the accessor of the object's
// class. A null object or an accessor of another type is refused with a log
// line: a read yields the default of T, a write changes nothing. An object
// of another class is refused by the accessor itself the same way.
template <class T>
class ExpLValueAttribute : public ExpLValue<T> {
public:
    ExpLValueAttribute(Expression<ObjectRef>* object, AttribAccessorBase* accessor) requires(!kCarriesClassName<T>)
        : object_(object), accessor_(accessor) {}
    ExpLValueAttribute(Expression<ObjectRef>* object, AttribAccessorBase* accessor) requires kCarriesClassName<T>
        : ExpLValue<T>(accessor ? accessor->getTypeName() : std::string()), object_(object), accessor_(accessor) {}

    AttribAccessorBase* getAccessor() const { return accessor_; }

    T evaluate(ExpLoop* loop, bool* returned) override {
        ObjectRef object = object_->evaluate(loop, returned);
        T result = scriptDefault<T>();
        if (!node_detail::attributeFits<T>(accessor_, "ExpLValueAttribute::evaluate")) return result;
        if (!object) {
            logError("[ExpLValueAttribute::evaluate] %s of a null object.\r\n", accessor_->getName().c_str());
            return result;
        }
        node_detail::ArgStackMark mark;
        expStackPush(&result);
        accessor_->get(object.get());
        return result;
    }

    void store(const T& value) override {
        ObjectRef object = object_->evaluate(nullptr, nullptr);
        if (!node_detail::attributeFits<T>(accessor_, "ExpLValueAttribute::store")) return;
        if (!object) {
            logError("[ExpLValueAttribute::store] %s of a null object.\r\n", accessor_->getName().c_str());
            return;
        }
        node_detail::ArgStackMark mark;
        // The setter only reads the value at depth 1; depth 0 is a placeholder.
        expStackPush(const_cast<T*>(&value));
        expStackPush(nullptr);
        accessor_->set(object.get());
    }

private:
    NodeRef<Expression<ObjectRef>> object_;
    AttribAccessorBase* accessor_;  // belongs to the class's script interface
};

// new Class or new Class(name): an object made by the installed factory,
// null when it makes none.
class ExpNewObject : public Expression<ObjectRef> {
public:
    ExpNewObject(std::string className, Expression<std::string>* name)
        : Expression<ObjectRef>(std::move(className)), name_(name) {}

    ObjectRef evaluate(ExpLoop* loop, bool* returned) override {
        std::string name;
        if (name_) name = name_->evaluate(loop, returned);
        l3ObjectFactory* factory = l3ObjectFactory::installed();
        if (!factory) return ObjectRef();
        return ObjectRef(factory->createObject(getClassName().c_str(), name_ ? name.c_str() : nullptr));
    }

private:
    NodeRef<Expression<std::string>> name_;
};

// arraysize(a): the number of elements (of inner arrays for an array of
// arrays).
template <class T>
class ExpVecLength : public Expression<int32_t> {
public:
    explicit ExpVecLength(Expression<std::vector<T>>* array) : array_(array) {}

    int32_t evaluate(ExpLoop* loop, bool* returned) override {
        return static_cast<int32_t>(array_->evaluate(loop, returned).size());
    }

private:
    NodeRef<Expression<std::vector<T>>> array_;
};

// resizearray(a, n): elements past n dropped, new ones the default of T. A
// negative count, or one beyond kMaxScriptArrayLength, stops the script and
// leaves the variable unchanged.
template <class T>
class ExpVecResize : public Expression<void> {
public:
    ExpVecResize(ExpLValue<std::vector<T>>* array, Expression<int32_t>* count) : array_(array), count_(count) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        std::vector<T> array = array_->evaluate(loop, returned);
        const int32_t count = count_->evaluate(loop, returned);
        if (count < 0 || count > kMaxScriptArrayLength)
            throw ScriptRuntimeError("resizearray to " + std::to_string(count) + " elements");
        array.resize(static_cast<size_t>(count), scriptDefault<T>());
        array_->store(array);
    }

private:
    NodeRef<ExpLValue<std::vector<T>>> array_;
    NodeRef<Expression<int32_t>> count_;
};

// One entry of a call: evaluates the argument, keeps it converted to the
// parameter type P in its own slot and pushes the slot's address. The call
// node pops it. The slot keeps the last value (and object) between calls.
template <class P, class A>
class ExpPushCommandParam : public Expression<void> {
public:
    explicit ExpPushCommandParam(Expression<A>* argument) : slot_(scriptDefault<P>()), argument_(argument) {}

    void evaluate(ExpLoop* loop, bool* returned) override {
        slot_ = node_detail::convertValue<P>(argument_->evaluate(loop, returned));
        expStackPush(&slot_);
    }

    const P& getSlot() const { return slot_; }

private:
    P slot_;
    NodeRef<Expression<A>> argument_;
};

}  // namespace vexel::kernel
