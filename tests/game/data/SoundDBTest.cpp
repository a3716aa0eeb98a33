// Sound table on OpenAL Soft's loopback device with WAV files made by sox:
// the source pool (reuse after a frame, the device's limit), the file's
// rules (a bad element in the middle, the music lists), the listener
// position for plays without one, the character emitter, and the mix.
#include "game/data/SoundDB.h"

#include <tinyxml.h>

#include <AL/al.h>
#include <gtest/gtest.h>

#include <string>

#include "ConfigFolder.h"
#include "SoundFixture.h"
#include "engine/nodes/effects/EffectNodeClasses.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/effectbase/SEMgr.h"
#include "game/data/EffectRes.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/LogCapture.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

using namespace vexel::engine;
using SoundTable = SoundTableTest;
using vexel::utils::AutoRef;

// Id 1 is listed twice and the third bgm_login has no path. The cases below expect the first path
// to stay and the login list to hold two files.
constexpr const char* kGoodTable = R"(<root>
    <sound id="1" path="/data/a.wav"/>
    <sound id="2" path="/data/b.wav"/>
    <sound id="1" path="/data/b.wav"/>
    <bgm_login path="/data/login1.ogg"/><bgm_login path="/data/login2.ogg"/><bgm_login/>
    <bgm_select path="/data/select.ogg"/>
    <bgm_battle path="/data/battle.ogg"/>
</root>)";

TEST_F(SoundTable, OverlappingPlaysGrowThePoolAndStoppedSourcesAreReused) {
    config->write("soundres.xml", kGoodTable);
    SoundDB& sounds = SoundDB::getInstance();
    // Alternates between ids 1 and 2. No play has finished when the next begins, so each needs a
    // source of its own and the pool grows to ten.
    for (int i = 0; i < 10; ++i) play(1 + i % 2);
    EXPECT_EQ(sounds.allCount(), 10u);
    EXPECT_EQ(sounds.busyCount(), 10u);
    // The mix is not silent while they play.
    const audiotest::LoopbackDevice::Peaks peaks = device->render(441, 0);
    EXPECT_GT(peaks.left + peaks.right, 0.1f);

    runOut();
    // A finished source does not count as free until this call has moved it there; only then can
    // the next ten plays take the old sources instead of making new ones.
    sounds.recycleSources();
    EXPECT_EQ(sounds.freeCount(), 10u);
    for (int i = 0; i < 10; ++i) play(2);
    EXPECT_EQ(sounds.allCount(), 10u);
    EXPECT_EQ(sounds.freeCount(), 0u);
    // An id seen twice keeps its first path.
    EXPECT_EQ(sounds.sounds().at(1).path, "/data/a.wav");
}

TEST_F(SoundTable, ThePoolStopsAtTheDevicesSourceLimit) {
    config->write("soundres.xml", kGoodTable);
    ScopedLogCapture log;
    // More plays at once than the device has sources for. The exact limit is the device's own, so
    // the checks below only place it between 10 and 600.
    for (int i = 0; i < 600; ++i) play(1);
    const size_t made = SoundDB::getInstance().allCount();
    EXPECT_GT(made, 10u);
    EXPECT_LT(made, 600u);
    // The plays beyond the limit share a single log line instead of writing one each.
    EXPECT_EQ(log.count("[SoundDB::getFreeSndSrc] The audio device has no source left"), 1);
    // The audio manager's own count has to agree with the pool's, so no source exists that the
    // pool does not know of.
    EXPECT_EQ(audManager::getInstance()->getSourceCount(), made);
}

TEST_F(SoundTable, MusicListsAndAnUnknownIndex) {
    config->write("soundres.xml", kGoodTable);
    SoundDB& sounds = SoundDB::getInstance();
    // The index 5 belongs to no list and gets the login music; 1 is the select screen's list and 2
    // the battle's.
    EXPECT_EQ(sounds.getMusicName(5), (std::vector<std::string>{"/data/login1.ogg", "/data/login2.ogg"}));
    EXPECT_EQ(sounds.getMusicName(1), (std::vector<std::string>{"/data/select.ogg"}));
    EXPECT_EQ(sounds.getMusicName(2), (std::vector<std::string>{"/data/battle.ogg"}));
}

TEST_F(SoundTable, AnElementWithoutPathEndsTheSoundsAndSkipsTheMusic) {
    config->write("soundres.xml", R"(<root>
        <sound id="1" path="/data/a.wav"/><sound id="2"/><sound id="3" path="/data/b.wav"/>
        <bgm_login path="/data/login.ogg"/>
    </root>)");
    ScopedLogCapture log;
    // Sound 1 stands before the element without a path and was already taken in; sound 3 stands
    // after it, where reading had stopped, so its id is unknown.
    play(1);
    play(3);
    // Two plays but one error line: the file is not read again for the second play.
    EXPECT_EQ(log.count("[SoundDB::loadRes] some error in xml file"), 1);
    EXPECT_EQ(log.count("[SoundDB::playSound] can't find sound 3."), 1);
    EXPECT_EQ(SoundDB::getInstance().allCount(), 1u);
    for (int32_t list = 0; list < 3; ++list) EXPECT_TRUE(SoundDB::getInstance().getMusicName(list).empty());
}

