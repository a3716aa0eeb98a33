/*
 * Plays short sounds either by table id or by file path, and hands out the file names of the music
 * lists. The table is read at the first play or music query; each play then gets a buffer, takes a
 * source from the pool, positions it, binds the buffer and starts it. The pool is three
 * containers: all_ owns the pooled sources, and each of those is also in busy_ or free_. Only
 * recycleSources() moves a source from busy_ back to free_, so it has to run regularly for sources
 * to be reused. Character emitters share the buffer loading but stay outside the pool.
 */
#include "game/data/SoundDB.h"

#include <tinyxml.h>

#include "basic/audio/AudioManager.h"
#include "game/data/TableXml.h"
#include "kernel/runtime/Log.h"
#include "vfs/ResLoader.h"

using vexel::engine::sndBuffer;
using vexel::engine::sndSource;
using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::utils::AutoRef;

namespace {

// Loaded at once: the sound is played right after.
AutoRef<sndBuffer> loadBuffer(const std::string& path) {
    return AutoRef<sndBuffer>(vexel::kernel::l3Kernel_LoadResource("sndBuffer", path.c_str(), true, 0, true));
}

// A null buffer and one whose load failed are treated alike; callers test this before binding.
bool failed(const AutoRef<sndBuffer>& buffer) { return !buffer || buffer->isLoadFailed(); }

}  // namespace

SoundDB& SoundDB::getInstance() {
    static SoundDB instance;
    return instance;
}

void SoundDB::parse(const std::string& bytes) {
    sounds_.clear();
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return;
    const TiXmlElement* root =
        game::tableRoot(document, "root", "SoundDB::loadRes", "no root. ", game::configFile("soundres.xml"));
    if (root == nullptr) return;
    for (const TiXmlElement* e = root->FirstChildElement("sound"); e != nullptr; e = e->NextSiblingElement("sound")) {
        int id = 0;
        const char* path = e->Attribute("path");
        // One bad sound element ends the whole parse: the sounds before it stay, while later ones
        // and the music lists are not read.
        if (e->QueryIntAttribute("id", &id) != TIXML_SUCCESS || path == nullptr) {
            logError("[SoundDB::loadRes] some error in xml file");
            return;
        }
        // The id is cut to 16 bits, so 65537 is stored as 1. try_emplace keeps the first entry
        // when an id repeats. The buffer starts null and is loaded by the first play.
        sounds_.try_emplace(static_cast<uint16_t>(id), SoundInfo{path, nullptr});
    }
    // The order gives the index in music_ and must match kLoginMusic, kSelectMusic and
    // kBattleMusic.
    static const char* const lists[] = {"bgm_login", "bgm_select", "bgm_battle"};
    for (size_t i = 0; i < music_.size(); ++i) {
        for (const TiXmlElement* e = root->FirstChildElement(lists[i]); e != nullptr;
             e = e->NextSiblingElement(lists[i])) {
            if (const char* path = e->Attribute("path")) music_[i].push_back(path);
        }
    }
}

void SoundDB::loadRes() {
    // Set before the read, so a missing or broken file is tried once and not again at each play.
    loaded_ = true;
    const std::string path = game::configFile("soundres.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        logInfo("[SoundDB::loadRes]Create failed, open %s failed\n", path.c_str());
        return;
    }
    parse(bytes);
}

void SoundDB::playSound(const PlaySoundRequest& request) {
    if (!loaded_) loadRes();
    // Narrowed the same way as in parse(), so both sides agree on the key.
    auto it = sounds_.find(static_cast<uint16_t>(request.id));
    if (it == sounds_.end()) {
        logError("[SoundDB::playSound] can't find sound %d.\r\n", request.id);
        return;
    }
    SoundInfo& info = it->second;
    // The buffer stays in the table entry, so later plays of this id skip the load.
    if (!info.buffer) info.buffer = loadBuffer(info.path);
    if (failed(info.buffer)) {
        logError("[SoundDB::playSound] load sound %s failed.\r\n", info.path.c_str());
        info.buffer.reset();  // asked for again at the next play
        return;
    }
    // Taken only once the buffer is known to be good, so a failed load does not occupy a source.
    AutoRef<sndSource> source = getFreeSndSrc();
    if (!source) return;
    // A request without a position plays at the last one given to setListenerPos(), or at (1, 0,
    // 0) before the first call.
    const float* at = request.hasPosition ? request.position : defaultPosition_;
    source->setPosition(at[0], at[1], at[2]);
    source->bindBuffer(info.buffer);
    source->play();
}

// Works without a table entry: the buffer is requested anew at each call and not kept here. The
// source is taken first; if the load then fails, it waits in busy_ until recycleSources() finds it
// idle.
void SoundDB::playSoundFile(const char* path, bool hasPosition, const float position[3]) {
    if (path == nullptr) return;
    AutoRef<sndSource> source = getFreeSndSrc();
    if (!source) return;
    const float* at = hasPosition && position != nullptr ? position : defaultPosition_;
    source->setPosition(at[0], at[1], at[2]);
    AutoRef<sndBuffer> buffer = loadBuffer(path);
    if (failed(buffer)) return;
    source->bindBuffer(buffer);
    source->play();
}

void SoundDB::playEffectSound(const char* file, const vexel::math::vec3& position) {
    getInstance().playSoundFile(file, true, position.m);
}

// Only stores the fallback position for later plays; sources already playing are not moved.
void SoundDB::setListenerPos(float x, float y, float z) {
    defaultPosition_[0] = x;
    defaultPosition_[1] = y;
    defaultPosition_[2] = z;
}

