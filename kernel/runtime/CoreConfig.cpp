#include "kernel/runtime/CoreConfig.h"

#include "kernel/util/StreamBuffer.h"

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "kernel/runtime/Logger.h"
#include "kernel/runtime/WorkDir.h"
#include "kernel/runtime/XmlNesting.h"
#include "platform/HostFiles.h"

namespace vexel::kernel {

namespace {

// Parses the configuration text unless it nests deeper than any
// configuration does (the parser recurses per level).
bool parseBounded(TiXmlDocument& document, const std::string& text) {
    if (!xmlNestingWithin(text.data(), text.size())) {
        logError("[CoreConfig::CoreConfig] the text nests elements deeper than %d levels; refused.\r\n",
                 kMaxXmlNesting);
        return false;
    }
    document.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return true;
}

}  // namespace

CoreConfig::CoreConfig(const char* fileName, bool absolute) {
    if (!fileName) fileName = "coreconfig.xml";
    path_ = absolute ? std::string(fileName) : workDir() + "/" + fileName;
    // A file that cannot be read or parsed leaves the tables as they are.
    std::string text;
    TiXmlDocument document;
    bool loaded = platform::readWholeFile(path_, &text);
    if (loaded) {
        loaded = parseBounded(document, text);
        loaded = loaded && !document.Error() && loadDocument(document);
    }
    if (!loaded) logError("[CoreConfig::CoreConfig] %s error.\r\n", path_.c_str());
}

CoreConfig::CoreConfig(StreamBytes stream) {
    std::string text;
    if (stream.data && stream.size) text.assign(static_cast<const char*>(stream.data), stream.size);
    TiXmlDocument document;
    // The parse result is not looked at: a broken document has no root.
    if (!parseBounded(document, text) || !loadDocument(document)) logError("[CoreConfig::CoreConfig] load error.\r\n");
}

CoreConfig::CoreConfig(const StreamBuffer* stream)
    : CoreConfig(stream != nullptr ? StreamBytes{stream->data, stream->size} : StreamBytes{nullptr, 0}) {}

bool CoreConfig::loadDocument(TiXmlDocument& document) {
    strings_.clear();
    integers_.clear();
    floats_.clear();
    TiXmlElement* root = document.FirstChildElement("config");
    if (!root) return false;
    for (TiXmlElement* e = root->FirstChildElement("string"); e; e = e->NextSiblingElement("string")) {
        const char* name = e->Attribute("name");
        const char* value = name ? e->Attribute("value") : nullptr;
        if (!name || !value) return false;
        strings_[name] = value;
    }
    for (TiXmlElement* e = root->FirstChildElement("integer"); e; e = e->NextSiblingElement("integer")) {
        const char* name = e->Attribute("name");
        const char* value = name ? e->Attribute("value") : nullptr;
        if (!name || !value) return false;
        integers_[name] = static_cast<int32_t>(std::strtol(value, nullptr, 10));
    }
    for (TiXmlElement* e = root->FirstChildElement("float"); e; e = e->NextSiblingElement("float")) {
        const char* name = e->Attribute("name");
        const char* value = name ? e->Attribute("value") : nullptr;
        if (!name || !value) return false;
        floats_[name] = static_cast<float>(std::atof(value));
    }
    return true;
}

int32_t CoreConfig::getIntegerVar(const char* name) {
    if (!name) {
        logError("[CoreConfig::getIntegerVar] sVarName == NULL.\r\n");
        return 0;
    }
    auto it = integers_.find(name);
    if (it == integers_.end()) {
        logError("[CoreConfig::getIntegerVar] con not find %s from %s.\r\n", name, path_.c_str());
        return 0;
    }
    return it->second;
}

float CoreConfig::getFloatVar(const char* name) {
    if (!name) {
        logError("[CoreConfig::getFloatVar] sVarName == NULL.\r\n");
        return 0.0f;
    }
    auto it = floats_.find(name);
    if (it == floats_.end()) {
        logError("[CoreConfig::getFloatVar] con not find %s from %s.\r\n", name, path_.c_str());
        return 0.0f;
    }
    return it->second;
}

const char* CoreConfig::getStringVar(const char* name) {
    if (!name) {
        logError("[CoreConfig::getStringVar] sVarName == NULL.\r\n");
        return nullptr;
    }
    auto it = strings_.find(name);
    if (it == strings_.end()) {
        logInfo("[CoreConfig::getStringVar] con not find %s from %s.\r\n", name, path_.c_str());
        return nullptr;
    }
    return it->second.c_str();
}

bool CoreConfig::queryIntegerVar(const char* name, int32_t& out) const {
    if (!name) return false;
    auto it = integers_.find(name);
    if (it == integers_.end()) return false;
    out = it->second;
    return true;
}

bool CoreConfig::queryFloatVar(const char* name, float& out) const {
    if (!name) return false;
    auto it = floats_.find(name);
    if (it == floats_.end()) return false;
    out = it->second;
    return true;
}

bool CoreConfig::queryStringVar(const char* name, std::string& out) const {
    if (!name) return false;
    auto it = strings_.find(name);
    if (it == strings_.end()) return false;
    out = it->second;
    return true;
}

void CoreConfig::setIntegerVar(const char* name, int32_t value) {
    if (name) integers_[name] = value;
}

void CoreConfig::setFloatVar(const char* name, float value) {
    if (name) floats_[name] = value;
}

void CoreConfig::setStringVar(const char* name, const char* value) {
    if (name && value) strings_[name] = value;
}

bool CoreConfig::save(const char* filePath) {
    if (filePath) path_ = filePath;
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "gb2312", ""));
    auto* root = new TiXmlElement("config");
    document.LinkEndChild(root);
    for (const auto& [name, value] : strings_) {
        auto* e = new TiXmlElement("string");
        e->SetAttribute("name", name.c_str());
        e->SetAttribute("value", value.c_str());
        root->LinkEndChild(e);
    }
    for (const auto& [name, value] : integers_) {
        auto* e = new TiXmlElement("integer");
        e->SetAttribute("name", name.c_str());
        e->SetAttribute("value", value);
        root->LinkEndChild(e);
    }
    for (const auto& [name, value] : floats_) {
        // Nine significant digits read back to the same 32-bit float.
        char text[48];
        std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
        auto* e = new TiXmlElement("float");
        e->SetAttribute("name", name.c_str());
        e->SetAttribute("value", text);
        root->LinkEndChild(e);
    }
    // Printed first and written in one go, so that a failed open, a short
    // write or a failed close (a full disk) all count as failure.
    TiXmlPrinter printer;
    document.Accept(&printer);
    auto file = platform::HostFile::open(path_, platform::kFileWrite, platform::Disposition::CreateAlways);
    const bool written = file && file->write(printer.CStr(), printer.Size()) && file->flush();
    if (!written) logError("[CoreConfig::save] %s error.\r\n", path_.c_str());
    return written;
}

namespace {

// Per thread: only the thread that builds the store must keep its lines
// from starting the logger; any other thread may start it and then waits
// for the store like every other caller.
thread_local bool loadingHere = false;

struct LoadingFlag {
    LoadingFlag() { loadingHere = true; }
    ~LoadingFlag() { loadingHere = false; }
};

}  // namespace

bool isCoreConfigLoading() { return loadingHere; }

CoreConfig& l3Kernel_GetCoreConfig() {
    // The flag lives for the whole initialisation: a line logged by the
    // constructor must not start the logger, which would ask for this very
    // object while it is being built.
    static CoreConfig config = (LoadingFlag(), CoreConfig(nullptr, false));
    return config;
}

}  // namespace vexel::kernel