TEST_F(SoundTable, PlaysWithoutPositionUseTheLastListenerPosition) {
    config->write("soundres.xml", kGoodTable);
    SoundDB& sounds = SoundDB::getInstance();
    // Set before the first play, which carries no position and has to take this one; the second
    // play brings its own, so the two sources can be told apart.
    sounds.setListenerPos(3.0f, 4.0f, 5.0f);
    play(1);
    PlaySoundRequest placed;
    placed.id = 2;
    placed.hasPosition = true;
    placed.position[0] = -7.0f;
    sounds.playSound(placed);
    ASSERT_EQ(sounds.allCount(), 2u);
    // A recycle while both sounds are running must not free their sources.
    sounds.recycleSources();  // both still play
    EXPECT_EQ(sounds.busyCount(), 2u);
    runOut();
    sounds.recycleSources();
    // Both sources are free again and come back in the order they were played. An OpenAL source
    // keeps its position after it stops, so it can still be read here.
    const auto first = sounds.getFreeSndSrc();
    const auto second = sounds.getFreeSndSrc();
    ALfloat p[3] = {};
    alGetSource3f(static_cast<ALuint>(first->getSourceHandle()), AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_EQ((std::array<float, 3>{p[0], p[1], p[2]}), (std::array<float, 3>{3.0f, 4.0f, 5.0f}));
    alGetSource3f(static_cast<ALuint>(second->getSourceHandle()), AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_EQ(p[0], -7.0f);
}

TEST_F(SoundTable, ACharacterEmitterLoadsAFileOnceAndWaitsForItsSound) {
    std::unique_ptr<CharSoundSource> emitter = SoundDB::getInstance().createSndSrc();
    ASSERT_NE(emitter, nullptr);
    emitter->play("/data/a.wav", false);
    ASSERT_TRUE(emitter->buffer);
    // Kept to compare with the buffer after the next play of the same file: the same address means
    // the file was not loaded a second time.
    sndBuffer* first = emitter->buffer.get();
    EXPECT_TRUE(emitter->source->isPlaying());
    emitter->play("/data/b.wav", false);  // still playing: nothing
    EXPECT_EQ(emitter->lastPath, "/data/a.wav");
    // The emitter ignores a new play while its sound is running, so the sound has to end before
    // the file can be played again.
    runOut();
    emitter->play("/data/a.wav", true);
    EXPECT_EQ(emitter->buffer.get(), first);
    EXPECT_TRUE(emitter->source->isPlaying());
}

// A character places its emitter when it is made and moves it while it
// walks, long before its first sound makes the device source: the first
// play must give that source the distances and the last position.
TEST_F(SoundTable, ACharacterEmitterKeepsItsPlacementUntilItsFirstSound) {
    std::unique_ptr<CharSoundSource> emitter = SoundDB::getInstance().createSndSrc();
    ASSERT_NE(emitter, nullptr);
    emitter->place(15.0f, 30.0f, 4.0f);
    emitter->setPosition(1.0f, 2.0f, 3.0f);
    // A second move before any sound: the source must get this position and not the first one.
    emitter->setPosition(4.0f, 5.0f, 6.0f);
    // A handle of -1 means that no device source exists yet, so the placement so far can only be
    // held on the program's side.
    ASSERT_EQ(emitter->source->getSourceHandle(), -1);
    emitter->play("/data/a.wav", false);
    const auto handle = static_cast<ALuint>(emitter->source->getSourceHandle());
    ASSERT_NE(emitter->source->getSourceHandle(), -1);
    ALfloat reference = 0, maximum = 0, rolloff = 0, p[3] = {};
    // Starts at -1, which is neither AL_TRUE nor AL_FALSE, so a query that writes nothing cannot
    // pass the check below.
    ALint relative = -1;
    alGetSourcef(handle, AL_REFERENCE_DISTANCE, &reference);
    alGetSourcef(handle, AL_MAX_DISTANCE, &maximum);
    alGetSourcef(handle, AL_ROLLOFF_FACTOR, &rolloff);
    alGetSourcei(handle, AL_SOURCE_RELATIVE, &relative);
    alGetSourcefv(handle, AL_POSITION, p);
    EXPECT_EQ(alGetError(), AL_NO_ERROR);
    EXPECT_EQ((std::array<float, 3>{reference, maximum, rolloff}), (std::array<float, 3>{15.0f, 30.0f, 4.0f}));
    // Not relative to the listener: the position counts in world coordinates.
    EXPECT_EQ(relative, AL_FALSE);
    EXPECT_EQ((std::array<float, 3>{p[0], p[1], p[2]}), (std::array<float, 3>{4.0f, 5.0f, 6.0f}));

    // Once the device source exists, a move reaches it at once.
    emitter->setPosition(-1.0f, 0.0f, 2.0f);
    alGetSourcefv(handle, AL_POSITION, p);
    EXPECT_EQ((std::array<float, 3>{p[0], p[1], p[2]}), (std::array<float, 3>{-1.0f, 0.0f, 2.0f}));
}

// An effect of the effect table starts in the scene-effect manager (its
// tree loaded under the manager's root) and its sounds play on the sound
// table's sources at the effect's position: at once, and the later one when
// the effect's age reaches its start.
TEST_F(SoundTable, AStartedEffectPlaysItsSoundsThroughTheTable) {
    // The factory and the engine classes have to be in place before the objects below are created
    // by class name.
    vexel::kernel::l3ObjectFactory::install(vexel::kernel::l3Kernel_GetServer()->getFactory());
    vexel::engine::fillEffectNodeEngineClasses();  // the transform node effects hang under
    vexel::engine::registerEngineClasses();
    config->write("texiao.xml", R"(<root>
        <effect effectname="hit" class="Group" duration="2"><sound file="/data/a.wav" start="0"/><sound file="/data/b.wav" start="0.5"/></effect>
    </root>)");
    g_EffectRes.LoadTeXiaoConfig();
    AutoRef<Group> renderDevice(vexel::kernel::l3Kernel_CreateObject("Group", "$RenderDevice"));
    AutoRef<Group> root(vexel::kernel::l3Kernel_CreateObject("Group", nullptr));
    ASSERT_TRUE(renderDevice);
    ASSERT_TRUE(root);
    SEMgr* manager = SEMgr::getInstance();
    manager->setRoot(root.get());
    // The link between the two sides: the manager starts an effect's sounds through this callback,
    // and the sound table plays them.
    manager->setSoundCallback(&SoundDB::playEffectSound);
    SoundDB& sounds = SoundDB::getInstance();

    const int32_t id = g_EffectRes.AddEffect("hit", vec3(5, 6, 7), 1.0f, nullptr, nullptr);
    ASSERT_NE(id, 0);
    const SEMgr::EffectEntry* entry = manager->findEffect(id);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->transform);
    EXPECT_EQ(entry->transform->getParent(), root.get());
    EXPECT_EQ(entry->transform->getChildCount(), 1u) << "the effect's tree loaded";
    EXPECT_FLOAT_EQ(entry->duration, 2.0f);
    // The sound with start 0 is already playing after AddEffect, before any update.
    EXPECT_EQ(sounds.allCount(), 1u);
    EXPECT_EQ(sounds.busyCount(), 1u);
    const audiotest::LoopbackDevice::Peaks peaks = device->render(441, 0);
    EXPECT_GT(peaks.left + peaks.right, 0.1f) << "the effect's sound is mixed";

    // Four steps bring the effect's age to 0.4, short of the second sound's start at 0.5; the
    // fifth step below reaches it.
    for (int i = 0; i < 4; ++i) manager->update(0.1f);
    EXPECT_EQ(sounds.allCount(), 1u);
    manager->update(0.1f);
    EXPECT_EQ(sounds.allCount(), 2u) << "the second sound at half a second";
    runOut();
    sounds.recycleSources();
    // Both sounds have ended and been recycled, so each source can be taken and its last position
    // read: the later sound has to use the effect's position as well.
    for (int i = 0; i < 2; ++i) {
        const auto used = sounds.getFreeSndSrc();
        ASSERT_TRUE(used);
        ALfloat p[3] = {};
        alGetSource3f(static_cast<ALuint>(used->getSourceHandle()), AL_POSITION, &p[0], &p[1], &p[2]);
        EXPECT_EQ((std::array<float, 3>{p[0], p[1], p[2]}), (std::array<float, 3>{5.0f, 6.0f, 7.0f}));
    }
    // The manager outlives this case, while the root group is released at its end. Effects, root
    // and callback are therefore taken out, so that later cases start without them.
    manager->clear();
    manager->setRoot(nullptr);
    manager->setSoundCallback(nullptr);
    g_EffectRes.release();
}

TEST_F(SoundTable, MissingIdsAndUnloadableFilesLogAndPlayNothing) {
    config->write("soundres.xml", R"(<root><sound id="4" path="/data/none.wav"/></root>)");
    ScopedLogCapture log;
    // Id 9 is not in the table at all; id 4 is, but its file does not exist. The two failures have
    // different log lines.
    play(9);
    play(4);
    // The same failing file again: it must log a second time, so a failed load is not silently
    // remembered.
    play(4);
    EXPECT_EQ(log.count("[SoundDB::playSound] can't find sound 9."), 1);
    EXPECT_EQ(log.count("[SoundDB::playSound] load sound /data/none.wav failed."), 2);
    // Neither kind of failure may leave a source behind in the pool.
    EXPECT_EQ(SoundDB::getInstance().allCount(), 0u);
}

}  // namespace
}  // namespace ferro::test
