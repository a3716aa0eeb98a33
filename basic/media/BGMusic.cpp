/*
 * Plays background music, one randomly picked track at a time from a play list. Callers change the
 * shared list and volume under the object's lock and queue messages; a MusicPlayer, stepped by its
 * own thread or by update(), drains that queue in ThreadPlay. A picked track waits until its file
 * is ready, and when it ends a countdown may lead to the next pick. The pipeline and the player's
 * own copies of list and track belong to whoever steps the player, so they are used without the
 * lock.
 */
#include "basic/media/BGMusic.h"

#include "basic/media/HostPath.h"

#include <vector>

#include "kernel/crash/Exception.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"
#include "platform/CRuntime.h"
#include "platform/Media.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "vfs/StreamApi.h"

namespace vexel::engine {

using kernel::LockGuard;

namespace {

// The step runs its work at most this often (kernel clock milliseconds).
constexpr uint32_t kStepIntervalMs = 100;

uint32_t nowMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }

}  // namespace

// Accepts only absolute paths that do not end in a slash. The strict conversion refuses a path
// with unmappable characters instead of altering it, and wide keeps its old value on failure.
bool ToWidePath(const char* path, std::u16string& wide) {
    if (path == nullptr || path[0] != '/') return false;
    const std::string text(path);
    if (text.back() == '/') return false;
    const std::string host = mappedHostPath(path);
    if (host.empty()) return false;
    auto converted = platform::toUtf16(host, platform::CodePage::Cp936, platform::Unmappable::Fail);
    if (!converted) return false;
    wide = std::move(*converted);
    return true;
}

// --- MusicPlayer ---------------------------------------------------------------

MusicPlayer::MusicPlayer(BGMusic* owner) : music(owner), lastTime(nowMs()) {}

MusicPlayer::~MusicPlayer() = default;

MusicPlayer* MusicPlayer::create(BGMusic* music) {
    auto* player = new MusicPlayer(music);
    // There is no graph to build per player: one pipeline is opened per
    // track. What stands for the graph is the back end itself.
    player->graph = platform::media::isAvailable();
    return player;
}

void MusicPlayer::destroy(MusicPlayer* player) { delete player; }

// The list must not be empty, or the modulo divides by zero; step() and ThreadPlay both test this
// first. The reference points into playList and dies when the list is replaced.
const std::string& MusicPlayer::pickRandom() {
    const size_t index = static_cast<size_t>(platform::crtRand()) % playList.size();
    return playList[index];
}

void MusicPlayer::stopPlayback() {
    if (pipeline) pipeline->stop();
}

bool MusicPlayer::trackCompleted() {
    if (!pipeline) return false;
    bool completed = false;
    int32_t code = 0;
    // Reads on after a completion event until the queue is empty, so no leftover event of this
    // track is reported by a later call.
    while (pipeline->nextEvent(&code) == platform::media::kResultOk)
        completed = completed || code == platform::media::kEventComplete;
    return completed;
}

void MusicPlayer::startTrack(const std::u16string& widePath) {
    int32_t volume;
    {
        // The lock covers only the read of the volume, so callers of BGMusic are not held up while
        // the file is opened.
        LockGuard lock(*music);
        volume = music->volume;
    }
    auto host = platform::fromUtf16(widePath, platform::CodePage::Cp936, platform::Unmappable::Fail);
    std::unique_ptr<platform::media::Pipeline> next;
    if (host) next = platform::media::openPipeline(*host, {});
    // The old pipeline is stopped only once the new one is open; a failed open leaves it as it
    // was.
    if (next) {
        // The new track replaces the old one whole; the volume is set before
        // it runs, so its first samples are not at full volume.
        if (pipeline) pipeline->stop();
        pipeline = std::move(next);
        pipeline->setVolume(volume);
        pipeline->seekToStart();
        pipeline->run();
        return;
    }
    // A track that cannot be played is skipped; the volume still applies.
    if (pipeline) pipeline->setVolume(volume);
}

