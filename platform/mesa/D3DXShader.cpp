// Shader programs of the layer. HLSL goes through glslang's HLSL front end
// (Direct3D 9 compatible: sampler2D, tex2D) to SPIR-V and through
// SPIRV-Cross to GLSL 1.20; the constants become one flattened vec4 array
// (the float register file) and the constant table comes from reflection.
// Shader assembly is assembled to Direct3D bytecode, which device shader
// creation translates to GLSL. Varyings use GL's built-in texture
// coordinate and colour slots, so either kind pairs with the other and with
// fixed-function stages.
// HLSL compiles, assembly and bytecode translation run in one contained
// worker process (Process.h): glslang, SPIRV-Cross and mojoshader never see
// input from outside in this process, so a fault of theirs (a crash, an
// endless loop, memory exhausted) is that program's error, never the
// client's end.
// The installed libraries carry the HLSL front end.
#define ENABLE_HLSL 1
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <mojoshader/mojoshader.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"
#include "platform/mesa/D3D9Internal.h"
#include "platform/mesa/ShaderLimits.h"

namespace platform {

namespace {

constexpr uint32_t kBlobMagic = 0x4C475746;  // "FWGL"
constexpr uint32_t kUserSemantic = 5635;     // SPIR-V UserSemantic decoration

// The compiler's parser recurses once per bracket; deeper input would
// exhaust the stack long before it meant anything as a program.
constexpr int kMaxGroupingDepth = 256;

// True when no run of open brackets ((, [, {) goes deeper than limit.
bool groupingWithin(const char* text, size_t size, int limit) {
    int depth = 0;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            if (++depth > limit) return false;
        } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return true;
}

// The source's tokens outside comments and preprocessor lines: names,
// numbers and single punctuation characters.
std::vector<std::string> sourceTokens(const char* text, size_t size) {
    std::vector<std::string> tokens;
    bool lineStart = true;
    for (size_t i = 0; i < size;) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
            ++i;
        } else if (std::isspace(uint8_t(c))) {
            ++i;
        } else if (c == '/' && i + 1 < size && text[i + 1] == '/') {
            while (i < size && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < size && text[i + 1] == '*') {
            i += 2;
            while (i + 1 < size && !(text[i] == '*' && text[i + 1] == '/')) ++i;
            i = std::min(size, i + 2);
        } else if (c == '#' && lineStart) {
            while (i < size && text[i] != '\n') i += text[i] == '\\' && i + 1 < size ? 2 : 1;
        } else if (std::isalnum(uint8_t(c)) || c == '_') {
            const size_t start = i;
            while (i < size && (std::isalnum(uint8_t(text[i])) || text[i] == '_' || text[i] == '.')) ++i;
            tokens.emplace_back(text + start, i - start);
            lineStart = false;
        } else {
            tokens.emplace_back(1, c);
            lineStart = false;
            ++i;
        }
    }
    return tokens;
}

bool isName(const std::string& token) { return !token.empty() && (std::isalpha(uint8_t(token[0])) || token[0] == '_'); }

// The name a declarator declares: the last name before its array size,
// semantic, initialiser or parameter list (template arguments skipped).
// `function` is set when a parameter list follows the name.
std::string declaredName(const std::vector<std::string>& words, size_t begin, size_t end, bool* function) {
    std::string name;
    int angles = 0;
    for (size_t i = begin; i < end; ++i) {
        const std::string& w = words[i];
        if (w == "<") {
            ++angles;
        } else if (w == ">") {
            if (angles > 0) --angles;
        } else if (angles == 0 && (w == "[" || w == ":" || w == "=" || w == "(")) {
            if (function) *function = w == "(";
            return name;
        } else if (angles == 0 && isName(w)) {
            name = w;
        }
    }
    return name;
}

