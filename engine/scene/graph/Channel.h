#pragma once
// Interpolators and animation channels. An interpolator (Ipolf, Ipol3f,
// Ipol4f) owns one key-frame curve of 1, 3 or 4 floats whose key times are
// integer milliseconds, and keeps the flat key list it was given ("keys":
// per key the time, then the value's components). A Channel names a node
// attribute ("connectName"), owns an Ipol4f ("ipol") and yields the curve's
// value at the time since its last reset.
//
// The kernel clock counts milliseconds from an arbitrary start, so a
// channel keeps its start as the clock's milliseconds in a double: float
// seconds of a long uptime would lose the milliseconds the curve is
// evaluated at. Main thread only.
#include <string>
#include <vector>

#include "engine/scene/graph/SceneInterfaces.h"
#include "engine/scene/graph/SceneTypes.h"
#include "kernel/objects/ScriptInterface.h"
#include "script/DynamicValue.h"

namespace vexel::engine {

template <class T>
class Ipol : public kernel::l3Object {
public:
    static constexpr int kWidth = math::dynamic_detail::Components<T>::count;

    Ipol() : curve_(math::DynamicModes::LINEAR, math::DynamicModes::CLAMPED) {}

    // Interpolation: 0 step, 1 linear, 2 spline.
    int32_t getType() const { return curve_._nInterpType; }
    void setType(int32_t type) { curve_._nInterpType = type; }
    // Repeat: 0 looped, 1 clamped, 2 identity.
    int32_t getRepeat() const { return curve_._nRepeatMode; }
    void setRepeat(int32_t mode) { curve_._nRepeatMode = mode; }

    const std::vector<float>& getKeys() const { return keys_; }
    // Copies the list and rebuilds the curve from every complete group of
    // (1 + width) floats: the first float's integer part is the time in
    // milliseconds. An incomplete last group is kept in the list only.
    void setKeys(const std::vector<float>& keys) {
        keys_ = keys;
        curve_.ClearKey();
        const size_t group = 1 + kWidth;
        for (size_t i = 0; i + group <= keys_.size(); i += group) {
            T value{};
            for (int c = 0; c < kWidth; ++c) math::dynamic_detail::Components<T>::set(value, c, keys_[i + 1 + c]);
            curve_.InsertKey(toMilliseconds(keys_[i]), value);
        }
    }

    // Appends a key given in seconds: the list keeps the seconds, the curve
    // gets the integer milliseconds.
    void addKey(float seconds, const T& value) {
        keys_.push_back(seconds);
        for (int c = 0; c < kWidth; ++c) keys_.push_back(math::dynamic_detail::Components<T>::get(value, c));
        curve_.InsertKey(toMilliseconds(static_cast<double>(seconds) * 1000.0), value);
    }

    void clearKeys() {
        keys_.clear();
        curve_.ClearKey();
    }

    T valueAt(int32_t milliseconds) { return curve_.GetValue(milliseconds); }
    int getKeyCount() const { return curve_.GetKeyCount(); }

    // Truncated towards zero and kept within the curve's time range, so
    // outside input never overflows the conversion.
    static int32_t toMilliseconds(double value) {
        if (!(value == value)) return 0;
        if (value >= 2147483647.0) return INT32_MAX;
        if (value <= -2147483648.0) return INT32_MIN;
        return static_cast<int32_t>(value);
    }

private:
    math::DynamicValue<T> curve_;
    std::vector<float> keys_;
};

class Ipolf : public Ipol<float> {
public:
    static const char* scriptClassName() { return "Ipolf"; }
    class Ipolf_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ipolf_ScriptInterface* instance();

    private:
        Ipolf_ScriptInterface();
    };
};

class Ipol3f : public Ipol<vec3> {
public:
    static const char* scriptClassName() { return "Ipol3f"; }
    class Ipol3f_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ipol3f_ScriptInterface* instance();

    private:
        Ipol3f_ScriptInterface();
    };
};

class Ipol4f : public Ipol<vec4> {
public:
    static const char* scriptClassName() { return "Ipol4f"; }
    class Ipol4f_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Ipol4f_ScriptInterface* instance();

    private:
        Ipol4f_ScriptInterface();
    };
};

class Channel : public IChannel {
public:
    // Makes its Ipol4f by class name; none when that class is unknown.
    Channel();
    ~Channel() override;

    static const char* scriptClassName() { return "Channel"; }

    const char* getChannelName() const override { return connectName_.c_str(); }
    void setChannelName(const char* name) override { connectName_ = name ? name : ""; }

    // The start becomes now (the kernel clock in seconds).
    void reset() override;
    // The curve at the whole milliseconds from the start to t; (1, 0, 0, 0)
    // without an ipol.
    vec4 valueAt(double seconds);
    // "value": the curve now, at the clock's milliseconds since the start
    // (no round trip through seconds, which could lose one).
    vec4 getValue();
    void addKey(float seconds, vec4 value);
    void clear();

    double getStartTime() const { return startMs_ / 1000.0; }

    int32_t getActive() const { return active_; }
    void setActive(int32_t on) { active_ = on != 0 ? 1 : 0; }
    const std::string& getConnectName() const { return connectName_; }
    void setConnectName(const std::string& name) { connectName_ = name; }
    const utils::AutoRef<Ipol4f>& getIpol() const { return ipol_; }
    void setIpol(const utils::AutoRef<Ipol4f>& ipol) { ipol_ = ipol; }

    class Channel_ScriptInterface : public kernel::ClassScriptInterface {
    public:
        static Channel_ScriptInterface* instance();

    private:
        Channel_ScriptInterface();
    };

private:
    std::string connectName_;
    int32_t active_ = 0;
    // Milliseconds of the kernel clock (whole, exact in a double).
    double startMs_ = 0.0;
    utils::AutoRef<Ipol4f> ipol_;
};

}  // namespace vexel::engine
