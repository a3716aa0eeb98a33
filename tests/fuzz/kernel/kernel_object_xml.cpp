// Objects loaded from outside XML: every attribute type, nested objects and
// arrays of objects, and the scene node classes with their reference bound;
// whatever the text holds, loading never fails hard.
#include "tests/fuzz/FuzzQuiet.h"

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/scene/graph/Group.h"
#include "engine/scene/graph/Ntransform.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/objects/ScriptInterface.h"

using namespace vexel::kernel;

namespace {

class Sample : public l3Object {
public:
    static l3Object* create() { return new Sample; }
    static void destroy(l3Object* object) { delete object; }

    int32_t i = 0;
    float f = 0;
    std::string s;
    vec3 v3;
    mat33 m3;
    mat44 m4;
    ObjectRef o;
    IntArray ai;
    Vec4Array av4;
    ObjectArray ao;

#define ACCESSORS(Type, name)                \
    Type get_##name() const { return name; } \
    void set_##name(const Type& value) { name = value; }
    ACCESSORS(int32_t, i)
    ACCESSORS(float, f)
    ACCESSORS(std::string, s)
    ACCESSORS(vec3, v3)
    ACCESSORS(mat33, m3)
    ACCESSORS(mat44, m4)
    ACCESSORS(ObjectRef, o)
    ACCESSORS(IntArray, ai)
    ACCESSORS(Vec4Array, av4)
    ACCESSORS(ObjectArray, ao)
#undef ACCESSORS
};

class SampleInterface : public ClassScriptInterface {
public:
    SampleInterface() : ClassScriptInterface(l3Object_ScriptInterface::instance()) {
#define ATTR(Type, name) \
    addAttribute(new PersistentAttribAccessor<Sample, Type, const Type&>(#name, &Sample::set_##name, &Sample::get_##name, Type()))
        ATTR(int32_t, i);
        ATTR(float, f);
        ATTR(std::string, s);
        ATTR(vec3, v3);
        ATTR(mat33, m3);
        ATTR(mat44, m4);
        ATTR(ObjectRef, o);
        ATTR(IntArray, ai);
        ATTR(Vec4Array, av4);
        ATTR(ObjectArray, ao);
#undef ATTR
    }
};

template <class T>
l3Object* createOf() {
    return new T;
}
template <class T>
void destroyOf(l3Object* object) {
    delete static_cast<T*>(object);
}

// The class the root element names when it is one the factory knows; the
// sample class of every attribute type otherwise.
const char* rootClass(l3ObjectFactory& f, TiXmlElement* root) {
    const char* named = root->Attribute("class");
    return named && f.isClassRegistered(named) ? named : "Sample";
}

l3ObjectFactory& factory() {
    static l3ObjectFactory* instance = [] {
        static SampleInterface sampleInterface;
        auto* f = new l3ObjectFactory;
        f->registerClass("Sample", &Sample::create, &Sample::destroy, &sampleInterface);
        using namespace vexel::engine;
        f->registerClass("Node", &createOf<Node>, &destroyOf<Node>, Node::Node_ScriptInterface::instance());
        f->registerClass("Group", &createOf<Group>, &destroyOf<Group>, Group::Group_ScriptInterface::instance());
        f->registerClass("Ntransform", &createOf<Ntransform>, &destroyOf<Ntransform>,
                         Ntransform::Ntransform_ScriptInterface::instance());
        return f;
    }();
    return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    l3ObjectFactory& f = factory();
    // The factory of this target serves its input only: the targets replay
    // one after another in one process, and the others keep theirs.
    l3ObjectFactory* const before = l3ObjectFactory::installed();
    l3ObjectFactory::install(&f);
    std::string text(reinterpret_cast<const char*>(data), size);
    TiXmlDocument document;
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (TiXmlElement* root = document.RootElement()) {
        ObjectRef object(f.createObject(rootClass(f, root)));
        object->load(root);
        if (auto* node = dynamic_cast<vexel::engine::Node*>(object.get())) {
            // A loaded node writes its real bound back as "refaabb".
            node->load(nullptr, nullptr);
            node->getBound();
            node->updateSortKey();
            node->clone(nullptr);
        }
        TiXmlElement saved("node");
        object->save(&saved);
    }
    f.destroyAll();
    l3ObjectFactory::install(before);
    return 0;
}
