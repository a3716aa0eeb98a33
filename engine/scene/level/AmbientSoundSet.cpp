/*
 * Turns a level's sound records into playing audio sources and passes the update and stop calls on
 * to them. A rebuild collects configured sources in a local list, retires the old set, swaps the
 * new one in and only then starts playback. The audio manager is told of each source that leaves.
 */
#include "engine/scene/level/AmbientSoundSet.h"

#include "basic/audio/AudioManager.h"
#include "engine/scene/level/Nlevelconfig.h"
#include "vfs/ResLoader.h"

namespace vexel::engine {

bool AmbientSoundSet::rebuild(Nlevelconfig* level) {
    if (!level) {
        destroyAll();
        return true;
    }
    std::vector<utils::AutoRef<sndSource>> fresh;
    for (const LevelSoundSource& record : level->getSoundSources()) {
        utils::AutoRef<sndBuffer> buffer(
            dynamic_cast<sndBuffer*>(kernel::l3Kernel_LoadResource("sndBuffer", record.file.c_str(), true, 0, true)));
        // The cast yields null for a resource of another type, so that case is skipped along with
        // failed loads and negative handles.
        if (!buffer || buffer->isLoadFailed() || buffer->getBufferHandle() < 0) {
            kernel::logError("Load wave failed %s.\r\n", record.file.c_str());
            continue;
        }
        utils::AutoRef<sndSource> source = audManager::getInstance()->createSndSource(nullptr);
        if (!source) continue;
        source->setGain(record.gain);
        source->setPitch(record.pitch);
        source->setPosition(record.position.m[0], record.position.m[1], record.position.m[2]);
        source->setVelocity(0.0f, 0.0f, 0.0f);
        source->setPosRelative(false);
        source->setReferenceDistance(record.referenceDistance);
        source->setMaxDistance(record.maxDistance);
        source->setRolloffFactor(record.rolloffFactor);
        source->bindBuffer(buffer);
        if (record.randomPlay) {
            source->setRandomPlay(record.randomFrom, record.randomTo);
        } else {
            source->setLoop(true);
        }
        fresh.push_back(source);
    }
    // This empties sources_, so after the swap fresh holds nothing.
    destroyAll();
    sources_.swap(fresh);
    for (const auto& source : sources_) source->play();
    return true;
}

void AmbientSoundSet::update(float elapsed) {
    for (const auto& source : sources_) source->update(elapsed);
}

void AmbientSoundSet::stopAll() {
    for (const auto& source : sources_) source->stop();
}

void AmbientSoundSet::destroyAll() {
    // The manager is fetched only when there is something to remove; the destructor also comes
    // through here with empty sets.
    if (!sources_.empty()) {
        audManager* manager = audManager::getInstance();
        for (const auto& source : sources_) manager->removeSndSource(source.get());
    }
    sources_.clear();
}

}  // namespace vexel::engine