void MusicPlayer::step() {
    const uint32_t now = nowMs();
    // Unsigned subtraction stays right when the 32-bit clock wraps. Time adds up over early
    // returns: calls 30 ms apart give 30, 60, 90, and the fourth does the work with 120.
    elapsed += now - lastTime;
    lastTime = now;
    if (elapsed < kStepIntervalMs) return;
    music->ThreadPlay(this);
    if (quit) return;
    if (gapCountdown != 0) {
        // With a gap of 250 and steps of 100 the countdown goes 250, 150, 50, and the third step
        // starts a track.
        if (elapsed < gapCountdown) {
            gapCountdown -= elapsed;
        } else {
            gapCountdown = 0;
            if (!playList.empty()) {
                // Unlike kNext, this may pick the track that has just ended and play it again.
                currentTrack = pickRandom();
                {
                    LockGuard lock(*music);
                    music->currentTrack = currentTrack;
                }
                try {
                    if (ToWidePath(currentTrack.c_str(), wideTrack)) startTrack(wideTrack);
                } catch (...) {
                }
            } else {
                stopPlayback();
            }
        }
    }
    // Zero means no countdown, so a gap of 0 is stored as 1 and runs out at the next working step.
    // Completion is tested before autoNext, so the events are drained even when autoNext is off.
    if (gapCountdown == 0 && trackCompleted() && music->autoNext) gapCountdown = music->gap != 0 ? music->gap : 1;
    elapsed = 0;
}

// --- BGMusic ---------------------------------------------------------------------

BGMusic::~BGMusic() {
    // The thread uses this object: it must be gone before the lock is.
    setSilent(true);
}

BGMusic* BGMusic::getInstance() {
    // Built on the first call; its destructor silences the music at process exit.
    static BGMusic instance;
    return &instance;
}

void BGMusic::post(int32_t message) {
    LockGuard lock(*this);
    messages.push_back(message);
}

bool BGMusic::play(const std::vector<std::string>& list, int32_t) {
    if (silent) return false;
    if (threaded) {
        // The thread or player is created on the first play() and again after silencing has
        // removed it.
        if (thread == platform::kNoHandle) thread = kernel::l3Kernel_BeginThread(&BGMusic::ThreadMain, 0, this);
    } else if (player == nullptr) {
        player = MusicPlayer::create(this);
    }
    LockGuard lock(*this);
    if (!list.empty() || !playList.empty()) {
        // An empty list replaces a filled one too, and ThreadPlay then turns the list change into
        // a stop.
        if (list != playList) playList = list;
    }
    messages.push_back(MusicPlayer::kListChanged);
    return true;
}

bool BGMusic::playFile(const char* path, int32_t unused) {
    if (silent) return false;
    std::vector<std::string> list;
    // A null path leaves the list empty, which stops the music.
    if (path != nullptr) list.emplace_back(path);
    return play(list, unused);
}

void BGMusic::setSilent(bool flag) {
    if ((silent != 0) == flag) return;
    if (flag) {
        if (threaded && thread != platform::kNoHandle) {
            post(MusicPlayer::kQuit);
            // The lock must not be held here: the thread needs it to read kQuit and to clear the
            // player pointer before it ends.
            const uint32_t result = kernel::l3Kernel_WaitForObject(thread, kJoinLimitMs);
            if (result != platform::kWaitObject0) {
                // The thread is left to end by itself: it has the quit message
                // and leaves at its next step.
                kernel::logError("[BGMusic::setSilent] the music thread did not end within %u ms.\r\n",
                                 kJoinLimitMs);
            }
            kernel::l3Kernel_CloseHandleThread(thread);
            thread = platform::kNoHandle;
        } else if (player != nullptr) {
            MusicPlayer::destroy(player);
            player = nullptr;
        }
    }
    silent = flag ? 1 : 0;
}

bool BGMusic::setVolume(int32_t value) {
    if (silent) return false;
    LockGuard lock(*this);
    // Stored as well as queued: startTrack reads the value for a new pipeline, while the message
    // applies it to the one already open.
    volume = value;
    messages.push_back(MusicPlayer::kApplyVolume);
    return false;
}

int32_t BGMusic::getVolume() {
    LockGuard lock(*this);
    return volume;
}

void BGMusic::pause() {
    if (!silent) post(MusicPlayer::kPause);
}

void BGMusic::resume() {
    if (!silent) post(MusicPlayer::kResume);
}

void BGMusic::next() {
    if (!silent) post(MusicPlayer::kNext);
}

// Posts without the silent check that pause() makes.
void BGMusic::forcePause() { post(MusicPlayer::kPause); }

