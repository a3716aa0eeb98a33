/*
 * Loads camera tracks from XML and keeps each as a key-frame curve. Both resource types run the
 * base read, take the stream's buffer and hand it to their own readText, which also works on text
 * already in memory. CameraPath walks the children of its root, has the kernel create a Path for
 * each track it recognises, and passes that track's first element to Path::parseKeys. A standalone
 * track file and a track nested in a camera path therefore go through the same key parser. Readers
 * return false at the first error, and nothing stored before it is rolled back.
 */
#include "engine/scene/cameras/CameraPath.h"

#include <tinyxml.h>

#include <cstdlib>
#include <string>
#include <strings.h>

#include "kernel/runtime/Logger.h"
#include "kernel/runtime/XmlText.h"
#include "kernel/server/KernelApi.h"
#include "vfs/FileStream.h"

namespace vexel::engine {

namespace {

bool named(const TiXmlElement* element, const char* name) {
    return element->Value() && strcasecmp(element->Value(), name) == 0;
}

// An attribute found without regard to the case of its name.
const char* attribute(const TiXmlElement* element, const char* name) {
    // TinyXML's own attribute lookup is case-sensitive, so the list is walked by hand; the first
    // match wins.
    for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next())
        if (strcasecmp(a->Name(), name) == 0) return a->Value();
    return nullptr;
}

bool parseText(TiXmlDocument& document, const char* text, size_t size) {
    // Null text becomes an empty string of size 0 whatever size says, so the parser is not handed
    // a null pointer.
    kernel::parseXmlText(document, text ? text : "", text ? size : 0);
    return !document.Error();
}

}  // namespace

// ---------------------------------------------------------------- Path

int32_t Path::keyTime(int index) const {
    const auto& keys = curve_.keys();
    // An index out of range gives 0, which is also a valid key time, so callers should test
    // against keyCount() first.
    if (index < 0 || static_cast<size_t>(index) >= keys.size()) return 0;
    return keys[static_cast<size_t>(index)].time;
}

// Rebuilds the curve with the same modes and every key moved: keys at 0 and 500 shifted by 200 end
// up at 200 and 700. A negative value moves them earlier. Inserting into a second curve avoids
// changing the key list while the loop walks it.
void Path::shiftKeys(int32_t milliseconds) {
    math::DynamicValue<vec3> shifted(curve_._nInterpType, curve_._nRepeatMode);
    for (const auto& key : curve_.keys()) shifted.InsertKey(key.time + milliseconds, key.value);
    curve_ = shifted;
}

bool Path::read() {
    if (!l3Resource::read()) return false;
    kernel::FileStream* stream = getStream();
    if (!stream) {
        kernel::logError("[Path::read]: Invalid params.\r\n");
        return false;
    }
    return readText(static_cast<const char*>(stream->GetBuffer()), stream->GetSize());
}

bool Path::readText(const char* text, size_t size) {
    // parseKeys only inserts, so the old keys must go first or a second read would add to them.
    curve_.ClearKey();
    TiXmlDocument document;
    parseText(document, text, size);
    // A track document has no wrapping root: its "type" and "key" elements are siblings at the top
    // level, and the first of them starts the walk.
    TiXmlElement* first = document.FirstChildElement();
    if (!first) return false;
    return parseKeys(first);
}