// The first variable of the program's global scope (or of a constant buffer)
// that is declared a second time; empty when none is. The HLSL front end
// dereferences a null pointer when a global comes again with another type,
// and a redefinition is an error of the language anyway.
std::string redeclaredGlobal(const char* text, size_t size) {
    static const std::string kStructVariables = "}";
    const std::vector<std::string> tokens = sourceTokens(text, size);
    std::set<std::string> seen;
    struct Scope {
        bool globals;  // a constant buffer: its statements declare globals
        bool type;     // a struct: variables of it may follow the '}'
    };
    std::vector<Scope> scopes;
    std::vector<std::string> statement;
    int nesting = 0;          // (, [ and an initialiser's { within the statement
    bool initialiser = false;  // the statement has passed an '=' at its top
    auto atGlobalScope = [&] { return scopes.empty() || scopes.back().globals; };
    // The statement's declarators, split at its top-level commas.
    auto declare = [&]() -> std::string {
        std::vector<std::string> words = std::move(statement);
        statement.clear();
        // Variables of a struct just closed have no type words.
        if (!words.empty() && words[0] == kStructVariables) words.erase(words.begin());
        if (words.empty() || words[0] == "typedef" || words[0] == "struct" || words[0] == "cbuffer" ||
            words[0] == "tbuffer")
            return {};
        // The front end takes a name for another declarator wherever it
        // follows a name, a number, ']' or ')' outside parentheses, braces
        // and angle brackets, with no comma needed, even inside an array
        // size left open ("float4 a[4 a[2];", "float3 a float4 main()"):
        // such a name that is a known global, or comes twice, is declared
        // again before the front end finds the error.
        {
            int parens = 0, braces = 0, angles = 0;
            std::set<std::string> declarators;
            for (size_t i = 0; i < words.size(); ++i) {
                const std::string& w = words[i];
                if (w == "(") ++parens;
                if (w == ")" && parens > 0) --parens;
                if (w == "{") ++braces;
                if (w == "}" && braces > 0) --braces;
                if (w == "<") ++angles;
                if (w == ">" && angles > 0) --angles;
                if (i == 0 || parens > 0 || braces > 0 || angles > 0 || !isName(w)) continue;
                const std::string& before = words[i - 1];
                if (!isName(before) && !std::isdigit(uint8_t(before[0])) && before != "]" && before != ")") continue;
                if (seen.count(w) || !declarators.insert(w).second) return w;
            }
        }
        size_t begin = 0;
        int depth = 0;
        bool first = true;
        for (size_t i = 0; i <= words.size(); ++i) {
            if (i < words.size()) {
                const std::string& w = words[i];
                if (w == "(" || w == "[" || w == "{") ++depth;
                if ((w == ")" || w == "]" || w == "}") && depth > 0) --depth;
                if (!(w == "," && depth == 0)) continue;
            }
            bool function = false;
            const std::string name = declaredName(words, begin, i, &function);
            if (first && function) return {};  // a function's declaration
            if (!name.empty() && !seen.insert(name).second) return name;
            first = false;
            begin = i + 1;
        }
        return {};
    };
    for (const std::string& t : tokens) {
        if (t == "{" && !(initialiser && atGlobalScope())) {
            const std::string kind = statement.empty() ? std::string() : statement[0];
            // What comes before a body is a function's head, a struct's or a
            // buffer's name, or a declaration the body cut short ("float3
            // a[k" and then a function): the front end declares the names of
            // such a broken one all the same, so they count.
            if (atGlobalScope()) {
                std::vector<std::string> head = statement;
                if (const std::string again = declare(); !again.empty()) return again;
                statement = std::move(head);
            }
            scopes.push_back({kind == "cbuffer" || kind == "tbuffer", kind == "struct"});
            statement.clear();
            nesting = 0;
            initialiser = false;
            continue;
        }
        if (t == "}" && nesting == 0) {
            if (scopes.empty()) continue;
            const Scope closed = scopes.back();
            scopes.pop_back();
            statement.clear();
            // After a struct's body its variables may follow: "} v;".
            if (closed.type && atGlobalScope()) statement.push_back(kStructVariables);
            initialiser = false;
            continue;
        }
        if (!atGlobalScope()) continue;
        if (t == ";" && nesting == 0) {
            if (const std::string again = declare(); !again.empty()) return again;
            initialiser = false;
            continue;
        }
        if (t == "(" || t == "[" || (t == "{" && initialiser)) ++nesting;
        if ((t == ")" || t == "]" || t == "}") && nesting > 0) --nesting;
        if (t == "=" && nesting == 0) initialiser = true;
        statement.push_back(t);
    }
    // A declaration the text's end cut short is declared all the same.
    if (atGlobalScope()) return declare();
    return {};
}

HRESULT fail(ID3DXBuffer** errors, const std::string& text) {
    if (errors) *errors = makeBuffer(text.c_str(), text.size() + 1);
    return E_FAIL;
}

// "TEXCOORD3" -> ("TEXCOORD", 3); upper-cased.
std::pair<std::string, uint32_t> splitSemantic(const char* semantic) {
    std::string s;
    for (const char* p = semantic; p && *p; ++p) s += char(std::toupper(uint8_t(*p)));
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(uint8_t(s[digits - 1]))) --digits;
    const uint32_t index = digits < s.size() ? uint32_t(std::stoul(s.substr(digits))) : 0;
    return {s.substr(0, digits), index};
}

uint32_t usageOf(const std::string& name) {
    if (name == "POSITION" || name == "SV_POSITION") return D3DDECLUSAGE_POSITION;
    if (name == "BLENDWEIGHT") return D3DDECLUSAGE_BLENDWEIGHT;
    if (name == "BLENDINDICES") return D3DDECLUSAGE_BLENDINDICES;
    if (name == "NORMAL") return D3DDECLUSAGE_NORMAL;
    if (name == "PSIZE") return D3DDECLUSAGE_PSIZE;
    if (name == "TEXCOORD") return D3DDECLUSAGE_TEXCOORD;
    if (name == "COLOR") return D3DDECLUSAGE_COLOR;
    return 0xFF;
}

// The built-in slot of a varying, or "" when it has none.
std::string builtinVarying(const std::string& semantic, uint32_t index, bool pixelInput) {
    if (semantic == "TEXCOORD" && index < 8) return "gl_TexCoord[" + std::to_string(index) + "]";
    if (semantic == "COLOR" && index == 0) return pixelInput ? "gl_Color" : "gl_FrontColor";
    if (semantic == "COLOR" && index == 1) return pixelInput ? "gl_SecondaryColor" : "gl_FrontSecondaryColor";
    return "";
}

std::string swizzleFor(uint32_t components) {
    switch (components) {
        case 1: return ".x";
        case 2: return ".xy";
        case 3: return ".xyz";
        default: return "";
    }
}

bool identifierChar(char c) { return std::isalnum(uint8_t(c)) || c == '_'; }

// Replaces a declared varying by its built-in slot: its declaration line
// goes, and every use of the name as a whole identifier is rewritten.
void replaceVarying(std::string& glsl, const std::string& name, const std::string& builtin, uint32_t components) {
    std::string out;
    std::istringstream lines(glsl);
    std::string line;
    const std::string ending = " " + name + ";";
    while (std::getline(lines, line)) {
        const bool declaration = (line.rfind("varying ", 0) == 0 || line.rfind("in ", 0) == 0 ||
                                  line.rfind("out ", 0) == 0) &&
                                 line.size() >= ending.size() &&
                                 line.compare(line.size() - ending.size(), ending.size(), ending) == 0;
        if (!declaration) out += line + "\n";
    }
    const std::string replacement = builtin + swizzleFor(components);
    std::string result;
    for (size_t i = 0; i < out.size();) {
        if (out.compare(i, name.size(), name) == 0 && (i == 0 || !identifierChar(out[i - 1])) &&
            (i + name.size() >= out.size() || !identifierChar(out[i + name.size()]))) {
            result += replacement;
            i += name.size();
        } else {
            result += out[i++];
        }
    }
    glsl = result;
}

