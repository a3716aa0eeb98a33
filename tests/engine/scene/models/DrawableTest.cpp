// Part skins of a drawable and the action records of a character's table.
#include <tinyxml.h>

#include "engine/scene/MaterialTestSupport.h"
#include "engine/scene/models/Drawable.h"

namespace ferro::test {
namespace {

// Fixture for both groups of tests below: it lets CoreDrawable objects be made through the object
// factory and keeps the named skins that bound models refer to. Skins are compared by address, so
// a part must hold the very object kept here, not just one of the same name.
class DrawableTest : public MaterialTest {
protected:
    void SetUp() override {
        MaterialTest::SetUp();
        // The two lambdas belong together: what the first makes with new, the second gives back
        // with delete.
        kernel::l3ObjectFactory::installed()->registerClass(
            "CoreDrawable", [] { return static_cast<kernel::l3Object*>(new CoreDrawable); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
    }
    // The skins go before the base empties the resource cache: a named skin
    // let go later would wait there under its name, and the next case could
    // not make its own skin of that name.
    void TearDown() override {
        live.clear();
        MaterialTest::TearDown();
    }
    // A model whose parts name the skins given ("" for a part without one);
    // each named skin exists as a live object, so binding finds it.
    utils::AutoRef<CoreDrawable> model(const std::vector<std::string>& skins) {
        auto core = make<CoreDrawable>("CoreDrawable");
        for (const std::string& name : skins) {
            SkinRef ref;
            if (!name.empty()) ref.names.push_back(name);
            // A part without a name still gets its entry, with an empty name list, so that
            // positions in skinRefs match the part numbers.
            core->skinRefs.push_back(ref);
            // A name used twice gives one skin: five parts naming /s/x.skin add a single entry to
            // live.
            if (!name.empty() && live.find(name) == live.end()) live[name] = make<Skin>("Skin", name.c_str());
        }
        return core;
    }
    // Holds a reference to each skin by name, so skins stay alive between the cases of one test
    // and later models reuse them.
    std::map<std::string, utils::AutoRef<Skin>> live;
};

TEST_F(DrawableTest, BindingGivesEachPartTheModelsDefaultSkinAndKeepsALongerList) {
    struct Case {
        const char* what;
        std::vector<std::string> parts;
        int32_t listBefore;
        std::vector<const char*> expected;  // null: entry null
    };
    // In the second case a list of five is rebound to a model of three parts: the size stays 5,
    // entries 0 to 2 take the new skins, and entries 3 and 4 become null instead of keeping
    // /s/x.skin.
    const std::vector<Case> cases = {
        {"fresh list", {"/s/a.skin", "/s/b.skin"}, 0, {"/s/a.skin", "/s/b.skin"}},
        {"list longer than the model", {"/s/a.skin", "/s/b.skin", "/s/c.skin"}, 5,
         {"/s/a.skin", "/s/b.skin", "/s/c.skin", nullptr, nullptr}},
        {"part without a skin name", {"/s/a.skin", ""}, 0, {"/s/a.skin", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drawable drawable;
        if (c.listBefore > 0) {
            drawable.bindSkin(model(std::vector<std::string>(size_t(c.listBefore), "/s/x.skin")).get());
        }
        auto core = model(c.parts);
        drawable.bindSkin(core.get());
        EXPECT_EQ(drawable.getCore(), core.get());
        // The loop below indexes the parts by the expected list, so a wrong size has to end the
        // test here.
        ASSERT_EQ(drawable.getParts().size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] == nullptr) {
                EXPECT_FALSE(drawable.getParts()[i]) << i;
            } else {
                EXPECT_EQ(drawable.getParts()[i].get(), live[c.expected[i]].get()) << i;
            }
        }
    }
}

TEST_F(DrawableTest, SetPartReplacesOnlyWithinTheBoundList) {
    auto other = make<Skin>("Skin", "/s/other.skin");
    Drawable unbound;
    // Without a bound model the part list is empty, so even index 0 is refused.
    EXPECT_FALSE(unbound.setPart(0, other.get()));

    Drawable drawable;
    auto core = model({"/s/a.skin", "/s/b.skin"});
    drawable.bindSkin(core.get());
    const int32_t before = other->getRefCount();
    struct Case {
        int32_t index;
        bool accepted;
    };
    // With two parts, 2 is the first index past the end. Refused calls offer a.skin, so only the
    // two accepted ones can raise the count of other.
    for (const Case c : {Case{2, false}, Case{-1, false}, Case{1, true}, Case{0, true}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(drawable.setPart(c.index, c.accepted ? other.get() : live["/s/a.skin"].get()), c.accepted);
    }
    EXPECT_EQ(drawable.getParts()[0].get(), other.get());
    EXPECT_EQ(drawable.getParts()[1].get(), other.get());
    // Each part holds its own reference: two parts add 2, and clearing part 1 with null, which is
    // a valid value, gives one back.
    EXPECT_EQ(other->getRefCount(), before + 2);
    EXPECT_TRUE(drawable.setPart(1, nullptr));
    EXPECT_FALSE(drawable.getParts()[1]);
    EXPECT_EQ(other->getRefCount(), before + 1);
}

TEST_F(DrawableTest, ActionLoadReadsIdAnimationAndTimes) {
    struct Case {
        const char* xml;
        const char* directory;
        bool loaded;
        int32_t id;
        const char* animation;
        float time, ktime;
    };
    // A missing ktime takes the value of time (2.5 gives 2.5), and the directory is put before the
    // animation only when one is passed. With an id that is missing or not a number the load stops
    // before the other attributes, so time="1" still leaves 0.
    const Case cases[] = {
        {R"(<action id="3" time="2.5"/>)", nullptr, true, 3, "", 2.5f, 2.5f},
        {R"(<action id="3" time="2.5" ktime="0.75"/>)", nullptr, true, 3, "", 2.5f, 0.75f},
        {R"(<action id="4"/>)", nullptr, true, 4, "", 0.0f, 0.0f},
        {R"(<action id="5" animation="run.anim"/>)", "/char/a/", true, 5, "/char/a/run.anim", 0, 0},
        {R"(<action id="5" animation="run.anim"/>)", nullptr, true, 5, "run.anim", 0, 0},
        {R"(<action animation="run.anim" time="1"/>)", "/char/a/", false, 0, "", 0, 0},
        {R"(<action id="x" time="1"/>)", nullptr, false, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        TiXmlDocument document;
        document.Parse(c.xml);
        ASSERT_NE(document.RootElement(), nullptr);
        ScopedLogCapture log;
        // A new record for each case, so the failed rows show the default values and not
        // leftovers.
        Action action;
        EXPECT_EQ(action.load(document.RootElement(), c.directory), c.loaded);
        EXPECT_EQ(log.count("[Action::load]attribute id not found."), c.loaded ? 0 : 1);
        EXPECT_EQ(action.id, c.id);
        EXPECT_EQ(action.animation, c.animation);
        EXPECT_FLOAT_EQ(action.time, c.time);
        EXPECT_FLOAT_EQ(action.ktime, c.ktime);
    }
}

TEST_F(DrawableTest, ActionWithoutAnimationKeepsTheOneItHad) {
    TiXmlDocument document;
    document.Parse(R"(<action id="1"/>)");
    Action action;
    // Set before the load: without an animation attribute the name is neither cleared nor given
    // the directory as a prefix.
    action.animation = "idle.anim";
    ASSERT_TRUE(action.load(document.RootElement(), "/char/"));
    EXPECT_EQ(action.animation, "idle.anim");
}

}  // namespace
}  // namespace ferro::test
