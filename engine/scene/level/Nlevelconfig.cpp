/*
 * Loads a level's environment from XML, writes it back, and hands it to the render queue during
 * culling. The scan helpers overwrite a field only where the text supplies a value, so defaults
 * survive partial files. The fields filled by loadAttribute are the ones the script attributes and
 * Lua properties edit through the accessors, and cullChildren copies their current state into the
 * queue on each cull. The process-wide black-background flag must be raised before this node is
 * culled, because cullChildren consumes it.
 */
#include "engine/scene/level/Nlevelconfig.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/scene/render/RenderQueue.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

bool g_blackBackground = false;

// Reads up to n floats of the form the format gives; those the text lacks
// keep their values.
template <size_t N>
void scanFloats(const char* text, const char* format, float (&out)[N]) {
    // A missing attribute or child arrives here as null and leaves the defaults alone.
    if (!text) return;
    static_assert(N <= 4);
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (size_t i = 0; i < N; ++i) v[i] = out[i];
    // Four pointers are passed whatever N is; the format decides how many are used and sscanf
    // ignores the rest. It stops at the first mismatch, so "0.5,2" read with "%f,%f,%f" into {1,
    // 1, 1} gives {0.5, 2, 1}.
    std::sscanf(text, format, &v[0], &v[1], &v[2], &v[3]);
    for (size_t i = 0; i < N; ++i) out[i] = v[i];
}

void scanVec3(const char* text, const char* format, vec3& out) {
    float v[3] = {out.m[0], out.m[1], out.m[2]};
    scanFloats(text, format, v);
    out = vec3(v[0], v[1], v[2]);
}

// An absent attribute keeps the old value, but one that is present without a number stores 0, the
// start value of the local.
void readFloat(TiXmlElement* element, const char* name, float& out) {
    double value = 0.0;
    if (element->Attribute(name, &value)) out = static_cast<float>(value);
}

// The "value" attribute of the named child element.
const char* childValue(TiXmlElement* element, const char* name) {
    TiXmlElement* child = element->FirstChildElement(name);
    return child ? child->Attribute("value") : nullptr;
}

// Joins the values with commas and no spaces, the form the light and sound readers scan: {1, 0.5}
// becomes "1.000000,0.500000". Six decimals are kept, so 0.0000001 is written as zero. The largest
// float needs 39 digits before the point, which with sign, comma and decimals still fits the
// buffer.
std::string formatFloats(const float* v, int n) {
    std::string text;
    char buffer[64];
    for (int i = 0; i < n; ++i) {
        std::snprintf(buffer, sizeof(buffer), i ? ",%f" : "%f", double(v[i]));
        text += buffer;
    }
    return text;
}

void addValueChild(TiXmlElement* parent, const char* name, const float* v, int n) {
    TiXmlElement child(name);
    child.SetAttribute("value", formatFloats(v, n).c_str());
    // InsertEndChild stores a clone, so the element on the stack may go out of scope afterwards.
    // Attributes therefore have to be set before the insertion; later changes to the local would
    // not reach the document.
    parent->InsertEndChild(child);
}

void setFloatAttribute(TiXmlElement* element, const char* name, float v) {
    element->SetAttribute(name, formatFloats(&v, 1).c_str());
}

