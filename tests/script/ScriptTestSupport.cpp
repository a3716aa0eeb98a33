/*
 * Gives the script tests a lamp class the factory can create by name, with attributes and commands
 * reached through a script interface. Each test runs between SetUp and TearDown, which install the
 * fixture's own factory and take it out again. The argument stack must be as high at the end as at
 * the start, so a test that leaves values on it fails.
 */
#include "tests/script/ScriptTestSupport.h"

namespace ferro::test {

int Lamp::destroyed = 0;

namespace {

class Stone : public l3Object {
public:
    static l3Object* create() { return new Stone; }
    static void destroy(l3Object* object) { delete object; }
};

class LampInterface : public ClassScriptInterface {
public:
    LampInterface() : ClassScriptInterface(l3Object_ScriptInterface::instance()) {
        addAttribute(new AttribAccessor<Lamp, int32_t>("Power", &Lamp::setPower, &Lamp::getPower));
        addAttribute(new AttribAccessor<Lamp, float>("Level", &Lamp::setLevel, &Lamp::getLevel));
        addAttribute(new AttribAccessor<Lamp, const std::string&>("Label", &Lamp::setLabel, &Lamp::getLabel));
        addAttribute(new AttribAccessor<Lamp, vec3>("Color", &Lamp::setColor, &Lamp::getColor));
        addAttribute(new AttribAccessor<Lamp, Lamp*>("Link", &Lamp::setLink, &Lamp::getLink));
        // With no setter the attribute is read-only.
        addAttribute(new AttribAccessor<Lamp, int32_t>("Serial", nullptr, &Lamp::getSerial));
        addCommand(makeCommandCaller<Lamp>("Scale", &Lamp::scale));
        addCommand(makeCommandCaller<Lamp>("Describe", &Lamp::describe));
        addCommand(makeCommandCaller<Lamp>("SwitchOff", &Lamp::switchOff));
    }
};

}  // namespace

ScriptInterfaceBase* Lamp::scriptInterface() {
    // Built on the first call, so the base interface is asked for only then and not during static
    // initialisation.
    static LampInterface instance;
    return &instance;
}

void ScriptFactoryTest::SetUp() {
    // The counter is static and outlives the fixture, so each test has to start it from zero.
    Lamp::destroyed = 0;
    stackHeight = expStackSize();
    l3ObjectFactory::install(&factory);
    factory.registerClass("Lamp", &Lamp::create, &Lamp::destroy, Lamp::scriptInterface());
    factory.registerClass("Stone", &Stone::create, &Stone::destroy, l3Object_ScriptInterface::instance());
}

void ScriptFactoryTest::TearDown() {
    EXPECT_EQ(expStackSize(), stackHeight) << "the argument stack is unbalanced";
    factory.destroyAll();
    l3ObjectFactory::install(nullptr);
}

}  // namespace ferro::test