class ConstantTable final : public ID3DXConstantTable {
public:
    // Register layout of a constant: each array element starts a register
    // and spans `perElement` of them; a scalar or vector fills one register
    // from `component`; a matrix puts a row in each register, or a column
    // when `columnRegisters` (column_major, the default).
    struct Entry {
        std::string name;
        uint32_t set, index, count, component, rows, columns, elements, bytes;
        uint32_t perElement = 1;
        bool columnRegisters = false;
    };
    ConstantTable(bool pixel, std::vector<Entry> entries) : pixel(pixel), entries(std::move(entries)) {}

    HRESULT GetDesc(D3DXCONSTANTTABLE_DESC* desc) override {
        if (!desc) return D3DERR_INVALIDCALL;
        *desc = {"Ferrowyn HLSL", pixel ? 0xFFFF0200u : 0xFFFE0200u, uint32_t(entries.size())};
        return D3D_OK;
    }
    HRESULT GetConstantDesc(D3DXHANDLE handle, D3DXCONSTANT_DESC* desc, uint32_t* count) override {
        const Entry* e = find(handle);
        if (!e) return D3DERR_INVALIDCALL;
        if (desc) *desc = {e->name.c_str(), e->set, e->index, e->count, e->rows, e->columns, e->elements, e->bytes};
        if (count) *count = 1;
        return D3D_OK;
    }
    D3DXHANDLE GetConstantByName(D3DXHANDLE, const char* name) override {
        const Entry* e = find(name);
        return e ? e->name.c_str() : nullptr;
    }
    HRESULT SetFloat(IDirect3DDevice9* device, D3DXHANDLE handle, float value) override {
        return SetFloatArray(device, handle, &value, 1);
    }
    HRESULT SetFloatArray(IDirect3DDevice9* device, D3DXHANDLE handle, const float* values, uint32_t count) override {
        const Entry* e = find(handle);
        if (!device || !e || !values || e->set != D3DXRS_FLOAT4) return D3DERR_INVALIDCALL;
        // Values run element by element, each element's rows in turn (as
        // SetMatrix takes a matrix), never past the constant: a `float`
        // array puts one value in the .x of each register, a float2 array
        // two, and so on.
        const uint32_t perValue = e->rows * e->columns;
        count = std::min(count, perValue * e->elements);
        uint32_t last = e->index;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t element = i / perValue, row = i % perValue / e->columns, column = i % e->columns;
            const uint32_t reg = e->index + element * e->perElement + (e->columnRegisters ? column : row);
            shadow[reg][e->component + (e->columnRegisters ? row : column)] = values[i];
            last = std::max(last, reg);
        }
        return count ? writeRegisters(device, e->index, last - e->index + 1) : D3D_OK;
    }
    HRESULT SetInt(IDirect3DDevice9* device, D3DXHANDLE handle, int32_t value) override {
        return SetIntArray(device, handle, &value, 1);
    }
    HRESULT SetIntArray(IDirect3DDevice9* device, D3DXHANDLE handle, const int32_t* values, uint32_t count) override {
        if (!values) return D3DERR_INVALIDCALL;
        std::vector<float> floats(values, values + count);
        return SetFloatArray(device, handle, floats.data(), count);
    }
    HRESULT SetMatrix(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DMATRIX* matrix) override {
        return SetMatrixArray(device, handle, matrix, 1);
    }
    HRESULT SetMatrixArray(IDirect3DDevice9* device, D3DXHANDLE handle, const D3DMATRIX* matrices,
                           uint32_t count) override {
        const Entry* e = find(handle);
        if (!device || !e || !matrices || e->set != D3DXRS_FLOAT4) return D3DERR_INVALIDCALL;
        if (e->rows <= 1) {
            // Not a matrix (a float4 array): four registers a matrix, each
            // holding a column.
            count = std::min(count, e->count / 4);
            for (uint32_t m = 0; m < count; ++m)
                for (uint32_t c = 0; c < 4; ++c)
                    for (uint32_t r = 0; r < 4; ++r) shadow[e->index + m * 4 + c][r] = matrices[m].m[r][c];
            return writeRegisters(device, e->index, count * 4);
        }
        // The constant's own shape: its rows by columns corner of each
        // matrix, a column a register (column_major, so a float4x3 takes
        // three registers) or a row a register, element after element.
        count = std::min(count, e->elements);
        for (uint32_t m = 0; m < count; ++m)
            for (uint32_t r = 0; r < e->rows && r < 4; ++r)
                for (uint32_t c = 0; c < e->columns && c < 4; ++c) {
                    const uint32_t reg = e->index + m * e->perElement + (e->columnRegisters ? c : r);
                    shadow[reg][e->component + (e->columnRegisters ? r : c)] = matrices[m].m[r][c];
                }
        return count ? writeRegisters(device, e->index, count * e->perElement) : D3D_OK;
    }

private:
    const Entry* find(D3DXHANDLE handle) const {
        if (!handle) return nullptr;
        for (const Entry& e : entries)
            if (e.name == handle) return &e;
        return nullptr;
    }
    HRESULT writeRegisters(IDirect3DDevice9* device, uint32_t first, uint32_t count) {
        for (uint32_t r = first; r < first + count; ++r) {
            const float* v = shadow[r].data();
            const HRESULT hr = pixel ? device->SetPixelShaderConstantF(r, v, 1) : device->SetVertexShaderConstantF(r, v, 1);
            if (hr < 0) return hr;
        }
        return D3D_OK;
    }

    bool pixel;
    std::vector<Entry> entries;
    std::map<uint32_t, std::array<float, 4>> shadow;
};

}  // namespace