// Builds a light from child elements that each carry a "value" attribute. Whatever the file omits
// stays as LightDesc constructs it.
LevelLight readLight(TiXmlElement* element) {
    LevelLight light;
    glrender::LightDesc& d = light.desc;
    int type = 0;
    if (element->QueryIntAttribute("type", &type) == TIXML_SUCCESS) d.type = type;
    scanFloats(childValue(element, "position"), "%f,%f,%f", d.position);
    scanFloats(childValue(element, "direction"), "%f,%f,%f", d.direction);
    scanFloats(childValue(element, "diffuse"), "%f,%f,%f,%f", d.diffuse);
    scanFloats(childValue(element, "specular"), "%f,%f,%f,%f", d.specular);
    // The three factors are separate fields but share one text, so they pass through an array
    // seeded with the defaults. A text of "1,0.1" thus changes the first two and keeps the
    // quadratic one.
    float atten[3] = {d.constantAttenuation, d.linearAttenuation, d.quadraticAttenuation};
    scanFloats(childValue(element, "atten"), "%f,%f,%f", atten);
    d.constantAttenuation = atten[0];
    d.linearAttenuation = atten[1];
    d.quadraticAttenuation = atten[2];
    // Unlike the scanned values, a child that is present but not numeric sets 0 here, since atof
    // reports no failure.
    if (const char* text = childValue(element, "cutoff")) d.spotCutoff = static_cast<float>(std::atof(text));
    if (const char* text = childValue(element, "exponent")) d.spotExponent = static_cast<float>(std::atof(text));
    return light;
}

// Sound sources keep everything in attributes of the element itself, where lights use child
// elements. The attribute names must match those in writeSoundSource, or a saved level loses the
// value on reload.
LevelSoundSource readSoundSource(TiXmlElement* element) {
    LevelSoundSource source;
    scanVec3(element->Attribute("position"), "%f,%f,%f", source.position);
    readFloat(element, "gain", source.gain);
    readFloat(element, "pitch", source.pitch);
    readFloat(element, "dismax", source.maxDistance);
    readFloat(element, "disref", source.referenceDistance);
    readFloat(element, "factor", source.rolloffFactor);
    if (const char* file = element->Attribute("file")) source.file = file;
    int randomPlay = 0;
    // Any non-zero integer turns random replay on; an absent or unreadable one leaves it off, and
    // the source then loops once AmbientSoundSet builds it.
    if (element->QueryIntAttribute("randplay", &randomPlay) == TIXML_SUCCESS) source.randomPlay = randomPlay != 0;
    readFloat(element, "randfrom", source.randomFrom);
    readFloat(element, "randto", source.randomTo);
    return source;
}

void writeLight(TiXmlElement* parent, const LevelLight& light) {
    const glrender::LightDesc& d = light.desc;
    TiXmlElement element("light");
    element.SetAttribute("type", d.type);
    addValueChild(&element, "position", d.position, 3);
    addValueChild(&element, "direction", d.direction, 3);
    addValueChild(&element, "diffuse", d.diffuse, 4);
    addValueChild(&element, "specular", d.specular, 4);
    const float atten[3] = {d.constantAttenuation, d.linearAttenuation, d.quadraticAttenuation};
    addValueChild(&element, "atten", atten, 3);
    // Cutoff and exponent are stored for type 2 alone. A light of another type comes back with the
    // LightDesc defaults for both, even if they had been changed.
    if (d.type == 2) {
        addValueChild(&element, "cutoff", &d.spotCutoff, 1);
        addValueChild(&element, "exponent", &d.spotExponent, 1);
    }
    parent->InsertEndChild(element);
}

void writeSoundSource(TiXmlElement* parent, const LevelSoundSource& s) {
    TiXmlElement element("soundsource");
    element.SetAttribute("position", formatFloats(s.position.m, 3).c_str());
    setFloatAttribute(&element, "pitch", s.pitch);
    setFloatAttribute(&element, "gain", s.gain);
    setFloatAttribute(&element, "dismax", s.maxDistance);
    setFloatAttribute(&element, "disref", s.referenceDistance);
    setFloatAttribute(&element, "factor", s.rolloffFactor);
    element.SetAttribute("file", s.file.c_str());
    // The replay range is saved only while random replay is on. With it off, a range of 2 to 8 is
    // dropped and reads back as the default 5 to 20.
    if (s.randomPlay) {
        element.SetAttribute("randplay", 1);
        setFloatAttribute(&element, "randfrom", s.randomFrom);
        setFloatAttribute(&element, "randto", s.randomTo);
    }
    parent->InsertEndChild(element);
}

