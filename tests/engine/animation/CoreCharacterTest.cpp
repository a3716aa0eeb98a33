// The core character resource with real Skel files in a mounted host folder:
// the simple character file, mesh and animation loading with the loader
// thread and without it, action durations, attachment bones and the
// stand-alone skin-slot table.
#include <tinyxml.h>

#include <algorithm>
#include <cstring>

#include "CoreCharacterFixtures.h"
#include "kernel/LogCapture.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "kernel/server/KernelApi.h"
#include "vfs/File.h"

namespace ferro::test {
namespace {

using vexel::engine::Action;
using vexel::engine::CoreCharacter;
using vexel::engine::CoreCharacterSimple;
using vexel::engine::ResSkinSlotVector;
using vexel::engine::SkinRef;
using vexel::engine::SkMeshLoadHelper;

// Each entry covers one parsing rule. Show 1 is split over two elements that share an id. Its
// slots 0 to 2 each name several skin sources, so the expected result shows which source wins.
// Index 5, the mesh without a file, the slot count of show 6 and the entries without an id are
// inputs that must leave nothing stored.
const char* const kHeroFile = R"(<character csf="hero.csf">
  <show id="1" skinslot="2">
    <skin index="0" skin="a.skin" file="b.skin" skin2="m2" tex0="t0.dds"/>
    <skin index="1" file="b.skin" skin2="m2" tex0="t0.dds"/>
    <skin index="5" skin="x.skin"/>
    <mesh file="body.cmf"/>
    <mesh/>
  </show>
  <show id="1" skinslot="3">
    <skin index="2" skin2="m2" tex0="t0.dds"/>
    <mesh file="sword.cmf"/>
  </show>
  <show id="2" mesh="sword.cmf" skin2="swordmat"/>
  <show id="3" mesh="/cc/body.cmf" tex0="t0.dds" tex1="sub/t1.dds"/>
  <show id="4"/>
  <show id="6" skinslot="100000000"><mesh file="body.cmf"/></show>
  <show skinslot="1"><mesh file="lost.cmf"/></show>
  <action id="10" animation="walk.caf" time="0"/>
  <action id="11" animation="/cc/wave.caf" time="2.5"/>
  <action id="12" animation="shield.cmf"/>
  <action animation="walk.caf"/>
</character>)";

// Adds the hero file and one extra mesh to the files the base fixture provides. Tests call
// loadHero() to get past the skeleton load before they touch the core model.
class CoreCharacterFile : public CoreCharacterTest {
protected:
    void SetUp() override {
        CoreCharacterTest::SetUp();
        write("hero.xml", kHeroFile);
        // The same bytes as the body mesh under another name. Action 12 names it as its animation,
        // which gives a file that exists and has content but is no animation.
        write("shield.cmf", dir.read("body.cmf"));
    }
    // A loaded hero (skeleton loader finished).
    utils::AutoRef<CoreCharacterSimple> loadHero(bool synchronous = true) {
        // With synchronous false, the character file itself may still be on its way when load
        // returns, so the polling below covers both that file and the skeleton.
        auto hero = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/hero.xml", synchronous);
        EXPECT_TRUE(hero);
        if (hero) {
            // Polling calls ensureLoaded again on each round, because the skeleton comes through a
            // loader of its own and the first call may return false.
            EXPECT_TRUE(eventually([&] { return hero->ensureLoaded(); }));
        }
        return hero;
    }
};

TEST_F(CoreCharacterFile, SimpleFileGivesShowsSkinsAndActionsWithFullPaths) {
    // Capturing starts before the load because the lines about skipped entries are written while
    // the file is read.
    ScopedLogCapture log;
    auto hero = loadHero();
    ASSERT_TRUE(hero);
    EXPECT_FALSE(hero->isLoadFailed());
    EXPECT_EQ(hero->getSkeletonPath(), "/cc/hero.csf");
    EXPECT_TRUE(hero->getSkinSlots().empty());

    const vexel::engine::ShowInfo* one = hero->getShow(1);
    ASSERT_NE(one, nullptr);
    // The repeated id adds to the same entry, after the first one's meshes.
    EXPECT_EQ(one->meshFiles, (std::vector<std::string>{"/cc/body.cmf", "/cc/sword.cmf"}));
    // The first element asks for 2 slots and the second for 3, so the list grows to 3 and keeps
    // the two skins already set.
    ASSERT_EQ(one->skins.size(), 3u);
    struct Expected {
        int32_t kind;
        const char* name;
        const char* second;
    };
    // Shows the order of preference. Slot 0 has all sources and takes "skin", slot 1 lacks "skin"
    // and takes "file", slot 2 has only "skin2" and "tex0" and takes "skin2". The first two are
    // kind 0 and get the folder in front. A "skin2" name is kind 1 and stays as written.
    const Expected skins[] = {{0, "/cc/a.skin", ""}, {0, "/cc/b.skin", ""}, {1, "m2", ""}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(one->skins[i].kind, skins[i].kind) << i;
        EXPECT_EQ(one->skins[i].name, skins[i].name) << i;
        EXPECT_EQ(one->skins[i].secondTexture, skins[i].second) << i;
    }
    // Index 5 of a two-slot show is skipped with a line, writing nothing.
    EXPECT_EQ(log.count("skin index 5 outside 0..1"), 1);

    const vexel::engine::ShowInfo* two = hero->getShow(2);
    ASSERT_NE(two, nullptr);
    // Show 2 has no skinslot and no child elements. Its own attributes stand for exactly one skin
    // and one mesh.
    ASSERT_EQ(two->skins.size(), 1u);
    EXPECT_EQ(two->skins[0].kind, 1);
    EXPECT_EQ(two->skins[0].name, "swordmat");
    EXPECT_EQ(two->meshFiles, std::vector<std::string>{"/cc/sword.cmf"});
    const vexel::engine::ShowInfo* three = hero->getShow(3);
    ASSERT_NE(three, nullptr);
    ASSERT_EQ(three->skins.size(), 1u);
    // Without "skin2" the textures are used, as kind 2. Both texture names get the folder, while
    // the mesh path that already starts with a slash is left alone.
    EXPECT_EQ(three->skins[0].kind, 2);
    EXPECT_EQ(three->skins[0].name, "/cc/t0.dds");
    EXPECT_EQ(three->skins[0].secondTexture, "/cc/sub/t1.dds");
    EXPECT_EQ(three->meshFiles, std::vector<std::string>{"/cc/body.cmf"});
    // A show with nothing but an id is still stored, so a caller must tell an empty entry from the
    // null an unknown id gives.
    ASSERT_NE(hero->getShow(4), nullptr);
    EXPECT_TRUE(hero->getShow(4)->meshFiles.empty() && hero->getShow(4)->skins.empty());
    // Ids 1 to 4 remain: the repeated id 1 counts once, show 6 is refused and the show without an
    // id is not stored.
    EXPECT_EQ(hero->getShows().size(), 4u);
    EXPECT_EQ(hero->getShow(5), nullptr);
    // A slot count no look needs is refused, not allocated.
    EXPECT_EQ(hero->getShow(6), nullptr);
    EXPECT_EQ(log.count("show 6 skinslot 100000000 outside 0..256; skipped."), 1);

    ASSERT_NE(hero->getAction(10), nullptr);
    EXPECT_EQ(hero->getAction(10)->animation, "/cc/walk.caf");
    EXPECT_EQ(hero->getAction(11)->animation, "/cc/wave.caf");
    EXPECT_FLOAT_EQ(hero->getAction(11)->time, 2.5f);
    // Actions 10, 11 and 12 are kept; the one without an id is dropped.
    EXPECT_EQ(hero->getActions().size(), 3u);
    EXPECT_EQ(hero->getAction(13), nullptr);
}

// Covers how the skeleton path is formed and the three ways to end up without a skeleton: no csf
// attribute, no root element, and a csf file that does not exist.
TEST_F(CoreCharacterFile, SkeletonFileIsTakenAsWrittenOrAppendedToTheFolderAndAFileWithoutOneIsRefused) {
    write("absolute.xml", R"(<c csf="/cc/hero.csf"/>)");
    write("glued.xml", R"(<c csf="sub\hero.csf"/>)");
    write("nocsf.xml", R"(<c><show id="1" mesh="body.cmf"/><action id="1" animation="walk.caf"/></c>)");
    write("noroot.xml", "   ");
    // A copy in the subfolder lets the glued path lead to a real file, so the test covers opening
    // it as well as building the string.
    write("sub/hero.csf", dir.read("hero.csf"));

    auto absolute = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/absolute.xml");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->getSkeletonPath(), "/cc/hero.csf");
    EXPECT_TRUE(absolute->ensureLoaded());
    // No separator is added; the file tree accepts the Windows one.
    auto glued = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/glued.xml");
    ASSERT_TRUE(glued);
    EXPECT_EQ(glued->getSkeletonPath(), "/cc/sub\\hero.csf");
    EXPECT_TRUE(eventually([&] { return glued->ensureLoaded(); }));
    ASSERT_NE(glued->getCoreModel(), nullptr);
    // The bone count shows that the skeleton was really read through the path with the backslash.
    EXPECT_EQ(glued->getCoreModel()->coreSkeleton()->boneCount(), 4);

    ScopedLogCapture log;
    auto nocsf = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/nocsf.xml");
    ASSERT_TRUE(nocsf);
    EXPECT_TRUE(nocsf->isLoadFailed());
    // The failure is final even though the file has a valid show and action: without a skeleton
    // path no core model is made.
    EXPECT_FALSE(nocsf->ensureLoaded());
    EXPECT_EQ(nocsf->getCoreModel(), nullptr);
    EXPECT_EQ(log.count("Invalid file /cc/nocsf.xml, no skeleton file."), 1);
    auto noroot = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/noroot.xml");
    ASSERT_TRUE(noroot);
    EXPECT_TRUE(noroot->isLoadFailed());
    EXPECT_EQ(log.count("Invalid file /cc/noroot.xml, no root element."), 1);

    // A skeleton that does not exist: the resource never becomes loaded.
    write("ghost.xml", R"(<c csf="ghost.csf"/>)");
    auto ghost = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/ghost.xml");
    ASSERT_TRUE(ghost);
    EXPECT_FALSE(ghost->ensureLoaded());
    EXPECT_EQ(ghost->getCoreModel(), nullptr);
    // -2 means there is no core model to add the mesh to, which differs from the -1 for a mesh
    // that is not available.
    EXPECT_EQ(ghost->loadMesh("/cc/body.cmf"), -2);
}

TEST_F(CoreCharacterFile, MeshesAndActionsLoadAtOnceWithoutTheLoaderThread) {
    auto hero = loadHero();
    ASSERT_TRUE(hero);
    ASSERT_NE(hero->getCoreModel(), nullptr);
    EXPECT_EQ(hero->getMeshCount(), 0);
    // Mesh ids follow the order of first loading. Asking for body again returns its id 0 and does
    // not add a third mesh, hence the count of 2 below.
    EXPECT_EQ(hero->loadMesh("/cc/body.cmf"), 0);
    EXPECT_EQ(hero->loadMesh("/cc/sword.cmf"), 1);
    EXPECT_EQ(hero->loadMesh("/cc/body.cmf"), 0);
    EXPECT_EQ(hero->getMeshCount(), 2);
    EXPECT_EQ(hero->getCoreModel()->coreMesh(1)->partCount(), 2);
    EXPECT_EQ(hero->getCoreModel()->coreMesh(1)->part(1)->coreMaterialThreadId(), 3);
    // A file that is not there, asked twice: -1 both times, nothing pending.
    EXPECT_EQ(hero->loadMesh("/cc/lost.cmf"), -1);
    EXPECT_EQ(hero->loadMesh("/cc/lost.cmf"), -1);
    EXPECT_EQ(hero->getPendingMeshCount(), 0u);

    Action* walk = hero->getAction(10);
    EXPECT_EQ(hero->loadAction(walk), 0);
    // The second call finds the animation already loaded and returns the same id.
    EXPECT_EQ(hero->loadAction(walk), 0);
    // A mesh file given as an animation loads at once and holds nothing.
    EXPECT_EQ(hero->loadAction(hero->getAction(12)), -3);
    // Only the walk is listed, so the failed shield.cmf left no name behind.
    EXPECT_EQ(hero->getAnimationNames(), std::vector<std::string>{"/cc/walk.caf"});

    SkCoreAnimation* animation = hero->getCoreModel()->coreAnimation(0);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getName(), "/cc/walk.caf");
    // One callback after two loadAction calls: registering happens with the first load only,
    // otherwise the callback would be there twice.
    ASSERT_EQ(animation->callbackList().size(), 1u);
    EXPECT_EQ(animation->callbackList()[0].callback, &CharacterAnimationCallback::instance());
    // The user data is the record the callback reads, never the action.
    const CoreCharacter::ActionTimingRecord* record = hero->findTimingRecord(walk);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(animation->getUserData(), static_cast<const void*>(record));
    EXPECT_EQ(record->action, walk);
    // The callback sees the user data as plain timing data, so that part has to stay at the very
    // start of the record. Moving it would make this cast read other fields.
    EXPECT_EQ(static_cast<const SkActionTiming*>(animation->getUserData())->actionId, 10);
}

