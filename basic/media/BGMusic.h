#pragma once
// The background music: a play list of music files played in random order
// with a gap between tracks, a volume and a silent switch. Callers post small
// message codes under the lock the object itself is; the player consumes
// them on its own thread (or, when not threaded, in the frame's update).
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "kernel/runtime/Lock.h"
#include "platform/Wait.h"

namespace platform::media {
class Pipeline;
}

namespace vexel::engine {

class BGMusic;

// Resolves a virtual path of a file to its host path, as wide text (the host
// path's bytes read as code page 936). Never changes the current folder of
// the process or of the tree. False for an empty path, one not starting or
// ending with '/', or a path with no host file behind it.
bool ToWidePath(const char* path, std::u16string& wide);

// The player: owned by the thread that steps it, touched by no other.
class MusicPlayer {
public:
    // Message codes.
    enum : int32_t {
        kListChanged = 0,
        kPause = 1,
        kResume = 2,
        kStop = 3,
        kQuit = 4,
        kNext = 5,
        kNextAlso = 6,
        kApplyVolume = 7,
    };

    // Constructs the player and opens the media back end.
    static MusicPlayer* create(BGMusic* music);
    static void destroy(MusicPlayer* player);

    // One step of the player: at most every 100 ms of the kernel clock it
    // handles the messages, counts the gap down and watches for the end of
    // the track.
    void step();
    bool hasQuit() const { return quit; }

private:
    friend class BGMusic;
    explicit MusicPlayer(BGMusic* music);
    ~MusicPlayer();

    void startTrack(const std::u16string& widePath);
    void stopPlayback();
    // A random entry of the own list (the list must not be empty).
    const std::string& pickRandom();
    bool trackCompleted();

    BGMusic* music;
    bool graph = false;  // the media back end works
    std::unique_ptr<platform::media::Pipeline> pipeline;
    std::vector<std::string> playList;
    std::string currentTrack;
    std::u16string wideTrack;
    uint32_t gapCountdown = 0;
    uint32_t lastTime = 0;
    uint32_t elapsed = 0;
    bool quit = false;
    bool startPending = false;
};

class BGMusic : public kernel::LockCS {
public:
    // How long silencing waits for the player thread before giving up on it.
    static constexpr uint32_t kJoinLimitMs = 15000;
    // The player thread's pause between steps.
    static constexpr uint32_t kStepSleepMs = 10;

    BGMusic() = default;
    // Silences first, so no player thread outlives the object.
    ~BGMusic() override;

    static BGMusic* getInstance();

    // False while silent. Starts the player (its thread, when threaded),
    // replaces the play list when it differs and posts "play list changed".
    bool play(const std::vector<std::string>& list, int32_t unused);
    // play with a list of one path; a null path stops the music.
    bool playFile(const char* path, int32_t unused);
    // Silencing ends the player (waiting at most kJoinLimitMs for its thread);
    // clearing only stores the flag, and music starts with the next play.
    // Must not be called while holding the lock.
    void setSilent(bool silent);
    bool isSilent() const { return silent != 0; }
    // Hundredths of a decibel, 0 full volume. Ignored while silent; false.
    bool setVolume(int32_t volume);
    int32_t getVolume();
    void pause();
    void resume();
    void next();
    // Pauses even while silent (a video starting).
    void forcePause();
    std::string getCurrentTrack();
    bool setThreaded(bool threaded);
    // Steps the player when not threaded; elapsed is not used (the player
    // reads the kernel clock).
    void update(uint32_t elapsed);
    void shutdown();

    // The player thread's entry; the argument is the BGMusic.
    static uint32_t ThreadMain(void* argument);
    // The message step of the player.
    void ThreadPlay(MusicPlayer* player);

    // Fields; the lock guards the list, the volume, the current track and
    // the queue.
    uint8_t autoNext = 1;
    uint32_t gap = 5000;
    uint8_t silent = 0;
    platform::Handle thread = platform::kNoHandle;
    std::string currentTrack;
    std::vector<std::string> playList;
    int32_t volume = 0;
    uint8_t threaded = 1;
    MusicPlayer* player = nullptr;
    std::list<int32_t> messages;

private:
    void post(int32_t message);
};

}  // namespace vexel::engine