// ---------------------------------------------------------------- blobs

std::vector<uint8_t> encodeShaderBlob(const ShaderBlob& blob) {
    std::ostringstream text;
    text << "pixel " << (blob.pixel ? 1 : 0) << "\n";
    if (!blob.floatArray.empty()) text << "farray " << blob.floatArray << "\n";
    for (const auto& [reg, slot] : blob.floatSlots) text << "f " << reg << " " << slot << "\n";
    if (!blob.intArray.empty()) text << "iarray " << blob.intArray << "\n";
    for (const auto& [reg, slot] : blob.intSlots) text << "i " << reg << " " << slot << "\n";
    for (const auto& [unit, name] : blob.samplers) text << "sampler " << unit << " " << name << "\n";
    for (const auto& [key, name] : blob.attributes) text << "attr " << key << " " << name << "\n";
    text << "\n" << blob.glsl;
    const std::string body = text.str();
    std::vector<uint8_t> out(4 + body.size() + 1, 0);
    std::memcpy(out.data(), &kBlobMagic, 4);
    std::memcpy(out.data() + 4, body.data(), body.size());
    return out;
}

bool decodeShaderBlob(const uint32_t* code, ShaderBlob& blob) {
    if (!code || code[0] != kBlobMagic) return false;
    const std::string body(reinterpret_cast<const char*>(code + 1));
    const size_t split = body.find("\n\n");
    if (split == std::string::npos) return false;
    std::istringstream header(body.substr(0, split + 1));
    std::string key;
    while (header >> key) {
        if (key == "pixel") {
            int v = 0;
            header >> v;
            blob.pixel = v != 0;
        } else if (key == "farray") {
            header >> blob.floatArray;
        } else if (key == "iarray") {
            header >> blob.intArray;
        } else if (key == "f" || key == "i") {
            uint32_t reg = 0, slot = 0;
            header >> reg >> slot;
            (key == "f" ? blob.floatSlots : blob.intSlots).emplace_back(reg, slot);
        } else if (key == "sampler" || key == "attr") {
            uint32_t n = 0;
            std::string name;
            header >> n >> name;
            (key == "sampler" ? blob.samplers : blob.attributes).emplace_back(n, name);
        } else {
            return false;
        }
    }
    blob.glsl = body.substr(split + 2);
    return !blob.glsl.empty();
}

namespace {

// What the shader worker answers: code (a compiled program's blob,
// assembled bytecode or a translated program's blob) and an HLSL program's
// constants, or the errors that refused the input.
struct ShaderResult {
    bool done = false;
    std::string errors;
    std::vector<uint8_t> code;
    std::vector<ConstantTable::Entry> table;
};

// The worker's jobs; the first number of a request.
enum ShaderJob : uint32_t { kCompileHlsl = 0, kAssemble = 1, kTranslate = 2 };

struct HlslRequest {
    std::string source, preamble, entry, profile;
};

// Messages between this process and the worker: 32-bit numbers, and bytes
// after their 32-bit length.
void putNumber(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), 4); }

void putBytes(std::string& out, const void* data, size_t size) {
    putNumber(out, uint32_t(size));
    out.append(static_cast<const char*>(data), size);
}

void putText(std::string& out, const std::string& text) { putBytes(out, text.data(), text.size()); }

class MessageReader {
public:
    explicit MessageReader(const std::string& in) : in_(in) {}
    bool number(uint32_t& value) {
        if (in_.size() - pos_ < 4) return false;
        std::memcpy(&value, in_.data() + pos_, 4);
        pos_ += 4;
        return true;
    }
    template <class Bytes>
    bool bytes(Bytes& out) {
        uint32_t size = 0;
        if (!number(size) || in_.size() - pos_ < size) return false;
        out.assign(in_.data() + pos_, in_.data() + pos_ + size);
        pos_ += size;
        return true;
    }
    bool finished() const { return pos_ == in_.size(); }

private:
    const std::string& in_;
    size_t pos_ = 0;
};

std::string encodeResult(const ShaderResult& result) {
    std::string out;
    putNumber(out, result.done ? 1 : 0);
    if (!result.done) {
        putText(out, result.errors);
        return out;
    }
    putBytes(out, result.code.data(), result.code.size());
    putNumber(out, uint32_t(result.table.size()));
    for (const ConstantTable::Entry& e : result.table) {
        putText(out, e.name);
        for (const uint32_t v : {e.set, e.index, e.count, e.component, e.rows, e.columns, e.elements, e.bytes,
                                 e.perElement, uint32_t(e.columnRegisters)})
            putNumber(out, v);
    }
    return out;
}