// A time of 0 means not known yet. The first request loads the animation, takes its length and
// stores it in the action and in its timing record, so both must agree afterwards.
TEST_F(CoreCharacterFile, ActionDurationIsFilledOnceAndAPositiveTimeIsKept) {
    auto hero = loadHero();
    ASSERT_TRUE(hero);
    Action* walk = hero->getAction(10);
    Action* wave = hero->getAction(11);
    EXPECT_FLOAT_EQ(walk->time, 0.0f);
    EXPECT_FLOAT_EQ(hero->getActionDuration(walk), 1.5f);
    EXPECT_FLOAT_EQ(walk->time, 1.5f);
    EXPECT_FLOAT_EQ(hero->findTimingRecord(walk)->timing.time, 1.5f);
    // Once filled, the core model is not asked again: a changed duration
    // does not show.
    hero->getCoreModel()->coreAnimation(0)->setDuration(9.0f);
    EXPECT_FLOAT_EQ(hero->getActionDuration(walk), 1.5f);
    // A positive time is the duration, without loading the animation.
    EXPECT_FLOAT_EQ(hero->getActionDuration(wave), 2.5f);
    // Still only the walk: asking for the wave's duration did not load wave.caf.
    EXPECT_EQ(hero->getAnimationNames().size(), 1u);
    // An action whose animation cannot be had keeps its 0.
    Action missing;
    missing.id = 99;
    missing.animation = "/cc/nothing.caf";
    EXPECT_FLOAT_EQ(hero->getActionDuration(&missing), 0.0f);
}


