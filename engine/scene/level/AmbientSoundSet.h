#pragma once
// AmbientSoundSet: the playing sound sources (each once) of a level's ambient sounds,
// built from its level configuration's sound-source list. A rebuild makes
// the new sources before it removes the old ones from the audio manager,
// then starts every source (random-replay ones included). Main thread only.
#include <vector>

#include "basic/audio/SoundObjects.h"

namespace vexel::engine {

class Nlevelconfig;

class AmbientSoundSet {
public:
    AmbientSoundSet() = default;
    ~AmbientSoundSet() { destroyAll(); }
    AmbientSoundSet(const AmbientSoundSet&) = delete;
    AmbientSoundSet& operator=(const AmbientSoundSet&) = delete;

    // Replaces the sources by those of the level's list (none without a
    // level). A file that does not load is logged and skipped. Always true.
    bool rebuild(Nlevelconfig* level);
    // The random-replay step of every source; the time unit is the caller's.
    void update(float elapsed);
    void stopAll();
    // Removes every source from the audio manager and empties the set.
    void destroyAll();

    const std::vector<utils::AutoRef<sndSource>>& getSources() const { return sources_; }

private:
    std::vector<utils::AutoRef<sndSource>> sources_;
};

}  // namespace vexel::engine