bool decodeResult(const std::string& in, ShaderResult& result) {
    MessageReader reader(in);
    uint32_t done = 0;
    if (!reader.number(done)) return false;
    result.done = done != 0;
    if (!result.done) return reader.bytes(result.errors) && reader.finished();
    uint32_t count = 0;
    if (!reader.bytes(result.code) || !reader.number(count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        ConstantTable::Entry e{};
        uint32_t columnRegisters = 0;
        if (!reader.bytes(e.name)) return false;
        for (uint32_t* v : {&e.set, &e.index, &e.count, &e.component, &e.rows, &e.columns, &e.elements, &e.bytes,
                            &e.perElement, &columnRegisters})
            if (!reader.number(*v)) return false;
        e.columnRegisters = columnRegisters != 0;
        result.table.push_back(std::move(e));
    }
    return reader.finished();
}

ShaderResult refused(std::string errors) {
    ShaderResult result;
    result.errors = std::move(errors);
    return result;
}

// Bytecode of the given number of tokens (its end token the last) to GLSL,
// through mojoshader: run in the shader worker.
bool translateHere(const uint32_t* code, uint32_t tokens, ShaderBlob& blob, std::string& error) {
    error = bytecodeBeyondLimits(code, tokens);
    if (!error.empty()) return false;
    const MOJOSHADER_parseData* parsed =
        MOJOSHADER_parse(MOJOSHADER_PROFILE_GLSL120, "main", reinterpret_cast<const unsigned char*>(code),
                         tokens * 4, nullptr, 0, nullptr, 0, nullptr, nullptr, nullptr);
    if (!parsed) return false;
    if (parsed->error_count > 0 || !parsed->output) {
        error = parsed->error_count > 0 && parsed->errors[0].error ? parsed->errors[0].error : "translation failed";
        MOJOSHADER_freeParseData(parsed);
        return false;
    }
    blob.pixel = parsed->shader_type == MOJOSHADER_TYPE_PIXEL;
    blob.glsl.assign(parsed->output, size_t(parsed->output_len));
    const std::string prefix = blob.pixel ? "ps" : "vs";
    uint32_t floatSlot = 0, intSlot = 0;
    for (int i = 0; i < parsed->uniform_count; ++i) {
        const MOJOSHADER_uniform& u = parsed->uniforms[i];
        const uint32_t count = u.array_count > 0 ? uint32_t(u.array_count) : 1;
        for (uint32_t k = 0; k < count; ++k) {
            if (u.type == MOJOSHADER_UNIFORM_FLOAT) blob.floatSlots.emplace_back(uint32_t(u.index) + k, floatSlot++);
            if (u.type == MOJOSHADER_UNIFORM_INT) blob.intSlots.emplace_back(uint32_t(u.index) + k, intSlot++);
        }
    }
    if (floatSlot) blob.floatArray = prefix + "_uniforms_vec4";
    if (intSlot) blob.intArray = prefix + "_uniforms_ivec4";
    for (int i = 0; i < parsed->sampler_count; ++i) {
        blob.samplers.emplace_back(uint32_t(parsed->samplers[i].index), parsed->samplers[i].name);
    }
    for (int i = 0; i < parsed->attribute_count; ++i) {
        const MOJOSHADER_attribute& a = parsed->attributes[i];
        if (a.name) blob.attributes.emplace_back(uint32_t(a.usage) << 8 | uint32_t(a.index), a.name);
    }
    MOJOSHADER_freeParseData(parsed);
    return true;
}

// The check in front, glslang's HLSL front end, SPIR-V and SPIRV-Cross:
// run in the shader worker, never in this process with a text from outside.
ShaderResult compileHlsl(const HlslRequest& request) {
    const bool pixel = request.profile.rfind("ps_", 0) == 0;
    const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
    const char* strings[] = {request.source.data()};
    const int lengths[] = {int(request.source.size())};
    auto configure = [&](glslang::TShader& unit) {
        unit.setStringsWithLengths(strings, lengths, 1);
        unit.setPreamble(request.preamble.c_str());
        unit.setEntryPoint(request.entry.c_str());
        unit.setSourceEntryPoint(request.entry.c_str());
        unit.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientOpenGL, 100);
        unit.setEnvClient(glslang::EShClientOpenGL, glslang::EShTargetOpenGL_450);
        unit.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
        unit.setEnvTargetHlslFunctionality1();
        unit.setAutoMapLocations(true);
        unit.setAutoMapBindings(true);
    };
    const auto messages = EShMessages(EShMsgReadHlsl | EShMsgHlslDX9Compatible | EShMsgSpvRules);
    {
        // The declarations are looked at as the front end will read them:
        // with the macros expanded and the parts the conditions leave out
        // gone, so no macro hides a global declared twice.
        glslang::TShader expanded(stage);
        configure(expanded);
        glslang::TShader::ForbidIncluder includer;
        std::string text;
        if (!expanded.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages, &text, includer))
            return refused(expanded.getInfoLog());
        if (const std::string again = redeclaredGlobal(text.data(), text.size()); !again.empty())
            return refused("error X3003: redefinition of '" + again + "'");
    }
    glslang::TShader unit(stage);
    configure(unit);
    if (!unit.parse(GetDefaultResources(), 100, false, messages)) return refused(unit.getInfoLog());
    glslang::TProgram program;
    program.addShader(&unit);
    if (!program.link(messages) || !program.mapIO()) return refused(program.getInfoLog());
    std::vector<uint32_t> spirv;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv);
    // The driver compiles what comes out of here at the first draw, in the
    // client: a program past its profile's limits never goes there.
    const ShaderProfileLimits* limits = hlslProfileLimits(request.profile);
    if (!limits) return refused("error X3501: invalid profile '" + request.profile + "'");
    if (std::string beyond = spirvBeyondLimits(spirv.data(), spirv.size(), *limits); !beyond.empty())
        return refused(std::move(beyond));

    // SPIR-V -> GLSL 1.20.
    spvc_context context = nullptr;
    if (spvc_context_create(&context) != SPVC_SUCCESS) return refused("error: no translator");
    struct Release {
        spvc_context c;
        ~Release() { spvc_context_destroy(c); }
    } release{context};
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    if (spvc_context_parse_spirv(context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS) {
        return refused(std::string("error: ") + spvc_context_get_last_error_string(context));
    }
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 120);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_install_compiler_options(compiler, options);

    spvc_resources resources = nullptr;
    spvc_compiler_create_shader_resources(compiler, &resources);
    ShaderBlob blob;
    blob.pixel = pixel;
    std::vector<ConstantTable::Entry> table;
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;

    // Constants: the global block becomes the float register file.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) return refused("error: more than one constant buffer");
        spvc_type block = spvc_compiler_get_type_handle(compiler, list[i].base_type_id);
        // Register layout: every constant starts a register of its own, as
        // the Direct3D 9 compiler places them (two scalars declared together
        // take c0 and c1, not c0.x and c0.y); a constant the front end placed
        // further on (an explicit register) keeps its register.
        size_t size = 0;
        for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
            unsigned offset = 0;
            size_t bytes = 0;
            spvc_compiler_type_struct_member_offset(compiler, block, m, &offset);
            spvc_compiler_get_declared_struct_member_size(compiler, block, m, &bytes);
            const size_t placed = std::max((size + 15) / 16 * 16, size_t(offset) / 16 * 16);
            spvc_compiler_set_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationOffset,
                                                unsigned(placed));
            size = placed + (offset % 16 + bytes + 15) / 16 * 16;
        }
        for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
            spvc_type member = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(block, m));
            const spvc_basetype base = spvc_type_get_basetype(member);
            if (base != SPVC_BASETYPE_FP32) {
                return refused(std::string("error: constant '") +
                                        spvc_compiler_get_member_name(compiler, list[i].base_type_id, m) +
                                        "' is not a float type");
            }
            unsigned offset = 0;
            size_t bytes = 0;
            spvc_compiler_type_struct_member_offset(compiler, block, m, &offset);
            spvc_compiler_get_declared_struct_member_size(compiler, block, m, &bytes);
            uint32_t elements = 1;
            for (unsigned d = 0; d < spvc_type_get_num_array_dimensions(member); ++d)
                elements *= spvc_type_get_array_dimension(member, d);
            // The HLSL front end keeps HLSL's rows as SPIR-V columns and marks
            // column_major matrices RowMajor. Arrays come out with a register
            // (or a matrix's registers) per element, which the table reports
            // as a Direct3D 9 table does: one register per element, Bytes the
            // values' own size.
            ConstantTable::Entry entry{spvc_compiler_get_member_name(compiler, list[i].base_type_id, m),
                                       D3DXRS_FLOAT4,
                                       offset / 16,
                                       uint32_t((offset % 16 + bytes + 15) / 16),
                                       (offset % 16) / 4,
                                       spvc_type_get_columns(member),
                                       spvc_type_get_vector_size(member),
                                       std::max(elements, 1u),
                                       0};
            entry.bytes = entry.rows * entry.columns * entry.elements * 4;
            entry.perElement = std::max(entry.count / entry.elements, 1u);
            entry.columnRegisters =
                entry.rows > 1 &&
                spvc_compiler_has_member_decoration(compiler, list[i].base_type_id, m, SpvDecorationRowMajor);
            table.push_back(std::move(entry));
        }
        // The flattened array takes the block type's name. Each stage has a
        // name of its own: the two stages link into one GL program, where
        // one name would make them share (or fail to link over) one array.
        const char* array = pixel ? "fw_pc" : "fw_vc";
        spvc_compiler_set_name(compiler, list[i].id, array);
        spvc_compiler_set_name(compiler, list[i].base_type_id, array);
        if (spvc_compiler_flatten_buffer_block(compiler, list[i].id) != SPVC_SUCCESS) {
            return refused(std::string("error: ") + spvc_context_get_last_error_string(context));
        }
        blob.floatArray = array;
        for (uint32_t r = 0; r < uint32_t((size + 15) / 16); ++r) blob.floatSlots.emplace_back(r, r);
    }
    // Samplers: the unit is the register (binding) of the sampler.
    spvc_resources_get_resource_list_for_type(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE, &list, &count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = spvc_compiler_get_decoration(compiler, list[i].id, SpvDecorationBinding);
        const std::string name = "fw_s" + std::to_string(unit);
        table.push_back({list[i].name, D3DXRS_SAMPLER, unit, 1, 0, 1, 1, 1, 4, 1, false});
        spvc_compiler_set_name(compiler, list[i].id, name.c_str());
        blob.samplers.emplace_back(unit, name);
    }
    // Stage inputs and outputs by semantic.
    struct Varying {
        std::string name, builtin;
        uint32_t components;
    };
    std::vector<Varying> varyings;
    for (const auto kind : {SPVC_RESOURCE_TYPE_STAGE_INPUT, SPVC_RESOURCE_TYPE_STAGE_OUTPUT}) {
        spvc_resources_get_resource_list_for_type(resources, kind, &list, &count);
        for (size_t i = 0; i < count; ++i) {
            const char* semantic = spvc_compiler_get_decoration_string(compiler, list[i].id, SpvDecoration(kUserSemantic));
            const auto [name, index] = splitSemantic(semantic);
            spvc_type type = spvc_compiler_get_type_handle(compiler, list[i].type_id);
            const uint32_t components = spvc_type_get_vector_size(type);
            const std::string renamed = std::string(kind == SPVC_RESOURCE_TYPE_STAGE_INPUT ? "fw_in_" : "fw_out_") +
                                        name + std::to_string(index);
            spvc_compiler_set_name(compiler, list[i].id, renamed.c_str());
            if (!pixel && kind == SPVC_RESOURCE_TYPE_STAGE_INPUT) {
                const uint32_t usage = usageOf(name);
                if (usage == 0xFF) return refused("error X4502: invalid input semantic '" + name + "'");
                blob.attributes.emplace_back(usage << 8 | index, renamed);
                continue;
            }
            const bool pixelInput = pixel && kind == SPVC_RESOURCE_TYPE_STAGE_INPUT;
            if (pixel && kind == SPVC_RESOURCE_TYPE_STAGE_OUTPUT) {
                if (name != "COLOR" && name != "SV_TARGET") return refused("error X4502: invalid output semantic '" + name + "'");
                varyings.push_back({renamed, index == 0 ? "gl_FragColor" : "gl_FragData[" + std::to_string(index) + "]", 4});
                continue;
            }
            if (!pixel && (name == "POSITION" || name == "SV_POSITION") && index == 0) {
                varyings.push_back({renamed, "gl_Position", 4});
                continue;
            }
            const std::string builtin = builtinVarying(name, index, pixelInput);
            if (builtin.empty()) return refused("error X4502: invalid semantic '" + name + "'");
            varyings.push_back({renamed, builtin, components});
        }
    }
    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS) {
        return refused(std::string("error: ") + spvc_context_get_last_error_string(context));
    }
    blob.glsl = glsl;
    for (const Varying& v : varyings) replaceVarying(blob.glsl, v.name, v.builtin, v.components);

    ShaderResult compiled;
    compiled.done = true;
    compiled.code = encodeShaderBlob(blob);
    compiled.table = std::move(table);
    return compiled;
}