TEST_F(CoreCharacterFile, LoaderThreadGivesMinusOneUntilTheLoaderFinishesAndAsksTheKernelOncePerName) {
    // Must come before the hero is requested, so that its loading already goes through the thread.
    kernel::l3Kernel_SetAsyncLoading(true);
    auto hero = loadHero(false);
    ASSERT_TRUE(hero);
    ASSERT_NE(hero->getCoreModel(), nullptr);

    // Spend this frame's finishing budget: read loaders stay unfinished.
    vexel::kernel::vxRes::resetFrameBudget();
    // The slow clock has to be in place while the dummy resource below finishes, since it is that
    // step which uses up the budget. The hero is loaded before this, or it would be held back as
    // well.
    vexel::kernel::vxRes::setClock(&charfix::slowClock);
    charfix::Spent spent;
    // Marked as read, the dummy has only its finishing step left, and that is done by
    // ensureLoaded.
    spent.setState(vexel::kernel::vxRes::kStateRead);
    EXPECT_TRUE(spent.ensureLoaded());

    EXPECT_EQ(hero->loadMesh("/cc/sword.cmf"), -1);
    // The pending loader is registered with the kernel under the mesh path, which lets the test
    // watch it from outside.
    auto* first = dynamic_cast<SkMeshLoadHelper*>(kernel::l3Kernel_FindObject("/cc/sword.cmf"));
    ASSERT_NE(first, nullptr);
    // Waits until the thread has done its part. The -1 that follows then comes from the spent
    // budget and not from a file still being read.
    EXPECT_TRUE(eventually([&] { return first->getState() == vexel::kernel::vxRes::kStateRead; }));
    EXPECT_EQ(hero->loadMesh("/cc/sword.cmf"), -1);
    EXPECT_EQ(hero->getPendingMeshCount(), 1u);
    // The same object and a pending count of 1 show that the second call reused the first request.
    EXPECT_EQ(kernel::l3Kernel_FindObject("/cc/sword.cmf"), first);
    // An animation before its loader finished: -1 as well.
    EXPECT_EQ(hero->loadAction(hero->getAction(10)), -1);
    EXPECT_EQ(hero->getPendingAnimationCount(), 1u);

    // The normal clock comes back before the budget is reset, so the next finishing step is
    // measured in ordinary time.
    vexel::kernel::vxRes::setClock(nullptr);
    vexel::kernel::vxRes::resetFrameBudget();
    // No polling is needed here: the loader was already read, so this call finishes it and adds
    // the mesh as id 0.
    EXPECT_EQ(hero->loadMesh("/cc/sword.cmf"), 0);
    EXPECT_EQ(hero->getPendingMeshCount(), 0u);
    EXPECT_EQ(hero->loadMesh("/cc/sword.cmf"), 0);
    int32_t id = -1;
    // The animation's loader was not waited for, so it may still be reading. The lambda keeps the
    // last result in id for the check below.
    EXPECT_TRUE(eventually([&] { return (id = hero->loadAction(hero->getAction(10))) >= 0; }));
    EXPECT_EQ(id, 0);
    EXPECT_EQ(hero->getPendingAnimationCount(), 0u);

    // A file without content through the thread: -1, and the loader is
    // dropped rather than kept pending.
    EXPECT_EQ(hero->loadMesh("/cc/wave.caf"), -1);
    // loadMesh has to be called again on each round, because a finished loader is noticed and
    // dropped only when the mesh is asked for. Both conditions are needed, since -1 alone is also
    // the answer while loading.
    EXPECT_TRUE(eventually([&] { return hero->loadMesh("/cc/wave.caf") == -1 && hero->getPendingMeshCount() == 0; }));
}

