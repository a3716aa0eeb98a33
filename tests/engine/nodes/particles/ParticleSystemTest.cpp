// Nparticlesystem2's simulation, particle file and commands: a real "ps"
// file with init and update scripts on a mounted host folder, stepped by
// culls on an injected kernel clock.
#include <gtest/gtest.h>

#include <tinyxml.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"

namespace ferro::test {
namespace {

// The init script counts its runs in "_tempv4_" (variables keep their
// values from run to run) and takes the lifetime from path 0; the update
// script counts its runs per particle in "_tempv3_" and records what it
// was handed in "_tempv2_".
constexpr const char* kSystemInitScript =
    "void main () {\n"
    "  _lifetime_ = _psys_.EvalPath(0, 0.0);\n"
    "  _size_x_ = 1; _size_y_ = 2;\n"
    "  _red_ = 300; _green_ = 7; _blue_ = 8; _alpha_ = -1;\n"
    "  _position_ = [0, 0, 0];\n"
    "  _tempv1_ = [0, 1, 0];\n"
    "  _tempv3_ = [0, 0, 0];\n"
    "  _tempv4_ += [1, 0, 0];\n"
    "}\n";
// The move is one whole _tempv1_ per run, not scaled by _elapsed_, so a particle's height equals
// its number of updates however long the steps were. The tests read "_tempvN_" as tempv[N - 1]:
// the run count is tempv[2] and the recorded times are tempv[1].
constexpr const char* kUpdateScript =
    "void main () {\n"
    "  _position_ += _tempv1_;\n"
    "  _tempv3_ += [1, 0, 0];\n"
    "  _tempv2_ = [_elapsed_, _age_, _psys_age_];\n"
    "}\n";

// Each test starts with both scripts already written to the mounted folder. The particle file
// itself is written per test by psFile, and time moves only as far as the test sets the clock or
// passes a time to cullAt.
class ParticleSystemTest : public ParticleTest {
protected:
    void SetUp() override {
        ParticleTest::SetUp();
        // The scripts have to be there before a particle file is loaded, because psFile names them
        // by these paths and a script that cannot be read makes loadFile fail.
        file("init.sc", kSystemInitScript);
        file("update.sc", kUpdateScript);
    }

    // A particle file whose particles live `lifetime` seconds, with the
    // attributes of "ps" and anything else inside and beside it.
    std::string psFile(const std::string& attributes, float lifetime, const std::string& inside = "",
                       const std::string& beside = "") {
        // Each call writes the same test.ps, so a later call replaces the text of an earlier one.
        // The lifetime is the sole key of path 0, which is where the init script fetches it: 0.05
        // is written as "0.050000". `beside` follows the closing tag and so ends up at the top
        // level of the document, not inside "ps".
        return file("test.ps", "<ps " + attributes +
                                   ">\n"
                                   "  <script_init file=\"/data/init.sc\"/>\n"
                                   "  <script_update file=\"/data/update.sc\"/>\n"
                                   "  <path type=\"linear\" loop=\"clamp\"><point t=\"0\" p=\"" +
                                   std::to_string(lifetime) + "\"/></path>\n" + inside + "</ps>\n" + beside);
    }

    // Loads at once instead of leaving it to the first cull, so a test can check the settings
    // before any step. A function that returns a value cannot use ASSERT, so a failed creation
    // comes back as null and callers test the result themselves.
    utils::AutoRef<Nparticlesystem2> loaded(const std::string& attributes, float lifetime,
                                            const std::string& inside = "", const std::string& beside = "") {
        auto system = makeSystem();
        EXPECT_TRUE(system);
        if (!system) return system;
        system->setFile(psFile(attributes, lifetime, inside, beside));
        EXPECT_TRUE(system->loadFile());
        return system;
    }