// Assembly text to Direct3D bytecode through mojoshader: run in the shader
// worker (its preprocessor never ends on a string left open at the end).
ShaderResult assembleHere(const std::string& source, const std::vector<std::pair<std::string, std::string>>& defines) {
    std::vector<MOJOSHADER_preprocessorDefine> list;
    for (const auto& [name, value] : defines) list.push_back({name.c_str(), value.c_str()});
    const MOJOSHADER_parseData* parsed =
        MOJOSHADER_assemble("shader", source.data(), uint32_t(source.size()), nullptr, 0, nullptr, 0,
                            list.empty() ? nullptr : list.data(), uint32_t(list.size()), nullptr, nullptr, nullptr,
                            nullptr, nullptr);
    if (!parsed) return refused("error: out of memory");
    ShaderResult result;
    if (parsed->error_count > 0 || !parsed->output) {
        std::string text;
        for (int i = 0; i < parsed->error_count; ++i) {
            const MOJOSHADER_error& e = parsed->errors[i];
            text += std::string(e.filename ? e.filename : "shader") + "(" + std::to_string(e.error_position) +
                    "): error: " + (e.error ? e.error : "") + "\n";
        }
        result.errors = text.empty() ? "error: assembly failed" : text;
    } else {
        std::vector<uint32_t> words(size_t(parsed->output_len) / 4);
        std::memcpy(words.data(), parsed->output, words.size() * 4);
        result.errors = bytecodeBeyondLimits(words.data(), words.size());
        result.done = result.errors.empty();
        if (result.done) result.code.assign(parsed->output, parsed->output + parsed->output_len);
    }
    MOJOSHADER_freeParseData(parsed);
    return result;
}

