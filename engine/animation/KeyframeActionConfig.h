#pragma once
// The action configuration of the key-frame node, "charkeyframe.xml":
//
//   <root>
//     <default> <action id="1" animation="walk" time="0" ktime="0"/> ... </default>
//     <char file="/data/a/b.pgs"> <action .../> ... </char>
//   </root>
//
// Two process-wide tables result: model path -> action table, and the
// default table. Later actions of one id replace earlier ones; a later
// "char" of the same file replaces the earlier table. Model paths match
// with "\" read as "/" and ASCII letters in either case (CP936 trail bytes
// are left as they are).
//
// The file is data: a file without "root" or a "char" without "file" is
// logged at error level and the tables read so far stay; the client goes
// on. Main thread only.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "engine/scene/models/Drawable.h"

namespace vexel::engine {

using ActionTable = std::map<int32_t, Action>;

struct KeyframeActionTables {
    std::map<std::string, ActionTable> byModel;  // keyed by keyframeModelKey
    ActionTable defaults;

    // The table of the model, or the default table when the model has none.
    const ActionTable& forModel(const std::string& file) const;
};

// The key a model path is filed under.
std::string keyframeModelKey(const std::string& path);

// Reads configuration text into the tables (merging with what they hold).
// False, with a log line, when the text has no "root" element; a "char"
// without "file" and an action without a usable "id" are logged and
// skipped. `source` names the file in log lines.
bool parseKeyframeActionConfig(const char* text, size_t size, const char* source, KeyframeActionTables& tables);

// The process-wide tables.
KeyframeActionTables& keyframeActionTables();

// "/data/config/charkeyframe.xml".
extern const char* const kKeyframeActionConfigPath;

}  // namespace vexel::engine