    // Follows the live list through `next`. The pointers still belong to the system, so they
    // should be used before the next step or PopOut, which may recycle the particles.
    static std::vector<const ScriptParticle*> particles(const Nparticlesystem2& system) {
        std::vector<const ScriptParticle*> out;
        for (const ScriptParticle* p = system.firstParticle(); p; p = p->next) out.push_back(p);
        return out;
    }
};

TEST_F(ParticleSystemTest, RateEmissionAtSixtyFramesPerSecond) {
    // 10 per second: nothing until 100 ms have passed, then one, which its
    // first step does not update.
    auto system = loaded("max_count=\"100\" emit_rate=\"10\"", 100.0f);
    ASSERT_TRUE(system);
    system->FadeIn(0);
    // Five frames that all end short of the 100 ms one particle takes at 10 per second.
    const uint32_t frames[] = {16, 33, 50, 66, 83};
    for (uint32_t ms : frames) {
        cullAt(*system, ms);
        EXPECT_EQ(system->getLiveCount(), 0u) << ms;
        // The emit time must stay put while nothing is emitted. If it moved with every frame, each
        // step would see only about 16 ms, worth 0.16 of a particle, and the fractions would never
        // add up to one.
        EXPECT_EQ(system->getLastEmitTime(), at(0)) << ms;
    }
    cullAt(*system, 100);
    ASSERT_EQ(system->getLiveCount(), 1u);
    EXPECT_EQ(system->getLastEmitTime(), at(100));
    EXPECT_EQ(system->firstParticle()->tempv[2].m[0], 0.0f) << "updated in the step that made it";
    cullAt(*system, 116);
    EXPECT_EQ(system->getLiveCount(), 1u);
    // The init script set the counter to 0, so 1 means exactly one update, in the step after the
    // one that made the particle.
    EXPECT_EQ(system->firstParticle()->tempv[2].m[0], 1.0f);
    // Counted from the particle's creation at 100: 116 - 100 = 16. Ages and lifetimes, by
    // contrast, are in seconds.
    EXPECT_EQ(system->firstParticle()->tempv[1].m[0], 16.0f) << "_elapsed_ in ms";
    EXPECT_EQ(system->getEmptyPassCount(), 0) << "empty steps count only towards a LoopCount";
    EXPECT_TRUE(system->getRunning());

    // With LoopCount 1 the first empty step ends the run.
    auto once = loaded("max_count=\"100\" emit_rate=\"10\" loop_count=\"1\"", 100.0f);
    ASSERT_TRUE(once);
    // FadeIn takes the start time from this clock, so it goes back to 0 for the second system to
    // make 16 and 200 count from its own start.
    g_particleClock = at(0);
    once->FadeIn(0);
    // 16 ms is too short for a particle and none is alive, so the step is empty. That brings the
    // count to 1, which equals LoopCount.
    cullAt(*once, 16);
    EXPECT_FALSE(once->getRunning());
    EXPECT_EQ(once->getEmptyPassCount(), 1);
    // 200 ms at 10 per second would be worth two particles if the system were still running.
    cullAt(*once, 200);
    EXPECT_EQ(once->getLiveCount(), 0u) << "a stopped system emits nothing";
}

TEST_F(ParticleSystemTest, FadeInWithACountMakesThemAtOnce) {
    auto system = loaded("max_count=\"100\" emit_rate=\"10\"", 100.0f);
    ASSERT_TRUE(system);
    // A clock other than 0 shows that the start time, the emit time and each particle's last
    // update are all taken from it.
    g_particleClock = at(40);
    system->FadeIn(5);
    EXPECT_EQ(system->getLiveCount(), 5u);
    EXPECT_EQ(system->getStartTime(), at(40));
    EXPECT_EQ(system->getLastEmitTime(), at(40));
    std::set<float> runs;
    for (const ScriptParticle* p : particles(*system)) {
        // "_tempv4_" is added to and never reset by the init script, so five runs leave 1 to 5. A
        // set would come out smaller if two particles shared a run.
        runs.insert(p->tempv[3].m[0]);
        EXPECT_EQ(p->lastUpdate, at(40));
        EXPECT_EQ(p->lifetime, 100.0f);
    }
    EXPECT_EQ(runs, (std::set<float>{1, 2, 3, 4, 5})) << "the init script runs once per particle";
}

TEST_F(ParticleSystemTest, FadeInIsIgnoredWhileRunningAndWhileFadingOut) {
    // With no rate emission the live count changes only through FadeIn, PopOut and deaths. The
    // lifetime is 50 ms.
    auto system = loaded("max_count=\"100\" emit_rate=\"0\"", 0.05f);
    ASSERT_TRUE(system);
    system->FadeIn(2);
    g_particleClock = at(10);
    system->FadeIn(3);
    // An accepted second FadeIn would have given five particles and a start time of 10.
    EXPECT_EQ(system->getLiveCount(), 2u);
    EXPECT_EQ(system->getStartTime(), at(0));

    // FadeOut only marks the system. It keeps running, and its particles keep ageing, until the
    // last one has died.
    system->FadeOut();
    EXPECT_TRUE(system->isFadingOut());
    g_particleClock = at(20);
    system->FadeIn(3);
    EXPECT_EQ(system->getLiveCount(), 2u);
    cullAt(*system, 40);  // ages 0.04 of 0.05
    EXPECT_EQ(system->getLiveCount(), 2u);
    EXPECT_TRUE(system->getRunning());
    cullAt(*system, 100);  // 0.04 was not past 0.05: updated to 0.1
    EXPECT_EQ(system->getLiveCount(), 2u);
    // The death test looks at the age stored by the step before: 0.1 is past 0.05 now, whereas at
    // 100 it still saw 0.04.
    cullAt(*system, 150);  // both die; the fade-out ends
    EXPECT_EQ(system->getLiveCount(), 0u);
    EXPECT_FALSE(system->getRunning());
    // Once the fade-out has ended, FadeIn works again and clears the fading mark.
    system->FadeIn(1);
    EXPECT_TRUE(system->getRunning());
    EXPECT_FALSE(system->isFadingOut());
    EXPECT_EQ(system->getLiveCount(), 1u);

    // PopOut stops at once and recycles everything.
    system->PopOut();
    // Unlike FadeOut, this needs no further cull: the particle just made has not reached its
    // lifetime.
    EXPECT_FALSE(system->getRunning());
    EXPECT_EQ(system->getLiveCount(), 0u);
}

TEST_F(ParticleSystemTest, RestartKeepsTheEmptyPassCount) {
    // Rate 0 and FadeIn(0) mean no particle ever exists, so every step of a running system is an
    // empty one.
    auto system = loaded("max_count=\"100\" emit_rate=\"0\" loop_count=\"1\"", 1.0f);
    ASSERT_TRUE(system);
    system->FadeIn(0);
    cullAt(*system, 16);
    EXPECT_FALSE(system->getRunning());
    g_particleClock = at(20);
    system->FadeIn(0);
    // The first run ended when the count reached 1. FadeIn does not reset it, so these steps make
    // it 2, 3 and 4, and none of them equals the LoopCount of 1.
    for (uint32_t ms : {40u, 60u, 80u}) {
        cullAt(*system, ms);
        EXPECT_TRUE(system->getRunning()) << "the count is already past LoopCount and only grows";
    }
    EXPECT_EQ(system->getEmptyPassCount(), 4);
}

TEST_F(ParticleSystemTest, AParticleAsOldAsItsLifetimeLivesOneMoreStep) {
    // 0.5 is exact in binary, so age and lifetime can be truly equal here. With a value such as
    // 0.6 rounding would decide the outcome.
    auto system = loaded("max_count=\"100\" emit_rate=\"0\"", 0.5f);
    ASSERT_TRUE(system);
    system->FadeIn(1);
    // The step first compares the stored age, 0, with the lifetime and then updates it to 0.5.
    cullAt(*system, 500);
    ASSERT_EQ(system->getLiveCount(), 1u);
    EXPECT_EQ(system->firstParticle()->age, 0.5f);
    // 0.5 is not greater than 0.5, so the particle is updated a second time, to 0.6. Only the step
    // at 700 finds a stored age past the lifetime.
    cullAt(*system, 600);
    ASSERT_EQ(system->getLiveCount(), 1u) << "lifetime equal to age survives";
    EXPECT_EQ(system->firstParticle()->tempv[2].m[0], 2.0f);
    EXPECT_FLOAT_EQ(system->firstParticle()->age, 0.6f);
    cullAt(*system, 700);
    EXPECT_EQ(system->getLiveCount(), 0u);
}

TEST_F(ParticleSystemTest, ColourBytesKeepTheLowEightBits) {
    auto system = loaded("max_count=\"100\" emit_rate=\"0\"", 1.0f);
    ASSERT_TRUE(system);
    system->FadeIn(1);
    const ScriptParticle* p = system->firstParticle();
    ASSERT_NE(p, nullptr);
    // 300 is 256 + 44, so 44 is left. The values wrap and are not clamped to 255; in the same way
    // -1 becomes 255.
    EXPECT_EQ(p->red, 44);  // 300
    EXPECT_EQ(p->green, 7);
    EXPECT_EQ(p->blue, 8);
    EXPECT_EQ(p->alpha, 255);  // -1
}

TEST_F(ParticleSystemTest, BoundOfTheLiveParticlesAndTheEmptyBound) {
    auto system = loaded("max_count=\"100\" emit_rate=\"0\"", 0.01f);
    ASSERT_TRUE(system);
    system->FadeIn(1);
    cullAt(*system, 5);  // moved by (0, 1, 0)
    // One update moves the particle by a whole unit although only 5 ms have passed. Minimum and
    // maximum agree, so the box spans the particle's position and leaves out its size of 1 by 2.
    EXPECT_EQ(system->getBoxMin().m[1], 1.0f);
    EXPECT_EQ(system->getBoxMax().m[1], 1.0f);
    cullAt(*system, 50);  // stored age 0.005 is within 0.01: updated to 0.05
    cullAt(*system, 60);  // dies
    ASSERT_EQ(system->getLiveCount(), 0u);
    // With nothing alive the bound does not keep the last position: it becomes the unit box from 0
    // to 1 on each axis, given as centre and half extent.
    const Box& bound = system->getBound();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(bound.centre.m[k], 0.5f);
        EXPECT_EQ(bound.halfExtent.m[k], 0.5f);
    }
}

TEST_F(ParticleSystemTest, ACullingPauseIsCaughtUpInOneStep) {
    auto system = loaded("max_count=\"5\" emit_rate=\"10\"", 100.0f);
    ASSERT_TRUE(system);
    system->FadeIn(2);
    // Three seconds at 10 per second ask for 30 particles, but with a capacity of 5 and two alive
    // there is room for 3.
    cullAt(*system, 3000);
    EXPECT_EQ(system->getLiveCount(), 5u) << "at most capacity - live are emitted";
    int aged = 0, fresh = 0;
    for (const ScriptParticle* p : particles(*system)) {
        // The two old particles take the whole 3000 ms as one update. The three new ones stay at
        // age 0, because a particle is not updated in the step that makes it.
        if (p->age == 3.0f) ++aged;
        if (p->age == 0.0f) ++fresh;
    }
    EXPECT_EQ(aged, 2);
    EXPECT_EQ(fresh, 3);
}

TEST_F(ParticleSystemTest, FileSettings) {
    // `beside` comes before `inside` here, while psFile takes them the other way round, so the
    // call below has to pass them by name in psFile's order.
    struct Case {
        const char* name;
        std::string attributes;
        std::string beside;
        std::string inside;
        int32_t maxCount, fixEnabled, fixedCount, blendingMode;
    };
    const Case cases[] = {
        {"blend none", "max_count=\"3\" blend_mode=\"none\"", "", "", 3, 0, 0, 0},
        {"blend add", "max_count=\"3\" blend_mode=\"add\"", "", "", 3, 0, 0, 1},
        {"blend blend", "max_count=\"3\" blend_mode=\"blend\"", "", "", 3, 0, 0, 3},
        {"blend default", "max_count=\"3\" blend_mode=\"default\"", "", "", 3, 0, 0, 4},
        {"an unknown name keeps the mode", "max_count=\"3\" blend_mode=\"BLEND\"", "", "", 3, 0, 0, 2},
        {"a missing name sets 4", "max_count=\"3\"", "", "", 3, 0, 0, 4},
        {"counts read like atoi", "max_count=\"50abc\"", "", "", 50, 0, 0, 4},
        {"a missing count reads 0", "emit_rate=\"10\"", "", "", 0, 0, 0, 4},
        {"top-level fix_count", "max_count=\"3\"", "<fix_count count=\"7\"/>\n", "", 3, 1, 7, 4},
        {"fix_count inside ps is ignored", "max_count=\"3\"", "", "<fix_count count=\"7\"/>\n", 3, 0, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto system = makeSystem();
        ASSERT_TRUE(system);
        // No blend name in the table stands for 2, so a result of 2 can only mean that the file
        // left the mode alone.
        system->setBlendingMode(2);
        system->setFile(psFile(c.attributes, 100.0f, c.inside, c.beside));
        ASSERT_TRUE(system->loadFile());
        EXPECT_EQ(system->getMaxParticleCount(), c.maxCount);
        EXPECT_EQ(system->getFixCountEnabled(), c.fixEnabled);
        EXPECT_EQ(system->getFixedCount(), c.fixedCount);
        EXPECT_EQ(system->getBlendingMode(), c.blendingMode);
    }

    // Without "max_count" or "fix_count" nothing is ever emitted.
    auto none = loaded("emit_rate=\"10\"", 100.0f);
    ASSERT_TRUE(none);
    none->FadeIn(0);
    // One second is worth ten particles at this rate, but the capacity is 0 and leaves no room for
    // any.
    cullAt(*none, 1000);
    EXPECT_EQ(none->getLiveCount(), 0u);
    EXPECT_EQ(none->getCapacity(), 0u);

    // "autoplay" starts the system with one particle as the file loads.
    auto autoplay = loaded("max_count=\"3\" emit_rate=\"0\" autoplay=\"1\"", 100.0f);
    ASSERT_TRUE(autoplay);
    EXPECT_TRUE(autoplay->getRunning());
    EXPECT_EQ(autoplay->getLiveCount(), 1u);
}

TEST_F(ParticleSystemTest, PathsAreReadAtWholeMilliseconds) {
    auto system = makeSystem();
    ASSERT_TRUE(system);
    system->setFile(file("paths.ps",
                         "<ps max_count=\"1\">"
                         "<path type=\"linear\" loop=\"clamp\"><point t=\"0\" p=\"0\"/><point t=\"2\" p=\"2000\"/></path>"
                         "<path type=\"step\" loop=\"loop\"><point t=\"0\" p=\"1\"/><point t=\"1\" p=\"2\"/>"
                         "<point t=\"2\" p=\"3\"/></path>"
                         "<path/>"
                         "</ps>"));
    ASSERT_TRUE(system->loadFile());
    ASSERT_EQ(system->getPathCount(), 3);
    // 1.2345 s is cut to 1234 ms before the path is read. The path rises by 1 per millisecond, so
    // the fraction would show as 1234.5 if it were kept.
    EXPECT_EQ(system->EvalPath(0, 1.2345f), 1234.0f);
    EXPECT_EQ(system->EvalPath(0, 5.0f), 2000.0f) << "clamped";
    // The path is 2 s long, so 3.5 wraps to 1.5. A stepped path holds the key before that time,
    // the one at 1, whose value is 2.
    EXPECT_EQ(system->EvalPath(1, 3.5f), 2.0f) << "looped, stepped";
    EXPECT_EQ(system->EvalPath(2, 1.0f), 0.0f) << "no keys";

    // Indices outside the list are refused without harm.
    EXPECT_EQ(system->EvalPath(3, 1.0f), 0.0f);
    EXPECT_EQ(system->EvalPath(-1, 1.0f), 0.0f);
    system->RemovePath(7);
    system->InitPath(-2, {0.0f}, {1.0f}, 1, 1);
    EXPECT_EQ(system->getPathCount(), 3);

    // Script-made paths: one value per time, or refused.
    EXPECT_EQ(system->AppendPath({0.0f, 1.0f}, {5.0f}, 1, 1), -1);
    EXPECT_EQ(system->getPathCount(), 3);
    // The return value is the index of the new path, which is the old count; a refused call gives
    // -1 instead.
    EXPECT_EQ(system->AppendPath({0.0f, 1.0f}, {5.0f, 7.0f}, 1, 1), 3);
    // Halfway between the keys 5 and 7, so the path is interpolated linearly.
    EXPECT_EQ(system->EvalPath(3, 0.5f), 6.0f);
    system->InitPath(3, {0.0f, 1.0f}, {9.0f}, 1, 1);
    EXPECT_EQ(system->EvalPath(3, 0.5f), 6.0f) << "a short values array leaves the path as it was";
    system->InitPath(3, {0.0f}, {9.0f}, 1, 1);
    EXPECT_EQ(system->EvalPath(3, 0.5f), 9.0f);
    // Path 3, which now holds a single key of 9, becomes path 2, so scripts that keep indices have
    // to allow for the shift.
    system->RemovePath(0);
    EXPECT_EQ(system->getPathCount(), 3);
    EXPECT_EQ(system->EvalPath(2, 0.0f), 9.0f) << "later paths move down";

    // "PathCount" resizes: new paths are empty, linear and clamped.
    system->setPathCount(5);
    EXPECT_EQ(system->getPathCount(), 5);
    EXPECT_EQ(system->EvalPath(4, 1.0f), 0.0f);
    system->setPathCount(-1);
    EXPECT_EQ(system->getPathCount(), 5);
    system->setPathCount(1);
    EXPECT_EQ(system->getPathCount(), 1);
}

TEST_F(ParticleSystemTest, TheFileLoadsOncePerNameAndAReloadReplacesItsPaths) {
    const std::string path = psFile("max_count=\"3\" emit_rate=\"0\"", 100.0f);
    auto system = makeSystem();
    ASSERT_TRUE(system);
    // Setting the name reads nothing yet. The settings arrive with the first cull, or with an
    // explicit loadFile.
    system->setFile(path);
    system->FadeIn(1);
    cullAt(*system, 10);  // the visibility hook loads the file
    EXPECT_EQ(system->getMaxParticleCount(), 3);
    ASSERT_EQ(system->getPathCount(), 1);
    // 9 differs from the 3 in the file, so a repeated load during the later culls would be
    // noticed.
    system->setMaxParticleCount(9);  // as a script would
    for (uint32_t ms : {20u, 30u, 40u}) cullAt(*system, ms);
    EXPECT_EQ(system->getPathCount(), 1);
    EXPECT_EQ(system->getMaxParticleCount(), 9) << "later culls do not load again";
    // An explicit call reads the file again even under the same name. If reloading appended paths
    // instead of replacing them, the count would be 3 after these two.
    ASSERT_TRUE(system->loadFile());
    ASSERT_TRUE(system->loadFile());
    EXPECT_EQ(system->getPathCount(), 1);
}

TEST_F(ParticleSystemTest, AFileThatCannotBeReadLeavesTheNodeAsItWas) {
    auto system = loaded("max_count=\"5\"", 100.0f);
    ASSERT_TRUE(system);
    ScopedLogCapture log;
    struct Case {
        const char* name;
        std::string text;
    };
    // Each text asks for 9 particles, and the first two also bring their own paths. A load that
    // applied anything before it failed would therefore change the 5 particles or the single path
    // set above.
    const Case cases[] = {
        {"missing init script", "<ps max_count=\"9\"><script_init file=\"/data/none.sc\"/><path/><path/></ps>"},
        {"missing update script", "<ps max_count=\"9\"><script_update file=\"/data/none.sc\"/><path/></ps>"},
        {"no root ps", "<sp max_count=\"9\"/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        system->setFile(file("bad.ps", c.text));
        EXPECT_FALSE(system->loadFile());
        EXPECT_EQ(system->getMaxParticleCount(), 5);
        EXPECT_EQ(system->getPathCount(), 1);
    }
    system->setFile("/data/absent.ps");
    EXPECT_FALSE(system->loadFile());
    EXPECT_EQ(system->getMaxParticleCount(), 5);
    // Four loads fail, but only the file whose root is "sp" gives this message. An unreadable
    // script or file does not.
    EXPECT_EQ(log.count("no root <ps> element"), 1);
}

TEST_F(ParticleSystemTest, SpawningIsKeptWithinWhatSixteenBitIndicesDraw) {
    auto system = loaded("max_count=\"100000\" emit_rate=\"1000000\"", 100.0f);
    ASSERT_TRUE(system);
    EXPECT_EQ(system->getCapacity(), Nparticlesystem2::kMaxParticles);
    // 20000 is over the limit as well, so a count passed to FadeIn is cut to the capacity just
    // like one from the file.
    system->FadeIn(20000);
    EXPECT_EQ(system->getLiveCount(), Nparticlesystem2::kMaxParticles);
    // The system is already full, so even a rate of a million per second adds nothing.
    cullAt(*system, 1000);
    EXPECT_EQ(system->getLiveCount(), Nparticlesystem2::kMaxParticles);
}

TEST_F(ParticleSystemTest, SceneFilesKeepClassFileAndName) {
    struct Case {
        const char* objectName;
        const char* written;  // null: no "name"
    };
    // In these cases a name is written only when a two-character prefix and a separator, ":" or
    // "/", come before it, and what is written is the rest. "abc" has nothing after its third
    // character, and "abc/spark" has its separator one place too late.
    const Case cases[] = {
        {nullptr, nullptr}, {"ab", nullptr}, {"abc", nullptr}, {"n0:spark", "spark"}, {"fx/spark", "spark"}, {"abc/spark", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.objectName ? c.objectName : "(unnamed)");
        auto system = make<Nparticlesystem2>("Nparticlesystem2", c.objectName);
        ASSERT_TRUE(system);
        system->setFile("/data/fx.ps");
        TiXmlElement element("node");
        ASSERT_TRUE(system->writeAttribute(&element));
        EXPECT_STREQ(element.Attribute("class"), "Nparticlesystem2");
        EXPECT_STREQ(element.Attribute("file"), "/data/fx.ps");
        if (c.written) {
            EXPECT_STREQ(element.Attribute("name"), c.written);
        } else {
            EXPECT_EQ(element.Attribute("name"), nullptr);
        }
        EXPECT_EQ(element.Attribute("Show"), nullptr) << "the node's own attributes are not written";
    }

    auto system = makeSystem();
    TiXmlElement element("node");
    ScopedLogCapture log;
    // An element without "file" is refused, as is a null element in either direction. Each of the
    // three refusals logs one line with the class tag, which the count below relies on.
    EXPECT_FALSE(system->loadAttribute(&element));
    EXPECT_FALSE(system->loadAttribute(nullptr));
    EXPECT_FALSE(system->writeAttribute(nullptr));
    EXPECT_EQ(log.count("[Nparticlesystem2::"), 3);
    element.SetAttribute("file", "/data/other.ps");
    EXPECT_TRUE(system->loadAttribute(&element));
    EXPECT_EQ(system->getFile(), "/data/other.ps");
}

TEST_F(ParticleSystemTest, ScriptInterfaceListsItsOwnEntriesFirst) {
    auto* interface = Nparticlesystem2::Nparticlesystem2_ScriptInterface::getInstance();
    // Names and types are parallel lists in index order. A new attribute has to be entered at the
    // same place in both, and the loop bound and the index of the read-only "Running" have to
    // follow.
    const char* const attributes[] = {"MaxParticleCount", "MinParticleCount", "LoopCount", "EmitRate",
                                      "FixCountEnabled",  "FixedCount",       "BlendingMode", "Texture",
                                      "PathCount",        "Running"};
    const char* const types[] = {"int", "int", "int", "float", "int", "int", "int", "string", "int", "int"};
    for (uint32_t i = 0; i < 10; ++i) {
        kernel::AttribAccessorBase* a = interface->getAttributeByIndex(i);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->getName(), attributes[i]);
        EXPECT_EQ(a->getTypeName(), types[i]) << attributes[i];
        EXPECT_FALSE(a->isPersistent());
        EXPECT_EQ(a->isReadOnly(), i == 9) << attributes[i];
    }
    // The node's inherited attributes start right after the ten of its own, so the index 10 moves
    // with the length of that list.
    EXPECT_EQ(interface->getAttributeByIndex(10)->getName(),
              Node::Node_ScriptInterface::instance()->getAttributeByIndex(0)->getName());
    const char* const commands[] = {"FadeIn", "FadeOut", "PopOut", "InitPath", "AppendPath", "RemovePath",
                                    "EvalPath", "load"};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_STREQ(interface->getCommandByIndex(i)->getName(), commands[i]);

    // A script reaches the node's commands and attributes through "_psys_".
    auto system = makeSystem();
    system->setFile(file("drive.ps", "<ps max_count=\"4\"><path><point t=\"0\" p=\"3\"/></path></ps>"));
    ASSERT_TRUE(system->loadFile());
    // The script is set directly on the task, as the file names none. The lifetime comes to 3 from
    // the path plus 1 for the number of paths, which is the 4 checked below.
    ASSERT_TRUE(system->initTask().LoadScript("void main () { _lifetime_ = _psys_.EvalPath(0, 0.0) + "
                                              "_psys_.PathCount; _psys_.FadeOut(); }"));
    // The init script runs inside this call and itself calls FadeOut. The particle is still made,
    // and the fading mark is still set when FadeIn returns.
    system->FadeIn(1);
    ASSERT_EQ(system->getLiveCount(), 1u);
    EXPECT_EQ(system->firstParticle()->lifetime, 4.0f);
    EXPECT_TRUE(system->isFadingOut());

    // The command "load" needs a render device; without one nothing loads.
    EXPECT_EQ(system->loadCommand(psFile("max_count=\"8\"", 1.0f)), 0);
    EXPECT_EQ(system->getMaxParticleCount(), 4);
    EXPECT_EQ(system->getFile(), "/data/test.ps");

    // The class-table row.
    fillParticleSystemEngineClasses();
    const std::vector<std::string> missing = missingEngineClasses();
    // The list holds the classes that have no row, so not finding the name there means that the
    // row was filled in.
    EXPECT_EQ(std::find(missing.begin(), missing.end(), "Nparticlesystem2"), missing.end());
}

}  // namespace
}  // namespace ferro::test