const std::vector<std::string>& SoundDB::getMusicName(int32_t index) {
    if (!loaded_) loadRes();
    return music_[index >= 0 && index < 3 ? static_cast<size_t>(index) : 0];
}

AutoRef<sndSource> SoundDB::getFreeSndSrc() {
    logInfo("SoundDB::_Free.size() = %d. _All.size() = %d.\r\n", static_cast<int32_t>(free_.size()),
            static_cast<int32_t>(all_.size()));
    // Reuses the source that has been free longest, since recycled ones are added at the back. Its
    // distance settings from creation still hold and are not applied again.
    if (!free_.empty()) {
        AutoRef<sndSource> source = free_.front();
        free_.pop_front();
        busy_.push_back(source);
        return source;
    }
    auto* manager = vexel::engine::audManager::getInstance();
    AutoRef<sndSource> source = manager->createSndSource(nullptr);
    if (!source) {
        logInfo("SoundDB::getFreeSndSrc() audManager::getInstance()->createSndSource(0) failed.\r\n");
        return nullptr;
    }
    // The device has a fixed number of sources: past it the pool stays as
    // it is and the play is dropped.
    if (!source->createSource()) {
        // The refused source is removed from the manager before it reaches all_ or busy_, so the
        // pool counts stay true.
        manager->removeSndSource(source.get());
        if (!reportedNoSource_) {
            reportedNoSource_ = true;
            vexel::kernel::logWarning("[SoundDB::getFreeSndSrc] The audio device has no source left (%d in use); "
                                      "sounds are dropped until one stops.\r\n",
                                      static_cast<int32_t>(all_.size()));
        }
        return nullptr;
    }
    source->setReferenceDistance(10.0f);
    source->setMaxDistance(20.0f);
    source->setRolloffFactor(1.0f);
    source->setPosRelative(false);
    // Entered as busy at once. The caller should start it before the next recycleSources(), which
    // takes any source that is not playing for a finished one.
    all_.push_back(source);
    busy_.push_back(source);
    return source;
}

void SoundDB::recycleSources() {
    for (auto it = busy_.begin(); it != busy_.end();) {
        if ((*it)->isPlaying()) {
            ++it;
            continue;
        }
        free_.push_back(*it);
        // erase() returns the next element, so the loop must not advance again here.
        it = busy_.erase(it);
    }
}

// all_ is emptied last because its references keep the raw pointers valid while the manager
// removes them. The music lists and loaded_ stay; reset() clears those too.
void SoundDB::release() {
    busy_.clear();
    free_.clear();
    auto* manager = vexel::engine::audManager::getInstance();
    for (auto& source : all_) manager->removeSndSource(source.get());
    all_.clear();
    sounds_.clear();
}

void SoundDB::reset() {
    release();
    // parse() appends to these lists, so they must be empty before the file is read again.
    for (auto& list : music_) list.clear();
    loaded_ = false;
    reportedNoSource_ = false;
    defaultPosition_[0] = 1.0f;
    defaultPosition_[1] = defaultPosition_[2] = 0.0f;
}

void SoundDB::playUISound(int32_t soundId) {
    PlaySoundRequest request;
    request.id = soundId;
    getInstance().playSound(request);
}

std::unique_ptr<CharSoundSource> SoundDB::createSndSrc() {
    // This source is not entered in all_, so recycleSources() and release() never touch it; the
    // emitter holds the reference.
    AutoRef<sndSource> source = vexel::engine::audManager::getInstance()->createSndSource(nullptr);
    if (!source) {
        logError("Create snd source failed \r\n");
        return nullptr;
    }
    auto emitter = std::make_unique<CharSoundSource>();
    emitter->source = source;
    return emitter;
}

void CharSoundSource::place(float referenceDistance, float maxDistance, float rolloff) {
    placed_ = true;
    referenceDistance_ = referenceDistance;
    maxDistance_ = maxDistance;
    rolloff_ = rolloff;
    applyPlacement();
}

void CharSoundSource::setPosition(float x, float y, float z) {
    hasPosition_ = true;
    position_[0] = x;
    position_[1] = y;
    position_[2] = z;
    if (source) source->setPosition(x, y, z);
}

void CharSoundSource::applyPlacement() {
    // A handle of -1 means there is no device source yet; the stored values then wait for the
    // first bind in play().
    if (!source || source->getSourceHandle() == -1) return;
    if (placed_) {
        source->setReferenceDistance(referenceDistance_);
        source->setMaxDistance(maxDistance_);
        source->setRolloffFactor(rolloff_);
        source->setPosRelative(false);
    }
    if (hasPosition_) source->setPosition(position_[0], position_[1], position_[2]);
}

void CharSoundSource::play(const char* path, bool loop) {
    if (!source || source->isPlaying() || path == nullptr) return;
    if (lastPath != path) {
        buffer = loadBuffer(path);
        // Remembered even when the load fails, so repeating a failed path does not load it again;
        // the failed buffer stops the play below.
        lastPath = path;
        if (!failed(buffer)) {
            // Read before the bind, because the bind is what creates the device source. Only that
            // first bind needs the stored placement; later sounds use a source that already has
            // it.
            const bool hadDeviceSource = source->getSourceHandle() != -1;
            source->bindBuffer(buffer);
            if (!hadDeviceSource) applyPlacement();
        }
    }
    if (failed(buffer)) return;
    source->setLoop(loop);
    source->play();
}