// The budget is spent before the hero is requested, so the hero stops after reading with no core
// model. Meshes then give -2, while actions give -1 in the same state.
TEST_F(CoreCharacterFile, MeshesBeforeTheSkeletonGiveMinusTwo) {
    kernel::l3Kernel_SetAsyncLoading(true);
    vexel::kernel::vxRes::resetFrameBudget();
    vexel::kernel::vxRes::setClock(&charfix::slowClock);
    charfix::Spent spent;
    spent.setState(vexel::kernel::vxRes::kStateRead);
    EXPECT_TRUE(spent.ensureLoaded());
    auto hero = load<CoreCharacterSimple>("CoreCharacterSimple", "/cc/hero.xml", false);
    ASSERT_TRUE(hero);
    EXPECT_TRUE(eventually([&] { return hero->getState() == vexel::kernel::vxRes::kStateRead; }));
    EXPECT_FALSE(hero->ensureLoaded());
    EXPECT_EQ(hero->getCoreModel(), nullptr);
    EXPECT_EQ(hero->loadMesh("/cc/body.cmf"), -2);
    EXPECT_EQ(hero->loadAction(hero->getAction(10)), -1);
    vexel::kernel::vxRes::setClock(nullptr);
    vexel::kernel::vxRes::resetFrameBudget();
    // Finishing the character file is not enough, as the skeleton follows through its own loader,
    // so this polls until both are done.
    EXPECT_TRUE(eventually([&] { return hero->ensureLoaded(); }));
    EXPECT_EQ(hero->loadMesh("/cc/body.cmf"), -1);  // now asked, on the thread
    EXPECT_TRUE(eventually([&] { return hero->loadMesh("/cc/body.cmf") == 0; }));
}

