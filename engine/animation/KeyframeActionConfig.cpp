/*
 * Turns the key-frame action XML into lookup tables. parseKeyframeActionConfig parses the text,
 * sends the "default" block straight into the shared defaults and builds one table per "char",
 * filed under the key made by keyframeModelKey. forModel makes the same key from the path it is
 * given, so both sides must go through that function or lookups miss.
 */
#include "engine/animation/KeyframeActionConfig.h"

#include <tinyxml.h>

#include "engine/scene/files/SceneIO.h"
#include "kernel/runtime/Log.h"
#include "platform/Text.h"

namespace vexel::engine {

const char* const kKeyframeActionConfigPath = "/data/config/charkeyframe.xml";

// Folds spelling differences so that one model has one key: "\Data\A.PGS" and "/data/a.pgs" both
// give "/data/a.pgs". A lead byte that ends the string has no partner and takes the single-byte
// branch.
std::string keyframeModelKey(const std::string& path) {
    std::string key;
    key.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const char c = path[i];
        // A CP936 trail byte may look like an ASCII letter: copy the pair.
        if (platform::isCp936LeadByte(static_cast<uint8_t>(c)) && i + 1 < path.size()) {
            key += c;
            key += path[++i];
            continue;
        }
        key += c == '\\' ? '/' : platform::toLowerAscii(c);
    }
    return key;
}

const ActionTable& KeyframeActionTables::forModel(const std::string& file) const {
    auto it = byModel.find(keyframeModelKey(file));
    return it != byModel.end() ? it->second : defaults;
}

namespace {

void readActions(const TiXmlElement* parent, const char* source, ActionTable& table) {
    for (const TiXmlElement* e = parent->FirstChildElement("action"); e; e = e->NextSiblingElement("action")) {
        Action action;
        if (!action.load(e, nullptr)) {
            kernel::logError("[Nkeyframe::loadActionConfig]load action failed（%s）.\n", source);
            continue;
        }
        table[action.id] = action;
    }
}

}  // namespace

bool parseKeyframeActionConfig(const char* text, size_t size, const char* source, KeyframeActionTables& tables) {
    if (source == nullptr) source = "";
    TiXmlDocument document;
    // The copy gives the parser terminated text, since the caller passes a pointer and a size. A
    // null text becomes an empty string whatever size says.
    const std::string owned(text != nullptr ? text : "", text != nullptr ? size : 0);
    if (!SceneIO::parseDocument(document, owned.c_str(), owned.size(), "Nkeyframe::loadActionConfig")) return false;
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) {
        kernel::logError("[Nkeyframe::loadActionConfig]: The config file is invalid (no <root> element).\r\n");
        return false;
    }
    if (const TiXmlElement* defaults = root->FirstChildElement("default")) readActions(defaults, source, tables.defaults);
    for (const TiXmlElement* c = root->FirstChildElement("char"); c; c = c->NextSiblingElement("char")) {
        const char* file = c->Attribute("file");
        if (file == nullptr) {
            kernel::logError("[Nkeyframe::loadActionConfig]: The config file is invalid about a <char xxx>.\r\n");
            continue;
        }
        // Filled apart and then moved in, so a repeated file replaces its old table whole, while
        // the defaults merge id by id.
        ActionTable table;
        readActions(c, source, table);
        tables.byModel[keyframeModelKey(file)] = std::move(table);
    }
    return true;
}

KeyframeActionTables& keyframeActionTables() {
    static KeyframeActionTables tables;
    return tables;
}

}  // namespace vexel::engine
