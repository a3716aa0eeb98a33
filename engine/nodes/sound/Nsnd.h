#pragma once
// Nsnd: a scene node that owns one 3D source of the audio device and plays
// a WAV file at the node's world position. It plays only while the eye (of
// the camera applied last) is within "maxdis", repeats after a random pause
// between "interval_from" and "interval_to" seconds (or plays once with
// "loop" off), can wait "start" seconds from its creation, and feeds the
// source its position, direction and speed at every cull.
//
// The node replaces the whole cull: Show, the layer mask, the cull distance
// and the frustum do not silence it. Without an audio device it keeps no
// source and stays silent. Random pauses use the engine's 15-bit generator
// (platform::crtRand). Main thread only.
#include <string>

#include "basic/audio/SoundObjects.h"
#include "engine/scene/graph/Node.h"

namespace vexel::basic {
class IAudioDevice;
}

namespace vexel::engine {

class Nsnd : public Node {
public:
    Nsnd();
    // Deletes the source and releases the buffer.
    ~Nsnd() override;

    static const char* scriptClassName() { return "Nsnd"; }

    // Takes the frame time and adds it to the time since creation.
    void updateChildren(uint32_t milliseconds, float seconds) override;
    void cull(kernel::l3Object* view, RenderQueue* queue) override;
    using Node::load;
    // Source and buffer set-up; true once a buffer was attached in this
    // call, or without an audio device.
    bool load(kernel::l3Object* view, const char* loadPath) override;
    // A cube of side "maxdis" around the unchanged centre.
    void computeBound() override;

    // --- attributes
    const std::string& getFile() const { return file_; }
    void setFile(const std::string& path);
    int32_t getLoop() const { return loop_ ? 1 : 0; }
    void setLoop(int32_t on) { loop_ = on != 0; }
    float getGain() const { return gain_; }
    void setGain(float value);
    float getGainMin() const { return gainMin_; }
    void setGainMin(float value);
    float getGainMax() const { return gainMax_; }
    void setGainMax(float value);
    float getPitch() const { return pitch_; }
    void setPitch(float value);
    int32_t getPosRelative() const { return posRelative_ ? 1 : 0; }
    void setPosRelative(int32_t on);
    float getRefDistance() const { return refDistance_; }
    void setRefDistance(float value);
    float getMaxDistance() const { return maxDistance_; }
    void setMaxDistance(float value);
    float getRolloff() const { return rolloff_; }
    void setRolloff(float value);
    float getInner() const { return inner_; }
    void setInner(float value);
    float getOuter() const { return outer_; }
    void setOuter(float value);
    float getOuterGain() const { return outerGain_; }
    void setOuterGain(float value);

    int32_t getSource() const { return source_; }
    sndBuffer* getBuffer() const { return buffer_.get(); }
    float getTotalTime() const { return totalTime_; }
    float getPauseLeft() const { return pauseLeft_; }
    bool hasPlayed() const { return played_; }

    class Nsnd_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Nsnd_ScriptInterface* instance();

    private:
        Nsnd_ScriptInterface();
    };

    // The pause fields are plain member attributes.
    float intervalFrom_ = 0.0f;
    float intervalTo_ = 0.0f;
    float start_ = 0.0f;

private:
    static basic::IAudioDevice* device();
    // Stores the value; when it changed and a source exists, hands it to
    // the device through the member. False when nothing changed.
    bool changeFloat(float& field, float value, bool (basic::IAudioDevice::*call)(int32_t, float));
    vec3 worldPosition() const;
    vec3 worldDirection() const;

    std::string file_;
    bool fileChanged_ = false;
    utils::AutoRef<sndBuffer> buffer_;
    bool bufferPending_ = false;
    bool loop_ = true;
    bool played_ = false;
    int32_t source_ = -1;
    float gain_ = 1.0f, gainMin_ = 0.0f, gainMax_ = 1.0f;
    float pitch_ = 1.0f;
    bool posRelative_ = false;
    float refDistance_ = 1.0f;
    float maxDistance_ = 100.0f;
    // A new node's roll-off; its attribute is always saved, as the
    // descriptor's default (1.0) differs from it.
    float rolloff_ = 0.5f;
    vec3 direction_{0.0f, 0.0f, 1.0f};
    float inner_ = 360.0f, outer_ = 360.0f;
    float outerGain_ = 0.5f;
    float frameTime_ = 0.0f;
    float totalTime_ = 0.0f;
    float pauseLeft_ = 0.0f;
};

}  // namespace vexel::engine