TEST_F(CoreCharacterFile, AttachmentBonesDefaultAndBonedefOverridesOnlyWhatItNames) {
    auto hero = loadHero();
    ASSERT_TRUE(hero);
    // Indexes 0 to 6 have a default bone and 7 to 11 are empty. An index outside 0..11 gives the
    // name at index 0.
    const char* const defaults[] = {"weapon", "weapon_l", "offhand", "shoulder_r", "shoulder_l", "back",
                                    "helm",   "",         "",        "",           "",           ""};
    for (int32_t i = 0; i < 12; ++i) EXPECT_STREQ(hero->getBoneName(i), defaults[i]) << i;
    EXPECT_STREQ(hero->getBoneName(12), "weapon");
    EXPECT_STREQ(hero->getBoneName(-1), "weapon");

    TiXmlDocument document;
    // The attribute weapon_back belongs to index 8, which is empty by default, so the override
    // shows there and the other eleven names must stay.
    document.Parse(R"(<player><bonedef weapon_back="spine2"/></player>)");
    hero->readBoneDef(document.RootElement());
    for (int32_t i = 0; i < 12; ++i) EXPECT_STREQ(hero->getBoneName(i), i == 8 ? "spine2" : defaults[i]) << i;
    document.Parse(R"(<player/>)");
    hero->readBoneDef(document.RootElement());
    EXPECT_STREQ(hero->getBoneName(8), "spine2");
}

// ---- The skin-slot table ----

// Written through the file tree with the entries' own writer.
void writeTable(const std::vector<SkinRef>& entries, uint32_t count, const char* path) {
    kernel::l3File* file = kernel::l3Kernel_OpenFile(path, 2);
    // A failed ASSERT leaves only this helper. The calling test goes on and would then fail at
    // loading the table.
    ASSERT_NE(file, nullptr);
    // The table starts with a four-byte entry count, followed by the entries one after another.
    EXPECT_EQ(file->Write(&count, 4), 4);
    for (const SkinRef& entry : entries) EXPECT_TRUE(entry.write(file));
    // Closed before the caller loads the same path, so the reader finds the whole table.
    kernel::l3Kernel_CloseFile(file);
}

