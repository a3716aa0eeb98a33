#pragma once
// SoundDB: the game's sound effects by 16-bit id ("soundres.xml") and the
// music lists of the login screen, character select and battle. A play
// loads the sound's buffer on first use, takes a source from a pool of
// reusable sources, places it and plays it; stopped sources go back to the
// pool once per frame. The audio device has a finite number of sources:
// the pool stops growing there, and a play that finds none is dropped (one
// log line for the run). CharSoundSource is a character's own emitter.
// Main thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basic/audio/SoundObjects.h"
#include "kernel/math/BaseMatrix.h"

struct SoundInfo {
    std::string path;
    vexel::utils::AutoRef<vexel::engine::sndBuffer> buffer;
};

struct PlaySoundRequest {
    int32_t id = 0;
    bool hasPosition = false;
    float position[3] = {0.0f, 0.0f, 0.0f};
};

class CharSoundSource {
public:
    // Plays the file unless the emitter is still playing; a new path loads
    // its buffer, the same path again reuses it.
    void play(const char* path, bool loop);
    // The emitter's distances (world placement, not relative to the
    // listener) and its position. The device source is made only when the
    // first sound binds its buffer, so both are kept and given to it then.
    void place(float referenceDistance, float maxDistance, float rolloff);
    void setPosition(float x, float y, float z);

    vexel::utils::AutoRef<vexel::engine::sndSource> source;
    std::string lastPath;
    vexel::utils::AutoRef<vexel::engine::sndBuffer> buffer;

private:
    void applyPlacement();

    bool placed_ = false;
    float referenceDistance_ = 1.0f;
    float maxDistance_ = 0.0f;
    float rolloff_ = 1.0f;
    bool hasPosition_ = false;
    float position_[3] = {0.0f, 0.0f, 0.0f};
};

class SoundDB {
public:
    static constexpr int32_t kLoginMusic = 0;
    static constexpr int32_t kSelectMusic = 1;
    static constexpr int32_t kBattleMusic = 2;

    static SoundDB& getInstance();

    void playSound(const PlaySoundRequest& request);
    void playSoundFile(const char* path, bool hasPosition, const float position[3]);
    void setListenerPos(float x, float y, float z);
    // The music list of the index; any index other than 0 to 2 gives the
    // login list.
    const std::vector<std::string>& getMusicName(int32_t index);
    // A pooled source, or null when the device has none left.
    vexel::utils::AutoRef<vexel::engine::sndSource> getFreeSndSrc();
    void recycleSources();
    void release();

    static int32_t getActionSoundId(int32_t n) { return 1000 + n; }
    static int32_t getSuccessSoundId(int32_t n) { return 1200 + n; }
    static int32_t getFailSoundId(int32_t n) { return 1400 + n; }
    // The interface sound of the id (the dialog manager's sound callback).
    static void playUISound(int32_t soundId);
    // A scene effect's sound file at the effect's position (the scene-effect
    // manager's sound callback).
    static void playEffectSound(const char* file, const vexel::math::vec3& position);
    // A character's emitter, or null (logged) without a device.
    std::unique_ptr<CharSoundSource> createSndSrc();

    // Reads "soundres.xml" (at most once).
    void loadRes();
    void parse(const std::string& bytes);
    const std::map<uint16_t, SoundInfo>& sounds() const { return sounds_; }
    size_t allCount() const { return all_.size(); }
    size_t freeCount() const { return free_.size(); }
    size_t busyCount() const { return busy_.size(); }
    const float* defaultPosition() const { return defaultPosition_; }
    // Forgets everything and lets the file be read again (for tests of a
    // fresh run).
    void reset();

private:
    SoundDB() = default;

    bool loaded_ = false;
    std::map<uint16_t, SoundInfo> sounds_;
    std::list<vexel::utils::AutoRef<vexel::engine::sndSource>> busy_;
    std::deque<vexel::utils::AutoRef<vexel::engine::sndSource>> free_;
    std::vector<vexel::utils::AutoRef<vexel::engine::sndSource>> all_;
    float defaultPosition_[3] = {1.0f, 0.0f, 0.0f};
    std::array<std::vector<std::string>, 3> music_;
    bool reportedNoSource_ = false;
};
