#pragma once
// audManager: the process-wide owner of the audio device and of every sound
// source made through it; it holds the master gain and moves the listener.
// Created on first use, deleted by destroyInstance (the view's teardown); a
// later getInstance makes a fresh one. Main thread only.
#include <memory>
#include <vector>

#include "basic/audio/AudioDevice.h"
#include "basic/audio/SoundObjects.h"

namespace vexel::engine {

class audManager {
public:
    static audManager* getInstance();
    static void destroyInstance();

    audManager() = default;
    // Releases every source, then the device.
    ~audManager();
    audManager(const audManager&) = delete;
    audManager& operator=(const audManager&) = delete;

    // Creates the device of class "AudioDevice_" + driver under the object
    // name "$AudioDevice" and opens the system device of that name (the
    // client passes "al" and "DirectSound3D"). A device held from an earlier
    // call is dropped first. False, and no device, on any failure.
    bool initialize(const char* driver, const char* system);
    // A new "sndSource" (without a device source yet), kept in the list; null
    // without a device.
    utils::AutoRef<sndSource> createSndSource(const char* objectName);
    // Drops the list's reference of the first entry holding the source.
    void removeSndSource(sndSource* source);
    utils::AutoRef<basic::IAudioDevice> getDevice() const { return device_; }
    size_t getSourceCount() const { return sources_.size(); }

    // Forwarded to the device's listener when there is one.
    void setListenerPos(float x, float y, float z);
    void setListenerSpeed(float x, float y, float z);
    void setListenerDir(float atX, float atY, float atZ, float upX, float upY, float upZ);
    // The master gain, applied as the listener's gain; 1.0 at start.
    void setGain(float gain);
    float getGain() const { return gain_; }

private:
    utils::AutoRef<basic::IAudioDevice> device_;
    std::vector<utils::AutoRef<sndSource>> sources_;
    float gain_ = 1.0f;
};

// What the application calls once per frame with the camera, and from the
// sound settings with the master gain; each call goes unchanged to the
// manager. Holds nothing.
class SoundListener {
public:
    void setPosition(float x, float y, float z) { audManager::getInstance()->setListenerPos(x, y, z); }
    void setVelocity(float x, float y, float z) { audManager::getInstance()->setListenerSpeed(x, y, z); }
    void setOrientation(float atX, float atY, float atZ, float upX, float upY, float upZ) {
        audManager::getInstance()->setListenerDir(atX, atY, atZ, upX, upY, upZ);
    }
    void setGain(float gain) { audManager::getInstance()->setGain(gain); }
};

// Registers "AudioDevice_al", "sndSource" and "sndBuffer" with the installed
// object factory (names already registered are left as they are).
void RegisterAudioClasses();

}  // namespace vexel::engine