std::string BGMusic::getCurrentTrack() {
    LockGuard lock(*this);
    return currentTrack;
}

bool BGMusic::setThreaded(bool flag) {
    // Only the flag changes; an existing thread or player is not converted, so the mode has to be
    // chosen before play().
    threaded = flag ? 1 : 0;
    return true;
}

void BGMusic::update(uint32_t) {
    // In threaded mode the thread does the stepping, and a second caller would race with it on the
    // player's unlocked fields.
    if (threaded || player == nullptr) return;
    player->step();
    if (player->hasQuit()) {
        MusicPlayer::destroy(player);
        player = nullptr;
    }
}

void BGMusic::shutdown() {
    // The media back end lives for the process: nothing per thread to end.
    setSilent(true);
}

uint32_t BGMusic::ThreadMain(void* argument) {
    kernel::l3Kernel_InitCrashHandler crashHandler;
    auto* music = static_cast<BGMusic*>(argument);
    MusicPlayer* own = MusicPlayer::create(music);
    {
        LockGuard lock(*music);
        music->player = own;
    }
    while (!own->hasQuit()) {
        own->step();
        // No sleep once quit is set, so a waiting setSilent() is not delayed further.
        if (!own->hasQuit()) platform::sleepMs(kStepSleepMs);
    }
    {
        LockGuard lock(*music);
        // A thread given up by setSilent may end after a new one started.
        if (music->player == own) music->player = nullptr;
    }
    MusicPlayer::destroy(own);
    return 0;
}

void BGMusic::ThreadPlay(MusicPlayer* p) {
    if (!p->graph) {
        // Nothing can play: every message goes, but quit is still obeyed, so
        // silencing and shutdown never wait for a player that cannot stop.
        LockGuard lock(*this);
        for (int32_t message : messages)
            if (message == MusicPlayer::kQuit) p->quit = true;
        messages.clear();
        return;
    }
    // Asked again at each working step until the file is ready. As this comes before the messages,
    // a track picked below starts at the next working step at the earliest.
    if (p->startPending && !p->currentTrack.empty() && kernel::l3Kernel_IsFileReady(p->currentTrack.c_str())) {
        p->startPending = false;
        {
            LockGuard lock(*this);
            currentTrack = p->currentTrack;
        }
        try {
            if (ToWidePath(p->currentTrack.c_str(), p->wideTrack)) p->startTrack(p->wideTrack);
        } catch (...) {
        }
    }
    LockGuard lock(*this);
    while (!messages.empty()) {
        int32_t message = messages.front();
        messages.pop_front();
        if (message == MusicPlayer::kListChanged) {
            // The player picks from its own copy, so step() can use the list without the lock. The
            // message then goes on as kNext.
            p->playList = playList;
            kernel::logInfo("[BGMusic::ThreadPlay] play list change.\r\n");
            message = MusicPlayer::kNext;
        }
        // Keeps pickRandom away from an empty list.
        if ((message == MusicPlayer::kNext || message == MusicPlayer::kNextAlso) && p->playList.empty())
            message = MusicPlayer::kStop;
        switch (message) {
            case MusicPlayer::kPause:
                if (p->pipeline) p->pipeline->pause();
                break;
            case MusicPlayer::kResume:
                if (p->pipeline) p->pipeline->run();
                break;
            case MusicPlayer::kStop:
                // An empty name also cancels a pending start, since the test above requires a
                // track.
                p->currentTrack.clear();
                p->stopPlayback();
                break;
            case MusicPlayer::kQuit:
                // The loop goes on with the remaining messages; step() returns right after this
                // call.
                p->quit = true;
                break;
            case MusicPlayer::kNext:
            case MusicPlayer::kNextAlso: {
                const std::string& pick = p->pickRandom();
                // Picking the current track again leaves it playing, so kNext changes nothing with
                // a list of one track that is already current.
                if (pick != p->currentTrack) {
                    p->currentTrack = pick;
                    p->startPending = true;
                }
                break;
            }
            case MusicPlayer::kApplyVolume:
                // The message carries no value: several queued changes all apply the latest
                // volume.
                if (p->pipeline) p->pipeline->setVolume(volume);
                break;
            default:
                break;
        }
    }
}

}  // namespace vexel::engine