TEST_F(CoreCharacterTest, SkinSlotTableReadsBackWhatWasWrittenAndDamagedTablesFailCleanly) {
    // Covers an entry with two names, one that is entirely empty and one with a single name. The
    // empty one must keep its place so the later slot index does not shift.
    const std::vector<SkinRef> entries = {{"arm", {"a.dds", "b.dds"}}, {"", {}}, {"leg", {"c.dds"}}};
    writeTable(entries, 3, "/cc/slots.sv");
    auto table = load<ResSkinSlotVector>("ResSkinSlotVector", "/cc/slots.sv");
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->isLoadFailed());
    ASSERT_EQ(table->slots.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(table->slots[i].name, entries[i].name) << i;
        EXPECT_EQ(table->slots[i].names, entries[i].names) << i;
    }

    const std::string whole = dir.read("slots.sv");
    ScopedLogCapture log;
    struct Damaged {
        const char* name;
        std::string bytes;
    };
    std::string huge = whole;
    const uint32_t hugeCount = 0x40000000u;
    // Overwrites only the count at the start. The file then claims 1,073,741,824 entries but still
    // holds three.
    std::memcpy(huge.data(), &hugeCount, 4);
    // The four cases end inside the last entry, promise far more than the file holds, stop halfway
    // through the four-byte count, and hold nothing.
    const Damaged damaged[] = {{"cut.sv", whole.substr(0, whole.size() - 3)},
                               {"huge.sv", huge},
                               {"short.sv", whole.substr(0, 2)},
                               {"empty.sv", ""}};
    for (const Damaged& d : damaged) {
        write(d.name, d.bytes);
        auto bad = load<ResSkinSlotVector>("ResSkinSlotVector", std::string("/cc/") + d.name);
        ASSERT_TRUE(bad) << d.name;
        EXPECT_TRUE(bad->isLoadFailed()) << d.name;
        // For cut.sv the first two entries are complete, yet none is kept: a failed read leaves
        // the table empty, not partly filled.
        EXPECT_TRUE(bad->slots.empty()) << d.name;
    }
    // One line for each damaged file. Capturing began after the good table was loaded.
    EXPECT_EQ(log.count("[ResSkinSlotVector::read]"), 4);
}

}  // namespace
}  // namespace ferro::test

namespace ferro::test {
namespace {

// Checks that each resource class is absent from the missing list, has one row in the engine class
// table, and that the row's create function makes an object of the right type.
TEST_F(CoreCharacterTest, EngineClassRowsMakeTheResourceClasses) {
    const std::vector<std::string> missing = vexel::engine::missingEngineClasses();
    const vexel::engine::EngineClassEntry* table = vexel::engine::engineClassTable();
    struct Row {
        const char* name;
        // A dynamic_cast needs its type at compile time, so each row brings its own check as a
        // lambda without captures, which converts to this function pointer.
        bool (*is)(kernel::l3Object*);
    };
    const Row rows[] = {
        {"SkMeshLoadHelper", [](kernel::l3Object* o) { return dynamic_cast<SkMeshLoadHelper*>(o) != nullptr; }},
        {"SkActionLoadHelper",
         [](kernel::l3Object* o) { return dynamic_cast<vexel::engine::SkActionLoadHelper*>(o) != nullptr; }},
        {"SkSKLoadHelper", [](kernel::l3Object* o) { return dynamic_cast<vexel::engine::SkSKLoadHelper*>(o) != nullptr; }},
        {"ResSkinSlotVector", [](kernel::l3Object* o) { return dynamic_cast<ResSkinSlotVector*>(o) != nullptr; }},
        {"CoreCharacterSimple", [](kernel::l3Object* o) { return dynamic_cast<CoreCharacterSimple*>(o) != nullptr; }},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(std::count(missing.begin(), missing.end(), row.name), 0) << row.name;
        int found = 0;
        for (size_t i = 0; i < vexel::engine::kEngineClassCount; ++i) {
            if (std::string(table[i].className) != row.name) continue;
            // Counts on instead of stopping at the first match, so a class name entered twice
            // fails the check below.
            ++found;
            kernel::l3Object* object = table[i].create();
            EXPECT_TRUE(row.is(object)) << row.name;
            // The object goes back through the destroy function of the same row that created it.
            table[i].destroy(object);
        }
        EXPECT_EQ(found, 1) << row.name;
    }
}

}  // namespace
}  // namespace ferro::test