// The shader worker's work: one job a request.
std::string shaderWork(const std::string& message) {
    MessageReader reader(message);
    uint32_t job = 0;
    ShaderResult result = refused("error: damaged request");
    if (!reader.number(job)) return encodeResult(result);
    if (job == kCompileHlsl) {
        HlslRequest request;
        if (reader.bytes(request.source) && reader.bytes(request.preamble) && reader.bytes(request.entry) &&
            reader.bytes(request.profile) && reader.finished())
            result = compileHlsl(request);
    } else if (job == kAssemble) {
        std::string source;
        uint32_t count = 0;
        std::vector<std::pair<std::string, std::string>> defines;
        bool whole = reader.bytes(source) && reader.number(count);
        for (uint32_t i = 0; whole && i < count; ++i) {
            defines.emplace_back();
            whole = reader.bytes(defines.back().first) && reader.bytes(defines.back().second);
        }
        if (whole && reader.finished()) result = assembleHere(source, defines);
    } else if (job == kTranslate) {
        std::vector<uint32_t> code;
        std::string bytes;
        if (reader.bytes(bytes) && reader.finished() && bytes.size() % 4 == 0 && !bytes.empty()) {
            code.resize(bytes.size() / 4);
            std::memcpy(code.data(), bytes.data(), bytes.size());
            ShaderBlob blob;
            std::string error;
            if (translateHere(code.data(), uint32_t(code.size()), blob, error)) {
                result.done = true;
                result.code = encodeShaderBlob(blob);
            } else {
                result.errors = error;
            }
        }
    }
    return encodeResult(result);
}

// A source that compiles in both stages, for the built-in tables.
constexpr const char* kWarmSource = "float4 main(float4 c : COLOR0) : COLOR0 { return c; }";

// The one worker of the layer's shader tools: glslang's HLSL front end,
// SPIRV-Cross and mojoshader never see input from outside in this process.
ContainedWorker& shaderWorker() {
    static ContainedWorker* const worker = [] {
        // A program compiles in milliseconds: the limits only bound a
        // runaway (processor time), a worker starved on a loaded machine
        // (wall time) and an input that makes a library allocate without
        // end (memory).
        ContainmentLimits limits;
        limits.cpuSeconds = 1;
        limits.wallMs = 20000;
        limits.memoryBytes = uint64_t(1) << 30;
        // glslang's tables of built-in names are built once, from the
        // layer's own source, where the workers are forked from, so that
        // every worker starts with them instead of building them for each
        // compile. A worker forked ahead runs this again: a program of each
        // stage with calls, arrays, matrices and a texture makes it touch
        // the code and memory a level's programs use, before its first one.
        const ContainedWorker::Prepare prepare = [] {
            glslang::InitializeProcess();
            for (const char* profile : {"vs_2_0", "ps_2_0"}) compileHlsl({kWarmSource, "", "main", profile});
            compileHlsl({"float4x4 m;\nfloat4 a[12];\n"
                         "float3 moved(float3 p, int k) { return p.x * a[k].xyz + p.y * a[k + 1].xyz + a[k + 2].xyz; }\n"
                         "struct V { float4 p : POSITION; float4 c : COLOR0; float2 t : TEXCOORD0; };\n"
                         "V main(float3 p : POSITION, float4 i : BLENDINDICES, float3 w : BLENDWEIGHT, "
                         "float2 t : TEXCOORD0) {\n"
                         "  V o; float3 s = moved(p, (int)i.x) * w.x + moved(p, (int)i.y) * (1.0 - w.x);\n"
                         "  o.p = mul(float4(s, 1.0), m); o.c = float4(w, 1.0); o.t = t; return o; }\n",
                         "", "main", "vs_2_0"});
            compileHlsl({"sampler2D s : register(s0);\nfloat4 t;\nfloat4 f;\n"
                         "float4 main(float4 c : COLOR0, float2 uv : TEXCOORD0) : COLOR0 {\n"
                         "  float4 x = tex2D(s, uv) * c * t; return float4(lerp(x.rgb, f.rgb, f.a), x.a); }\n",
                         "", "main", "ps_2_0"});
        };
        return new ContainedWorker(&shaderWork, limits, prepare);
    }();
    return *worker;
}

