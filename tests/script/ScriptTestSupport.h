#pragma once
// Helpers for building expression trees by hand: typed leaves, a probe that
// records when it is evaluated, and a factory with a scriptable lamp class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kernel/objects/ObjectFactory.h"
#include "script/ScriptNodes.h"
#include "tests/kernel/LogCapture.h"

namespace ferro::test {

using namespace vexel::kernel;

template <class T>
ExpConstant<T>* konst(T value) {
    if constexpr (kCarriesClassName<T>) {
        return new ExpConstant<T>("l3Object", std::move(value));
    } else {
        return new ExpConstant<T>(std::move(value));
    }
}
inline ExpConstant<int32_t>* konst(int value) { return new ExpConstant<int32_t>(value); }
inline ExpConstant<std::string>* konst(const char* value) { return new ExpConstant<std::string>(value); }

// A variable holding value.
template <class T>
ExpLValue<T>* var(T value = scriptDefault<T>()) {
    ExpLValue<T>* node;
    if constexpr (kCarriesClassName<T>) {
        node = new ExpLValue<T>("l3Object");
    } else {
        node = new ExpLValue<T>();
    }
    *node->getStorage() = std::move(value);
    return node;
}

// Evaluates a whole tree outside any loop or function and releases it.
template <class T>
T eval(Expression<T>* node) {
    NodeRef<Expression<T>> hold(node);
    return node->evaluate(nullptr, nullptr);
}

// Yields a fixed value and appends its tag to a shared journal when
// evaluated.
template <class T>
class Probe : public Expression<T> {
public:
    Probe(std::vector<std::string>* journal, std::string tag, T value) requires(!kCarriesClassName<T>)
        : journal_(journal), tag_(std::move(tag)), value_(std::move(value)) {}
    T evaluate(ExpLoop*, bool*) override {
        journal_->push_back(tag_);
        return value_;
    }

private:
    std::vector<std::string>* journal_;
    std::string tag_;
    T value_;
};

// A statement that appends its tag to the journal.
class Mark : public Expression<void> {
public:
    Mark(std::vector<std::string>* journal, std::string tag) : journal_(journal), tag_(std::move(tag)) {}
    void evaluate(ExpLoop*, bool*) override { journal_->push_back(tag_); }

private:
    std::vector<std::string>* journal_;
    std::string tag_;
};

inline vec3 v3(float x, float y, float z) { return vec3(x, y, z); }
inline vec4 v4(float x, float y, float z, float w) { return vec4(x, y, z, w); }
// A matrix from its elements listed row by row.
template <class M>
M rows(std::initializer_list<float> values) {
    M m;
    const int n = M::kRows;
    int k = 0;
    for (float v : values) {
        m.m[(k % n) * n + k / n] = v;
        ++k;
    }
    return m;
}

// An engine class with attributes and commands of several types.
class Lamp : public l3Object {
public:
    static int destroyed;
    static l3Object* create() { return new Lamp; }
    static void destroy(l3Object* object) {
        ++destroyed;
        delete object;
    }
    static const char* scriptClassName() { return "Lamp"; }
    static ScriptInterfaceBase* scriptInterface();

    int32_t getPower() const { return power; }
    void setPower(int32_t v) { power = v; }
    float getLevel() const { return level; }
    void setLevel(float v) { level = v; }
    const std::string& getLabel() const { return label; }
    void setLabel(const std::string& v) { label = v; }
    vec3 getColor() const { return color; }
    void setColor(vec3 v) { color = v; }
    Lamp* getLink() const { return link.get(); }
    void setLink(Lamp* v) { link.reset(v); }
    int32_t getSerial() const { return 77; }

    // Commands.
    float scale(float factor) {
        level *= factor;
        return level;
    }
    std::string describe(int32_t count, std::string what) {
        ++calls;
        return std::to_string(count) + " " + what;
    }
    void switchOff() { power = 0; }

    int32_t power = 1;
    float level = 0.5f;
    std::string label = "lamp";
    vec3 color = vec3(1, 1, 1);
    vexel::utils::AutoRef<Lamp> link;
    int calls = 0;
};

// Installs a factory with "Lamp" and a plain "Stone" class for a test.
class ScriptFactoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Lamp* makeLamp(const char* name = nullptr) {
        return dynamic_cast<Lamp*>(factory.createObject("Lamp", name));
    }
    l3Object* makeStone(const char* name = nullptr) { return factory.createObject("Stone", name); }

    l3ObjectFactory factory;
    size_t stackHeight = 0;
};

}  // namespace ferro::test
