/*
 * Turns script values into text and checks script array indices. Floats pass through appendFloat,
 * alone or as components of a vector or matrix, so a value reads the same in each place. The two
 * block templates differ in their walk: vectors go by position, matrices by row. checkedIndex
 * stands apart and throws ScriptRuntimeError.
 */
#include "script/ScriptTypes.h"

#include <cstdio>

namespace vexel::kernel {

size_t checkedIndex(int32_t index, size_t count, const char* who) {
    // With 3 elements, 2 passes while 3 and -1 throw; a count of 0 rejects every index.
    if (index < 0 || static_cast<size_t>(index) >= count)
        throw ScriptRuntimeError(std::string(who) + ": index " + std::to_string(index) + " outside the " +
                                 std::to_string(count) + " elements");
    return static_cast<size_t>(index);
}

namespace {

// "%f" of a float can be 47 characters long; the text is sized, never cut.
void appendFloat(std::string& text, float v) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof(buffer), "%f", static_cast<double>(v));
    // snprintf returns the length the text needs, so a result below 64 means nothing was cut.
    if (n >= 0 && static_cast<size_t>(n) < sizeof(buffer)) {
        text.append(buffer, static_cast<size_t>(n));
        return;
    }
    std::string wide(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(wide.data(), wide.size(), "%f", static_cast<double>(v));
    wide.resize(static_cast<size_t>(n));
    text += wide;
}

template <class M>
std::string matrixText(const M& m) {
    constexpr int n = M::kRows;
    std::string text = "(";
    for (int row = 0; row < n; ++row) {
        for (int column = 0; column < n; ++column) {
            if (row || column) text += ',';
            // Storage runs column by column, the text row by row: in a 3x3 matrix, row 0, column 1
            // is m[3].
            appendFloat(text, m.m[column * n + row]);
        }
    }
    return text + ")";
}

template <class V>
std::string vectorText(const V& v) {
    std::string text = "(";
    for (int i = 0; i < V::kSize; ++i) {
        if (i) text += ',';
        appendFloat(text, v.m[i]);
    }
    return text + ")";
}

}  // namespace

std::string scriptText(int32_t v) { return std::to_string(v); }

std::string scriptText(float v) {
    std::string text;
    appendFloat(text, v);
    return text;
}

std::string scriptText(const vec3& v) { return vectorText(v); }
std::string scriptText(const vec4& v) { return vectorText(v); }
std::string scriptText(const mat33& m) { return matrixText(m); }
std::string scriptText(const mat44& m) { return matrixText(m); }

std::string scriptText(const ObjectRef& object) {
    if (!object) return "Object NULL\n";
    // An object without a name prints NULL in its place.
    const std::string name = object->getObjectNameText();
    return "Object [classname:" + object->getClassNameText() + " objectname:" + (name.empty() ? "NULL" : name) + "]";
}

}  // namespace vexel::kernel