// Hints are kept as UTF-8 in the source and handed out in the data's code
// page.
const char* cp936(const char* utf8) {
    static std::vector<std::string> kept;
    // A conversion that fails outright gives an empty hint, not a null pointer.
    kept.push_back(platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936,
                                         platform::Unmappable::Replace)
                       .value_or(std::string()));
    return kept.back().c_str();
}

}  // namespace

bool isBlackBackgroundOn() { return g_blackBackground; }
void setBlackBackground(bool on) { g_blackBackground = on; }

Nlevelconfig::Nlevelconfig() = default;

Nlevelconfig::~Nlevelconfig() {
    musicList_.clear();
    soundSources_.clear();
    lights_.clear();
}

// Keeps the limit within 1 to 8: 0 becomes 1 and 12 becomes 8.
void Nlevelconfig::setMaxDirLightCount(int32_t count) { maxLightCount_ = std::clamp(count, 1, 8); }

void Nlevelconfig::setWindStrength(float s) { windStrength_ = std::clamp(s, 0.0f, 1.0f); }

// Only negative values are corrected, to 0; there is no upper limit, unlike the strength, which
// ends at 1.
void Nlevelconfig::setWindFrequency(float f) { windFrequency_ = f < 0.0f ? 0.0f : f; }

bool Nlevelconfig::loadAttribute(TiXmlElement* element) {
    // The base load comes first and runs even for a null element. The child elements read below
    // therefore override whatever it set in the same fields.
    l3Object::load(element);
    if (!element) return true;
    if (TiXmlElement* fog = element->FirstChildElement("fog")) {
        readFloat(fog, "near", fogStart_);
        readFloat(fog, "far", fogEnd_);
        // The parentheses in the format are literal. "(1,0,0)" is read, while "1,0,0" fails at its
        // first character and leaves the colour unchanged. Lights and sounds use the form without
        // parentheses.
        scanVec3(fog->Attribute("color"), "(%f,%f,%f)", fogColour_);
    }
    // Files store wind as they like it: the setters' limits do not apply.
    if (TiXmlElement* wind = element->FirstChildElement("wind")) {
        readFloat(wind, "strength", windStrength_);
        readFloat(wind, "frequency", windFrequency_);
        scanVec3(wind->Attribute("direction"), "(%f,%f,%f)", windDirection_);
    }
    if (TiXmlElement* frustum = element->FirstChildElement("viewfrustum")) {
        readFloat(frustum, "near", frustumNear_);
        readFloat(frustum, "far", frustumFar_);
    }
    for (TiXmlElement* light = element->FirstChildElement("light"); light;
         light = light->NextSiblingElement("light"))
        lights_.push_back(readLight(light));
    if (TiXmlElement* ambient = element->FirstChildElement("ambient"))
        scanVec3(ambient->Attribute("color"), "(%f,%f,%f)", ambient_);
    for (TiXmlElement* sound = element->FirstChildElement("soundsource"); sound;
         sound = sound->NextSiblingElement("soundsource"))
        soundSources_.push_back(readSoundSource(sound));
    return true;
}

// Children are inserted, not replaced, so an element that already holds lights or sound sources
// ends up with both sets. A null element skips them but still reaches the base save, whose result
// is returned.
bool Nlevelconfig::writeAttribute(TiXmlElement* element) {
    if (element) {
        for (const LevelLight& light : lights_) writeLight(element, light);
        for (const LevelSoundSource& source : soundSources_) writeSoundSource(element, source);
    }
    return l3Object::save(element);
}

void Nlevelconfig::cull(kernel::l3Object* view, RenderQueue* queue) {
    // A hidden level writes no environment into the queue and also leaves the black-background
    // flag as it is. A shown one goes straight on without testing its box, so its fog and lights
    // apply wherever the camera looks.
    if (show_ == 0) return;
    cullChildren(view, queue);
}