bool Path::parseKeys(TiXmlElement* first) {
    for (TiXmlElement* e = first; e; e = e->NextSiblingElement()) {
        if (named(e, "type")) {
            const char* interp = attribute(e, "interp");
            if (!interp) {
                kernel::logError("[Path::read]: This path file is invalid.\r\n");
                return false;
            }
            // An unknown "interp" value is no error and leaves the curve's current mode; only a
            // missing attribute fails the read.
            if (strcasecmp(interp, "linear") == 0) curve_._nInterpType = math::DynamicModes::LINEAR;
            else if (strcasecmp(interp, "step") == 0) curve_._nInterpType = math::DynamicModes::STEP;
            else if (strcasecmp(interp, "spline") == 0) curve_._nInterpType = math::DynamicModes::SPLINE;
            if (const char* repeat = attribute(e, "repeat")) {
                if (strcasecmp(repeat, "loop") == 0) curve_._nRepeatMode = math::DynamicModes::LOOPED;
                else if (strcasecmp(repeat, "clamp") == 0) curve_._nRepeatMode = math::DynamicModes::CLAMPED;
                else if (strcasecmp(repeat, "identity") == 0) curve_._nRepeatMode = math::DynamicModes::IDENTITY;
            }
        } else if (named(e, "key")) {
            const char* time = attribute(e, "time");
            const char* x = attribute(e, "x");
            const char* y = attribute(e, "y");
            const char* z = attribute(e, "z");
            // Only presence is checked. The conversions below read as far as the text is numeric,
            // so a time of "12.7" gives 12 and "abc" gives 0.
            if (!time || !x || !y || !z) {
                kernel::logError("[Path::read]: This path file is invalid.\r\n");
                return false;
            }
            curve_.InsertKey(static_cast<int32_t>(std::strtol(time, nullptr, 10)),
                             vec3(std::strtof(x, nullptr), std::strtof(y, nullptr), std::strtof(z, nullptr)));
        }
    }
    return true;
}

// ---------------------------------------------------------------- CameraPath

bool CameraPath::loadFromSource() {
    if (!l3Resource::read()) return false;
    kernel::FileStream* stream = getStream();
    // Unlike Path::read, a null buffer is refused here with a log entry instead of being passed on
    // as empty text.
    if (!stream || !stream->GetBuffer()) {
        kernel::logError("[Path::loadFromSource]: This camerapath is invalid. no root item.\r\n");
        return false;
    }
    return readText(static_cast<const char*>(stream->GetBuffer()), stream->GetSize());
}

bool CameraPath::readText(const char* text, size_t size) {
    TiXmlDocument document;
    parseText(document, text, size);
    TiXmlElement* root = document.FirstChildElement();
    if (!root || !named(root, "path")) {
        kernel::logError("[Path::loadFromSource]: This camerapath is invalid. no root item.\r\n");
        return false;
    }
    return parseDocument(root);
}

bool CameraPath::parseDocument(TiXmlElement* root) {
    // Without the attribute the flag keeps its present value; text that does not start with a
    // number counts as 0, hence false.
    if (const char* flag = attribute(root, "ignoreparentrotation"))
        ignoreParentRotation = std::strtol(flag, nullptr, 10) != 0;
    for (TiXmlElement* child = root->FirstChildElement(); child; child = child->NextSiblingElement()) {
        utils::AutoRef<Path>* track = nullptr;
        if (named(child, "eye")) track = &eye;
        else if (named(child, "at")) track = &at;
        else if (named(child, "up")) track = &up;
        if (!track) continue;
        TiXmlElement* first = child->FirstChildElement();
        if (!first) {
            // An empty "at" or "up" is skipped and its track stays as it was, while an "eye"
            // element without children fails the whole read.
            if (track != &eye) continue;
            kernel::logError("[Path::read]: This camerapath is invalid.There is no key in eye.\r\n");
            return false;
        }
        // The Path is created on first need and reused after that, so two "eye" elements put their
        // keys into one curve. The cast yields null when the kernel returns no object or one of
        // another class.
        if (track->isNull()) {
            track->reset(dynamic_cast<Path*>(kernel::l3Kernel_CreateObject("Path")));
            if (track->isNull()) {
                kernel::logError("[Path::loadFromSource] create Path failed.\r\n");
                return false;
            }
        }
        if (!(*track)->parseKeys(first)) return false;
    }
    return true;
}

bool CameraPath::copyFrom(const CameraPath* other) {
    if (!other) return false;
    const utils::AutoRef<Path>* sources[3] = {&other->eye, &other->at, &other->up};
    utils::AutoRef<Path>* targets[3] = {&eye, &at, &up};
    for (int i = 0; i < 3; ++i) {
        // Each target gets a Path of its own and a copy of the curve, so later edits on one camera
        // path do not reach the other. Where the source has no track, the target ends up with a
        // Path without copied keys rather than null.
        targets[i]->reset(dynamic_cast<Path*>(kernel::l3Kernel_CreateObject("Path")));
        if (!targets[i]->isNull() && !sources[i]->isNull()) (*targets[i])->copyFrom(**sources[i]);
    }
    ignoreParentRotation = other->ignoreParentRotation;
    return true;
}

}  // namespace vexel::engine