// Runs a job in the shader worker; false with failure's text when the
// worker ended on it (what, then, as the worker's failure says).
bool runShaderJob(const std::string& request, ShaderResult& result, std::string& failure) {
    std::string answer;
    if (!shaderWorker().call(request, &answer, &failure)) return false;
    if (decodeResult(answer, result)) return true;
    failure = "gave a damaged answer";
    return false;
}

}  // namespace

bool translateBytecode(const uint32_t* code, ShaderBlob& blob, std::string& error) {
    if (!code) return false;
    const uint32_t version = code[0] & 0xFFFF0000u;
    if (version != 0xFFFF0000u && version != 0xFFFE0000u) {
        error = "not shader code";
        return false;
    }
    // The token stream ends with the end token; bound the walk.
    uint32_t tokens = 1;
    while (tokens < (1u << 16) && code[tokens] != 0x0000FFFFu) ++tokens;
    if (tokens >= (1u << 16)) {
        error = "shader code without an end";
        return false;
    }
    std::string request;
    putNumber(request, kTranslate);
    putBytes(request, code, (size_t(tokens) + 1) * 4);
    ShaderResult result;
    std::string failure;
    if (!runShaderJob(request, result, failure)) {
        error = "the shader translator " + failure + " on this code";
        return false;
    }
    if (!result.done) {
        error = result.errors;
        return false;
    }
    // The blob's text is read to its NUL, within whole words.
    result.code.resize((result.code.size() + 3) / 4 * 4 + 4, 0);
    std::vector<uint32_t> words(result.code.size() / 4);
    std::memcpy(words.data(), result.code.data(), result.code.size());
    return decodeShaderBlob(words.data(), blob);
}

// ---------------------------------------------------------------- HLSL

HRESULT D3DXCompileShader(const char* source, uint32_t length, const D3DXMACRO* defines, void*, const char* entry,
                          const char* profile, uint32_t, ID3DXBuffer** shader, ID3DXBuffer** errors,
                          ID3DXConstantTable** constants) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (constants) *constants = nullptr;
    if (!source || !entry || !profile || !shader) return D3DERR_INVALIDCALL;
    const std::string prof(profile);
    static const char* const kProfiles[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0",
                                            "ps_2_0", "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0"};
    if (std::none_of(std::begin(kProfiles), std::end(kProfiles), [&](const char* p) { return prof == p; })) {
        return fail(errors, "error X3501: invalid profile '" + prof + "'");
    }
    const size_t sourceLength = length ? length : std::strlen(source);
    if (!groupingWithin(source, sourceLength, kMaxGroupingDepth)) {
        return fail(errors, "error X1000: expressions nested deeper than " + std::to_string(kMaxGroupingDepth) +
                                " levels");
    }
    std::string preamble;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
        preamble += std::string("#define ") + m->Name + " " + (m->Definition ? m->Definition : "") + "\n";
    }
    std::string request;
    putNumber(request, kCompileHlsl);
    for (const std::string& field : {std::string(source, sourceLength), preamble, std::string(entry), prof})
        putText(request, field);
    // The front end runs apart from this process: whatever a source does to
    // it (a crash, an endless loop, memory exhausted) is a compile error.
    ShaderResult result;
    std::string failure;
    if (!runShaderJob(request, result, failure))
        return fail(errors, "error X3000: the HLSL compiler " + failure + " on this source");
    if (!result.done) return fail(errors, result.errors);
    *shader = makeBuffer(result.code.data(), result.code.size());
    if (constants) *constants = new ConstantTable(prof.rfind("ps_", 0) == 0, std::move(result.table));
    return D3D_OK;
}

// ---------------------------------------------------------------- assembly

HRESULT D3DXAssembleShader(const char* source, uint32_t length, const D3DXMACRO* defines, void*, uint32_t,
                           ID3DXBuffer** shader, ID3DXBuffer** errors) {
    if (shader) *shader = nullptr;
    if (errors) *errors = nullptr;
    if (!source || !shader) return D3DERR_INVALIDCALL;
    std::string request;
    putNumber(request, kAssemble);
    putText(request, std::string(source, length ? length : std::strlen(source)));
    uint32_t count = 0;
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) ++count;
    putNumber(request, count);
    for (const D3DXMACRO* m = defines; m && m->Name; ++m) {
        putText(request, m->Name);
        putText(request, m->Definition ? m->Definition : "");
    }
    ShaderResult result;
    std::string failure;
    if (!runShaderJob(request, result, failure))
        return fail(errors, "error: the shader assembler " + failure + " on this source");
    if (!result.done) return fail(errors, result.errors);
    *shader = makeBuffer(result.code.data(), result.code.size());
    return D3D_OK;
}

}  // namespace platform