void Nlevelconfig::cullChildren(kernel::l3Object* view, RenderQueue* queue) {
    if (!queue) return;
    // The environment is written before the children are culled, so it is already in the queue
    // when they add to it.
    queue->fogStart = fogStart_;
    queue->fogEnd = fogEnd_;
    queue->fogColour = fogColour_;
    queue->ambient = ambient_;
    queue->windDirection = windDirection_;
    queue->windStrength = windStrength_;
    queue->windFrequency = windFrequency_;
    // Lights go in list order, and maxLightCount_ plays no part here.
    for (const LevelLight& light : lights_) queue->nextLight() = light.desc;
    if (!g_blackBackground) Group::cullChildren(view, queue);
    // Cleared whether or not the children were skipped, so one raise suppresses them for one cull
    // only. Coming after the children, it also drops a flag that one of them raised; only a node
    // culled earlier can black out this level. Fog, ambient, wind and lights are written in either
    // case.
    g_blackBackground = false;
}

// Reads nothing and ignores both arguments: the node gets a fixed box from -1 to 1 on each axis,
// marked as up to date.
bool Nlevelconfig::load(kernel::l3Object*, const char*) {
    bound_.centre = vec3(0.0f, 0.0f, 0.0f);
    bound_.halfExtent = vec3(1.0f, 1.0f, 1.0f);
    boundDirty_ = false;
    return true;
}

// Not the same state as a new node, which starts with fog 300 to 500 and a far plane of 200.
// Emptying the lights and sounds also matters before loading again, because loadAttribute appends
// to them.
void Nlevelconfig::resetLevel() {
    fogStart_ = 150.0f;
    fogEnd_ = 300.0f;
    fogColour_ = vec3(1.0f, 1.0f, 1.0f);
    frustumNear_ = 0.1f;
    frustumFar_ = 1000.0f;
    lights_.clear();
    ambient_ = vec3(1.0f, 1.0f, 1.0f);
    soundSources_.clear();
    musicList_.clear();
    windStrength_ = 0.2f;
    windFrequency_ = 0.2f;
    windDirection_ = vec3(1.0f, 0.0f, 0.0f);
}

Nlevelconfig* findLevelConfig(Node* node) {
    if (!node) return nullptr;
    // Tested before the group branch because a level configuration is a group itself: an outer one
    // wins over any nested below it.
    if (auto* level = dynamic_cast<Nlevelconfig*>(node)) return level;
    auto* group = dynamic_cast<Group*>(node);
    if (!group) return nullptr;
    for (const auto& child : group->getChildren())
        if (Nlevelconfig* found = findLevelConfig(child.get())) return found;
    return nullptr;
}

