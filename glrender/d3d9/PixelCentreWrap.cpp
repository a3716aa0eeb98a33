#include "glrender/d3d9/PixelCentreWrap.h"

#include <cctype>
// g++ 12 under the sanitizers warns that the std::function inside the
// regex compiler's automaton states "may be used uninitialized" when a
// state is moved: the move reads that member only for a matching state,
// and the states it warns about never are one, so the warning is the
// compiler's false positive inside the standard header. The pragma
// covers the header's own lines, where the warning lands (clang has no
// such warning and would warn about the unknown name).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <vector>

namespace vexel::glrender {

namespace {

bool isPositionSemantic(std::string semantic) {
    for (char& c : semantic) c = char(std::toupper(static_cast<unsigned char>(c)));
    return semantic == "POSITION" || semantic == "POSITION0" || semantic == "SV_POSITION";
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// One parameter: its words before the semantic, and the semantic.
struct Parameter {
    std::vector<std::string> words;
    std::string semantic;
};

bool parseParameters(const std::string& list, std::vector<Parameter>& out) {
    std::string text = trim(list);
    if (text.empty() || text == "void") return true;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string piece = trim(text.substr(start, end - start));
        Parameter p;
        const size_t colon = piece.find(':');
        if (colon != std::string::npos) {
            p.semantic = trim(piece.substr(colon + 1));
            piece = trim(piece.substr(0, colon));
        }
        // Defaults and arrays are not for entry parameters.
        if (piece.find_first_of("=[") != std::string::npos) return false;
        std::string word;
        for (char c : piece + " ") {
            if (std::isspace(static_cast<unsigned char>(c))) {
                if (!word.empty()) p.words.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        if (p.words.size() < 2) return false;
        out.push_back(p);
        start = end + 1;
    }
    return true;
}

}  // namespace

bool wrapVertexEntry(const std::string& source, const std::string& entry, std::string& wrapped,
                     std::string& wrappedEntry) {
    if (entry.empty()) return false;
    for (char c : entry)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    const std::regex definition("(\\w+)\\s+" + entry + "\\s*\\(([^)]*)\\)\\s*(:\\s*(\\w+))?\\s*\\{");
    std::smatch match;
    if (!std::regex_search(source, match, definition)) return false;
    const std::string returnType = match[1].str();
    const std::string returnSemantic = match[4].str();
    std::vector<Parameter> parameters;
    if (!parseParameters(match[2].str(), parameters)) return false;

    // Where the position is once the entry has run.
    std::string position;
    if (returnType != "void" && isPositionSemantic(returnSemantic)) {
        if (returnType != "float4") return false;
        position = "result";
    } else if (returnType != "void" && returnSemantic.empty()) {
        const std::regex structure("struct\\s+" + returnType + "\\s*\\{([^}]*)\\}");
        std::smatch body;
        if (!std::regex_search(source, body, structure)) return false;
        const std::regex member("float4\\s+(\\w+)\\s*:\\s*(\\w+)\\s*;");
        const std::string members = body[1].str();
        for (std::sregex_iterator it(members.begin(), members.end(), member), end; it != end; ++it) {
            if (isPositionSemantic((*it)[2].str())) {
                position = "result." + (*it)[1].str();
                break;
            }
        }
        if (position.empty()) return false;
    } else if (returnType == "void") {
        for (size_t i = 0; i < parameters.size(); ++i) {
            const Parameter& p = parameters[i];
            const bool out = p.words.front() == "out" || p.words.front() == "inout";
            if (out && isPositionSemantic(p.semantic) && p.words[p.words.size() - 2] == "float4") {
                position = p.words.back();
            }
        }
        if (position.empty()) return false;
    } else {
        return false;
    }

    wrappedEntry = entry + "_vxPixelCentre";
    std::string declared, passed;
    for (size_t i = 0; i < parameters.size(); ++i) {
        const Parameter& p = parameters[i];
        std::string words;
        for (const std::string& w : p.words) words += (words.empty() ? "" : " ") + w;
        declared += (i ? ", " : "") + words + (p.semantic.empty() ? "" : " : " + p.semantic);
        passed += (i ? ", " : "") + p.words.back();
    }
    std::string text = source;
    text += "\nfloat4 ";
    text += kPixelCentreConstant;
    text += ";\n";
    if (returnType == "void") {
        text += "void " + wrappedEntry + "(" + declared + ") {\n    " + entry + "(" + passed + ");\n";
    } else {
        text += returnType + " " + wrappedEntry + "(" + declared + ")" +
                (returnSemantic.empty() ? "" : " : " + returnSemantic) + " {\n    " + returnType + " result = " +
                entry + "(" + passed + ");\n";
    }
    text += "    " + position + ".xy = " + position + ".xy + " + kPixelCentreConstant + ".xy * " + position + ".w;\n";
    text += returnType == "void" ? "}\n" : "    return result;\n}\n";
    wrapped = text;
    return true;
}

}  // namespace vexel::glrender
