#include "glrender/d3d9/PixelCentreWrap.h"

#include <cctype>
#include <cstddef>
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

// The scans below read the program text once, whatever it holds: a
// program file may carry any text, and a pattern engine's backtracking
// would recurse once per character of a long word or parameter list.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t skipBlanks(const std::string& text, size_t at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}
size_t skipWord(const std::string& text, size_t at) {
    while (at < text.size() && isWordChar(text[at])) ++at;
    return at;
}

// What follows an entry's closing parenthesis: blanks, then ": SEMANTIC"
// or nothing, then the body's brace.
bool readAfterParameters(const std::string& text, size_t at, std::string& semantic) {
    at = skipBlanks(text, at);
    if (at < text.size() && text[at] == ':') {
        const size_t word = skipBlanks(text, at + 1);
        const size_t wordEnd = skipWord(text, word);
        if (wordEnd == word) return false;
        semantic = text.substr(word, wordEnd - word);
        at = skipBlanks(text, wordEnd);
    }
    return at < text.size() && text[at] == '{';
}

// The entry's definition: the first place where a word, blanks, the entry
// as a whole word, blanks, "(", parameters without ")", ")", an optional
// ": SEMANTIC" and "{" follow each other. A prototype, a call or a longer
// name holding the entry's is no definition.
struct Definition {
    std::string returnType, parameters, semantic;
};

bool findDefinition(const std::string& text, const std::string& entry, Definition& out) {
    size_t previousStart = std::string::npos, previousEnd = 0;
    size_t close = 0;                    // the first ")" at or after `close`'s last search
    size_t triedClose = std::string::npos;  // the ")" whose tail was read last, and its answer
    bool triedOk = false;
    std::string triedSemantic;
    size_t at = 0;
    while (at < text.size()) {
        if (!isWordChar(text[at])) {
            ++at;
            continue;
        }
        const size_t start = at, end = skipWord(text, at);
        at = end;
        const bool afterWord = previousStart != std::string::npos && start > previousEnd &&
                               skipBlanks(text, previousEnd) == start;
        const size_t wordStart = previousStart, wordEnd = previousEnd;
        previousStart = start, previousEnd = end;
        if (!afterWord || end - start != entry.size() || text.compare(start, end - start, entry) != 0) continue;
        const size_t open = skipBlanks(text, end);
        if (open >= text.size() || text[open] != '(') continue;
        if (close <= open) close = text.find(')', open + 1);
        if (close == std::string::npos) return false;  // no later entry can close either
        if (close != triedClose) {
            triedClose = close;
            triedSemantic.clear();
            triedOk = readAfterParameters(text, close + 1, triedSemantic);
        }
        if (!triedOk) continue;
        out.returnType = text.substr(wordStart, wordEnd - wordStart);
        out.parameters = text.substr(open + 1, close - open - 1);
        out.semantic = triedSemantic;
        return true;
    }
    return false;
}

// The body of the first "struct NAME {...}" (the body ends at its first
// "}"), as text.
bool findStructBody(const std::string& text, const std::string& name, std::string& body) {
    static const std::string kStruct = "struct";
    for (size_t at = text.find(kStruct); at != std::string::npos; at = text.find(kStruct, at + 1)) {
        const size_t word = skipBlanks(text, at + kStruct.size());
        if (word == at + kStruct.size()) continue;
        const size_t wordEnd = skipWord(text, word);
        if (wordEnd - word != name.size() || text.compare(word, wordEnd - word, name) != 0) continue;
        const size_t open = skipBlanks(text, wordEnd);
        if (open >= text.size() || text[open] != '{') continue;
        const size_t close = text.find('}', open + 1);
        if (close == std::string::npos) return false;  // nor does any later one end
        body = text.substr(open + 1, close - open - 1);
        return true;
    }
    return false;
}

// The first "float4 NAME : SEMANTIC;" member of a structure body whose
// semantic is the position: its name.
bool findPositionMember(const std::string& body, std::string& member) {
    static const std::string kFloat4 = "float4";
    for (size_t at = body.find(kFloat4); at != std::string::npos; at = body.find(kFloat4, at + 1)) {
        const size_t name = skipBlanks(body, at + kFloat4.size());
        if (name == at + kFloat4.size()) continue;
        const size_t nameEnd = skipWord(body, name);
        if (nameEnd == name) continue;
        size_t next = skipBlanks(body, nameEnd);
        if (next >= body.size() || body[next] != ':') continue;
        const size_t semantic = skipBlanks(body, next + 1);
        const size_t semanticEnd = skipWord(body, semantic);
        if (semanticEnd == semantic) continue;
        next = skipBlanks(body, semanticEnd);
        if (next >= body.size() || body[next] != ';') continue;
        if (isPositionSemantic(body.substr(semantic, semanticEnd - semantic))) {
            member = body.substr(name, nameEnd - name);
            return true;
        }
    }
    return false;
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
        if (!isWordChar(c)) return false;
    Definition definition;
    if (!findDefinition(source, entry, definition)) return false;
    const std::string& returnType = definition.returnType;
    const std::string& returnSemantic = definition.semantic;
    std::vector<Parameter> parameters;
    if (!parseParameters(definition.parameters, parameters)) return false;

    // Where the position is once the entry has run.
    std::string position;
    if (returnType != "void" && isPositionSemantic(returnSemantic)) {
        if (returnType != "float4") return false;
        position = "result";
    } else if (returnType != "void" && returnSemantic.empty()) {
        std::string body, member;
        if (!findStructBody(source, returnType, body) || !findPositionMember(body, member)) return false;
        position = "result." + member;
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