// Chains to the Ntransform interface and adds the level's own attributes, each with its setter,
// getter and default. The defaults repeat the member initialisers in the header, not the values of
// resetLevel, so a change to one belongs in the other too.
Nlevelconfig::Nlevelconfig_ScriptInterface::Nlevelconfig_ScriptInterface()
    : ClassScriptInterface(Ntransform::Ntransform_ScriptInterface::instance()) {
    using kernel::PersistentAttribAccessor;
    using L = Nlevelconfig;
    addAttribute(new PersistentAttribAccessor<L, float>("FogNear", &L::setFogNear, &L::getFogNear, 300.0f,
                                                        "Fog start distance..."));
    addAttribute(new PersistentAttribAccessor<L, float>("FogFar", &L::setFogFar, &L::getFogFar, 500.0f,
                                                        "Fog end distance..."));
    addAttribute(new PersistentAttribAccessor<L, const vec3&>("FogColor", &L::setFogColor, &L::getFogColor,
                                                              vec3(1, 1, 1), "Fog color"));
    // The editors have always shown the ambient colour under the fog's hint.
    addAttribute(new PersistentAttribAccessor<L, const vec3&>("AmbientColor", &L::setAmbientColor,
                                                              &L::getAmbientColor, vec3(1, 1, 1), "Fog color"));
    // Goes through the clamping setter, as the two wind scalars below do, so limits hold here that
    // loading the wind element bypasses.
    addAttribute(new PersistentAttribAccessor<L, int32_t>("MaxDirLightCount", &L::setMaxDirLightCount,
                                                          &L::getMaxDirLightCount, int32_t(1),
                                                          cp936("场景中方向光数目最大值")));
    // Eye and target are the same fields that getFixedViewEye and getFixedViewTarget return.
    addAttribute(new PersistentAttribAccessor<L, const vec3&>("CamerEye", &L::setCamerEye, &L::getCamerEye,
                                                              vec3(0, 0, 0), cp936("固定视角眼睛的位置")));
    addAttribute(new PersistentAttribAccessor<L, const vec3&>("CamerAt", &L::setCamerAt, &L::getCamerAt,
                                                              vec3(0, 0, 0), cp936("固定视角视点的位置")));
    addAttribute(new PersistentAttribAccessor<L, float>("VFNear", &L::setVFNear, &L::getVFNear, 0.1f));
    addAttribute(new PersistentAttribAccessor<L, float>("VFFar", &L::setVFFar, &L::getVFFar, 200.0f));
    addAttribute(new PersistentAttribAccessor<L, const std::vector<std::string>&>(
        "BGMusic", &L::setBGMusic, &L::getBGMusic, std::vector<std::string>(), ""));
    addAttribute(new PersistentAttribAccessor<L, float>("WindStrength", &L::setWindStrength, &L::getWindStrength,
                                                        0.2f, "Wind Strength"));
    addAttribute(new PersistentAttribAccessor<L, float>("WindFrequency", &L::setWindFrequency,
                                                        &L::getWindFrequency, 0.2f, "Wind Frequency"));
    addAttribute(new PersistentAttribAccessor<L, const vec3&>("WindDirection", &L::setWindDirection,
                                                              &L::getWindDirection, vec3(1, 0, 0),
                                                              "Wind Direction"));
}

Nlevelconfig::Nlevelconfig_ScriptInterface* Nlevelconfig::Nlevelconfig_ScriptInterface::instance() {
    // Built on the first call, which in turn requests the Ntransform interface; the private
    // constructor keeps this the single instance.
    static Nlevelconfig_ScriptInterface instance;
    return &instance;
}

namespace {

// These wrappers give luabind plain functions that take the node first. The colour getters return
// by value, so a script holds its own copy and must assign the property to change the node.
vec3 luaFogColor(const Nlevelconfig& n) { return n.getFogColor(); }
void luaSetFogColor(Nlevelconfig& n, const vec3& c) { n.setFogColor(c); }
float luaFogNear(const Nlevelconfig& n) { return n.getFogNear(); }
void luaSetFogNear(Nlevelconfig& n, float d) { n.setFogNear(d); }
float luaFogFar(const Nlevelconfig& n) { return n.getFogFar(); }
void luaSetFogFar(Nlevelconfig& n, float d) { n.setFogFar(d); }
vec3 luaAmbient(const Nlevelconfig& n) { return n.getAmbientColor(); }
void luaSetAmbient(Nlevelconfig& n, const vec3& c) { n.setAmbientColor(c); }

}  // namespace

void registerLevelConfigLua(lua_State* L) {
    static lua_State* registeredInto = nullptr;
    // Repeated calls for the same state do nothing. Only the latest state is remembered, so a
    // different one is registered in its turn.
    if (!L || L == registeredInto) return;
    registeredInto = L;
    // luabind needs the base class known first, so Ntransform has to be registered in this state
    // before this runs.
    luabind::module(L)[luabind::class_<Nlevelconfig, Ntransform>("VXNlevelconfig")
                           .property("FogColor", &luaFogColor, &luaSetFogColor)
                           .property("FogNear", &luaFogNear, &luaSetFogNear)
                           .property("FogFar", &luaFogFar, &luaSetFogFar)
                           .property("Ambient", &luaAmbient, &luaSetAmbient)];
}

}  // namespace vexel::engine
