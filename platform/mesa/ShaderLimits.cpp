// Shader profile limits and the count of compiled programs against them:
// HLSL as the SPIR-V its front end makes, assembly as Direct3D bytecode.
// Both counts see a subroutine's code once per call (the driver inlines
// every call), computed once per routine and saturating, so a call tree of
// any depth costs time linear in the code.
#include "platform/mesa/ShaderLimits.h"

#include <spirv_cross/spirv.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace platform {

namespace {

// The software profiles run on the same driver as the hardware ones here:
// they keep the limits of the hardware profile of their version.
constexpr ShaderProfileLimits kProfiles[] = {
    // name     slots arith tex consts samplers loops calls branches
    {"vs_1_1", 128, 0, 0, 96, 0, 0, 0, 0},
    {"vs_2_0", 256, 0, 0, 256, 0, 1, 1, 16},
    {"vs_2_x", 256, 0, 0, 256, 0, 4, 4, 24},
    {"vs_2_a", 256, 0, 0, 256, 0, 4, 4, 24},
    {"vs_2_sw", 256, 0, 0, 256, 0, 4, 4, 24},
    {"vs_3_0", 512, 0, 0, 256, 4, 4, 4, 24},
    {"vs_3_sw", 512, 0, 0, 256, 4, 4, 4, 24},
    {"ps_1_1", 12, 8, 4, 8, 4, 0, 0, 0},
    {"ps_1_2", 12, 8, 4, 8, 4, 0, 0, 0},
    {"ps_1_3", 12, 8, 4, 8, 4, 0, 0, 0},
    {"ps_1_4", 28, 16, 12, 8, 6, 0, 0, 0},
    {"ps_2_0", 96, 64, 32, 32, 16, 0, 0, 0},
    {"ps_2_x", 512, 0, 0, 32, 16, 4, 4, 24},
    {"ps_2_a", 512, 0, 0, 32, 16, 4, 4, 24},
    {"ps_2_b", 512, 0, 0, 32, 16, 0, 0, 0},
    {"ps_2_sw", 512, 0, 0, 32, 16, 4, 4, 24},
    {"ps_3_0", 512, 0, 0, 224, 16, 4, 4, 24},
    {"ps_3_sw", 512, 0, 0, 224, 16, 4, 4, 24},
};

const ShaderProfileLimits* limitsNamed(const std::string& name) {
    for (const ShaderProfileLimits& l : kProfiles)
        if (name == l.name) return &l;
    return nullptr;
}

// Counts stop here: far past every limit, and no sum of two overflows.
constexpr uint64_t kSaturated = uint64_t(1) << 40;

uint64_t add(uint64_t a, uint64_t b) { return std::min(a + b, kSaturated); }
uint64_t times(uint64_t a, uint64_t b) { return a && b > kSaturated / a ? kSaturated : std::min(a * b, kSaturated); }

std::string counted(uint64_t n) { return n >= kSaturated ? "over " + std::to_string(kSaturated) : std::to_string(n); }

// A routine of a program (its main code or a subroutine): what its own
// code takes, and its calls with the nesting each is made at.
struct Routine {
    uint64_t arithmetic = 0, texture = 0;
    uint64_t loops = 0, branches = 0;  // deepest nesting of its own code
    uint64_t relative = 0;             // constants read at a computed register
    struct Call {
        size_t callee;
        uint64_t loops, branches;
    };
    std::vector<Call> calls;
};

// A routine with every call replaced by its callee's code.
struct Inlined {
    uint64_t arithmetic = 0, texture = 0, loops = 0, branches = 0, calls = 0;
    bool recursive = false;
};

// Each routine's inlined figures, callees before callers (an explicit
// stack: a chain of thousands of routines must not exhaust this one).
Inlined inlineFrom(const std::vector<Routine>& routines, size_t entry) {
    std::vector<Inlined> done(routines.size());
    std::vector<uint8_t> state(routines.size(), 0);  // 0 new, 1 open, 2 done
    std::vector<std::pair<size_t, size_t>> stack{{entry, 0}};  // routine, next call
    bool recursive = false;
    state[entry] = 1;
    while (!stack.empty()) {
        auto& [r, next] = stack.back();
        if (next < routines[r].calls.size()) {
            const size_t callee = routines[r].calls[next++].callee;
            if (state[callee] == 1) recursive = true;
            if (state[callee] == 0) {
                state[callee] = 1;
                stack.emplace_back(callee, 0);
            }
            continue;
        }
        const Routine& own = routines[r];
        Inlined in{own.arithmetic, own.texture, own.loops, own.branches, 0, false};
        for (const Routine::Call& c : own.calls) {
            if (state[c.callee] != 2) continue;  // a call back into an open routine
            const Inlined& callee = done[c.callee];
            in.arithmetic = add(in.arithmetic, callee.arithmetic);
            in.texture = add(in.texture, callee.texture);
            in.loops = std::max(in.loops, add(c.loops, callee.loops));
            in.branches = std::max(in.branches, add(c.branches, callee.branches));
            in.calls = std::max(in.calls, add(1, callee.calls));
        }
        done[r] = in;
        state[r] = 2;
        stack.pop_back();
    }
    Inlined result = done[entry];
    result.recursive = recursive;
    return result;
}

std::string beyond(const Inlined& code, uint64_t constants, uint64_t samplers, const ShaderProfileLimits& limits,
                   uint32_t loops, uint32_t calls, uint32_t branches) {
    const std::string of = " of " + std::string(limits.name);
    if (code.recursive) return "error: the program's subroutines call themselves, which " + std::string(limits.name) +
                               " does not allow";
    const uint64_t slots = add(code.arithmetic, code.texture);
    if (slots > limits.slots)
        return "error: the program takes " + counted(slots) + " instruction slots, more than the " +
               std::to_string(limits.slots) + of;
    if (limits.arithmetic && code.arithmetic > limits.arithmetic)
        return "error: the program takes " + counted(code.arithmetic) + " arithmetic instruction slots, more than the " +
               std::to_string(limits.arithmetic) + of;
    if (limits.texture && code.texture > limits.texture)
        return "error: the program takes " + counted(code.texture) + " texture instruction slots, more than the " +
               std::to_string(limits.texture) + of;
    if (constants > limits.constants)
        return "error: the program uses " + counted(constants) + " float constant registers, more than the " +
               std::to_string(limits.constants) + of;
    if (samplers > limits.samplers)
        return "error: the program uses " + counted(samplers) + " samplers, more than the " +
               std::to_string(limits.samplers) + of;
    if (code.loops > loops)
        return "error: the program nests loops " + counted(code.loops) + " deep, more than the " +
               std::to_string(loops) + of;
    if (code.calls > calls)
        return "error: the program nests calls " + counted(code.calls) + " deep, more than the " +
               std::to_string(calls) + of;
    if (code.branches > branches)
        return "error: the program nests if blocks " + counted(code.branches) + " deep, more than the " +
               std::to_string(branches) + of;
    return {};
}

// ---------------------------------------------------------------- SPIR-V

// HLSL code has its loops unrolled and its branches flattened where the
// profile has none, so its nesting is held to the most any profile allows.
constexpr uint32_t kHlslLoops = 4;
constexpr uint32_t kHlslBranches = 24;

// Instructions that become no instruction of their own: memory the
// driver keeps in registers, swizzles, moves, structure and calls (their
// callee's code counts instead).
bool freeOp(uint32_t op) {
    switch (op) {
        case SpvOpNop: case SpvOpUndef: case SpvOpLine: case SpvOpNoLine: case SpvOpVariable: case SpvOpLoad:
        case SpvOpStore: case SpvOpCopyMemory: case SpvOpAccessChain: case SpvOpInBoundsAccessChain:
        case SpvOpVectorShuffle: case SpvOpCompositeConstruct: case SpvOpCompositeExtract:
        case SpvOpCompositeInsert: case SpvOpCopyObject: case SpvOpPhi: case SpvOpLoopMerge:
        case SpvOpSelectionMerge: case SpvOpLabel: case SpvOpBranch: case SpvOpReturn: case SpvOpReturnValue:
        case SpvOpFunctionParameter: case SpvOpBitcast: case SpvOpSampledImage: case SpvOpImage:
        case SpvOpFunction: case SpvOpFunctionEnd: case SpvOpFunctionCall: case SpvOpUnreachable:
            return true;
        default:
            return false;
    }
}

bool textureOp(uint32_t op) {
    return (op >= SpvOpImageSampleImplicitLod && op <= SpvOpImageRead) ||
           (op >= SpvOpImageSparseSampleImplicitLod && op <= SpvOpImageSparseRead) || op == SpvOpKill ||
           op == SpvOpTerminateInvocation || op == SpvOpDemoteToHelperInvocation;
}

// What a value of a type takes: float registers, and samplers.
struct Footprint {
    uint64_t registers = 0, samplers = 0;
};

}  // namespace

const ShaderProfileLimits* hlslProfileLimits(const std::string& profile) {
    static const char* const kHlsl[] = {"vs_1_1", "vs_2_0", "vs_2_a", "vs_2_sw", "vs_3_0",
                                        "ps_2_0", "ps_2_a", "ps_2_b", "ps_2_sw", "ps_3_0"};
    for (const char* name : kHlsl)
        if (profile == name) return limitsNamed(profile);
    return nullptr;
}

std::string spirvBeyondLimits(const uint32_t* words, size_t count, const ShaderProfileLimits& limits) {
    const bool pixel = limits.name[0] == 'p';
    std::unordered_map<uint32_t, Footprint> types;
    std::unordered_map<uint32_t, std::vector<uint32_t>> members;            // struct -> member types
    std::unordered_map<uint64_t, uint32_t> offsets;                         // struct << 32 | member -> bytes
    std::unordered_map<uint32_t, std::pair<uint32_t, uint32_t>> pointers;  // pointer -> storage, type
    std::unordered_map<uint32_t, uint32_t> values;                          // 32-bit constants
    std::unordered_map<uint32_t, uint32_t> bindings;
    std::unordered_map<uint32_t, uint32_t> arrays;    // array type -> element type
    std::unordered_map<uint32_t, uint32_t> pointees;  // pointer value -> type pointed at
    std::unordered_map<uint32_t, size_t> functions;  // function id -> routine
    std::vector<Routine> routines;
    std::vector<std::pair<uint32_t, uint32_t>> variables;  // pointer type, id
    uint32_t entry = 0;
    auto routineOf = [&](uint32_t id) {
        const auto [it, added] = functions.emplace(id, routines.size());
        if (added) routines.emplace_back();
        return it->second;
    };
    // The function being read, and its open loops and branches by the
    // label that ends each.
    size_t current = 0;
    bool inFunction = false;
    std::vector<std::pair<uint32_t, bool>> open;  // merge label, is a loop
    uint64_t loops = 0, branches = 0;
    for (size_t i = 5; i < count;) {
        const uint32_t length = words[i] >> 16, op = words[i] & 0xFFFF;
        if (length == 0 || length > count - i) break;
        const uint32_t* w = words + i;
        i += length;
        switch (op) {
            case SpvOpEntryPoint:
                if (length > 2 && !entry) entry = w[2];
                break;
            case SpvOpDecorate:
                if (length > 3 && w[2] == SpvDecorationBinding) bindings[w[1]] = w[3];
                break;
            case SpvOpMemberDecorate:
                if (length > 4 && w[3] == SpvDecorationOffset) offsets[uint64_t(w[1]) << 32 | w[2]] = w[4];
                break;
            case SpvOpTypeBool: case SpvOpTypeInt: case SpvOpTypeFloat: case SpvOpTypeVector:
                if (length > 1) types[w[1]] = {1, 0};
                break;
            case SpvOpTypeMatrix:
                if (length > 3) types[w[1]] = {w[3], 0};
                break;
            case SpvOpTypeImage: case SpvOpTypeSampler: case SpvOpTypeSampledImage:
                if (length > 1) types[w[1]] = {0, 1};
                break;
            case SpvOpTypeArray:
                if (length > 3) {
                    const Footprint element = types[w[2]];
                    const uint64_t n = values.count(w[3]) ? values[w[3]] : 1;
                    types[w[1]] = {times(element.registers, n), times(element.samplers, n)};
                    arrays[w[1]] = w[2];
                }
                break;
            case SpvOpTypeStruct:
                if (length > 1) {
                    Footprint sum;
                    for (uint32_t m = 2; m < length; ++m) {
                        sum.registers = add(sum.registers, types[w[m]].registers);
                        sum.samplers = add(sum.samplers, types[w[m]].samplers);
                    }
                    types[w[1]] = sum;
                    members[w[1]].assign(w + 2, w + length);
                }
                break;
            case SpvOpTypePointer:
                if (length > 3) pointers[w[1]] = {w[2], w[3]};
                break;
            case SpvOpConstant:
                if (length > 3) values[w[2]] = w[3];
                break;
            case SpvOpVariable:
                if (length > 3) variables.emplace_back(w[1], w[2]);
                [[fallthrough]];
            case SpvOpFunctionParameter: case SpvOpAccessChain: case SpvOpInBoundsAccessChain:
                if (length > 2 && pointers.count(w[1])) pointees[w[2]] = pointers[w[1]].second;
                break;
            case SpvOpFunction:
                if (length > 2) {
                    current = routineOf(w[2]);
                    inFunction = true;
                    open.clear();
                    loops = branches = 0;
                }
                break;
            case SpvOpFunctionEnd:
                inFunction = false;
                break;
            default:
                break;
        }
        if (!inFunction) continue;
        Routine& r = routines[current];
        if (op == SpvOpLabel && length > 1) {
            while (!open.empty() && open.back().first == w[1]) {
                (open.back().second ? loops : branches) -= 1;
                open.pop_back();
            }
        } else if ((op == SpvOpLoopMerge || op == SpvOpSelectionMerge) && length > 1) {
            const bool loop = op == SpvOpLoopMerge;
            open.emplace_back(w[1], loop);
            (loop ? loops : branches) += 1;
            r.loops = std::max(r.loops, loops);
            r.branches = std::max(r.branches, branches);
        } else if ((op == SpvOpAccessChain || op == SpvOpInBoundsAccessChain) && length > 4) {
            // An element of an array at a computed index: a vertex program
            // loads the address register for it and then moves the element
            // (two slots, which also keeps the driver's compile of many such
            // reads short); a pixel program has no
            // relative addressing, so it is a compare and select per
            // register of the array. (Type 0 names no type: the walk ends.)
            const auto base = pointees.find(w[3]);
            uint32_t type = base == pointees.end() ? 0 : base->second;
            for (uint32_t k = 4; type && k < length; ++k) {
                const auto index = values.find(w[k]);
                if (const auto array = arrays.find(type); array != arrays.end()) {
                    if (index == values.end()) r.arithmetic = add(r.arithmetic, pixel ? types[type].registers : 2);
                    type = array->second;
                } else if (const auto block = members.find(type);
                           block != members.end() && index != values.end() && index->second < block->second.size()) {
                    type = block->second[index->second];
                } else {
                    type = 0;
                }
            }
        } else if (op == SpvOpFunctionCall && length > 3) {
            const size_t callee = routineOf(w[3]);
            routines[current].calls.push_back({callee, loops, branches});
        } else if (!freeOp(op)) {
            (textureOp(op) ? r.texture : r.arithmetic) += 1;
        }
    }

    // Constants: the global block places each member at a register of its
    // own or further on where the source put it; arrays of values (static
    // tables, local arrays) are held in registers as well.
    uint64_t constants = 0, samplers = 0, largestLocal = 0;
    for (const auto& [pointerType, id] : variables) {
        const auto pointer = pointers.find(pointerType);
        if (pointer == pointers.end()) continue;
        const auto [storage, type] = pointer->second;
        const Footprint& footprint = types[type];
        if (storage == SpvStorageClassUniform || storage == SpvStorageClassUniformConstant ||
            storage == SpvStorageClassPushConstant) {
            uint64_t registers = footprint.registers;
            if (const auto block = members.find(type); block != members.end()) {
                uint64_t size = 0;
                for (uint32_t m = 0; m < block->second.size(); ++m) {
                    const auto offset = offsets.find(uint64_t(type) << 32 | m);
                    const uint64_t placed = std::max<uint64_t>(size, offset == offsets.end() ? 0 : offset->second / 16);
                    size = add(placed, types[block->second[m]].registers);
                }
                registers = std::max(registers, size);
            }
            constants = add(constants, registers);
            if (footprint.samplers) {
                const auto binding = bindings.find(id);
                samplers = std::max(add(samplers, footprint.samplers),
                                    binding == bindings.end() ? 0 : add(binding->second, footprint.samplers));
            }
        } else if (storage == SpvStorageClassPrivate && arrays.count(type)) {
            constants = add(constants, footprint.registers);
        } else if (storage == SpvStorageClassFunction && arrays.count(type)) {
            // A constant table indexed at run time is copied to a local
            // array at each use: the table counts once.
            largestLocal = std::max(largestLocal, footprint.registers);
        }
    }
    constants = add(constants, largestLocal);
    const auto main = functions.find(entry);
    if (main == functions.end()) return {};
    return beyond(inlineFrom(routines, main->second), constants, samplers, limits, kHlslLoops, ~0u, kHlslBranches);
}

// ---------------------------------------------------------------- bytecode

namespace {

// Direct3D 9 shader opcodes the count tells apart.
enum : uint32_t {
    kNop = 0, kM4x4 = 20, kM4x3 = 21, kM3x4 = 22, kM3x3 = 23, kM3x2 = 24, kCall = 25, kCallNz = 26, kLoop = 27,
    kRet = 28, kEndLoop = 29, kLabel = 30, kDcl = 31, kPow = 32, kCrs = 33, kNrm = 36, kSinCos = 37, kRep = 38,
    kEndRep = 39, kIf = 40, kIfC = 41, kElse = 42, kEndIf = 43, kDefB = 47, kDefI = 48, kLrp = 18,
    kTexCoord = 64, kTexDepth = 87, kExpP = 78, kLogP = 79, kCnd = 80, kDef = 81, kTexLdd = 93, kTexLdl = 95,
    kPhase = 0xFFFD, kComment = 0xFFFE, kEnd = 0xFFFF,
};

// Register types the count reads.
enum : uint32_t { kRegTexture = 3, kRegConst = 2, kRegSampler = 10, kRegConst2 = 11, kRegConst3 = 12, kRegConst4 = 13,
                  kRegLabel = 18 };

uint32_t registerType(uint32_t token) { return (token >> 28 & 7) | (token >> 8 & 0x18); }
uint32_t registerNumber(uint32_t token) { return token & 0x7FF; }

// Slots an instruction takes: the macros expand to several.
uint32_t slotsOf(uint32_t op) {
    switch (op) {
        case kNop: case kDcl: case kDef: case kDefB: case kDefI: case kLabel: case kPhase:
            return 0;
        case kM4x4: case kM3x4: return 4;
        case kM4x3: case kM3x3: case kPow: case kNrm: return 3;
        case kM3x2: case kCrs: case kLrp: return 2;
        case kSinCos: return 8;
        default: return 1;
    }
}

bool textureInstruction(uint32_t op) {
    return (op >= kTexCoord && op <= kTexDepth && op != kExpP && op != kLogP && op != kCnd && op != kDef) ||
           op == kTexLdd || op == kTexLdl;
}

const ShaderProfileLimits* versionLimits(uint32_t version) {
    const bool pixel = version >> 16 == 0xFFFF;
    const uint32_t major = version >> 8 & 0xFF, minor = version & 0xFF;
    std::string name = std::string(pixel ? "ps_" : "vs_") + std::to_string(major) + "_";
    if (minor == 0xFF) name += "sw";
    else if (major == 2 && minor == 1) name += "x";
    else if (!pixel && major == 1 && minor == 0) name += "1";  // vs_1_0 runs as vs_1_1
    else name += std::to_string(minor);
    return limitsNamed(name);
}

}  // namespace

std::string bytecodeBeyondLimits(const uint32_t* code, size_t count) {
    if (!code || count == 0) return {};
    const ShaderProfileLimits* limits = versionLimits(code[0]);
    if (!limits) return "error: no shader profile has version " + std::to_string(code[0] >> 8 & 0xFF) + "." +
                        std::to_string(code[0] & 0xFF);
    const bool pixel = code[0] >> 16 == 0xFFFF;
    const uint32_t major = code[0] >> 8 & 0xFF;
    std::vector<Routine> routines(1);
    std::unordered_map<uint32_t, size_t> labels;
    auto routineOf = [&](uint32_t label) {
        const auto [it, added] = labels.emplace(label, routines.size());
        if (added) routines.emplace_back();
        return it->second;
    };
    size_t current = 0;
    uint64_t loops = 0, branches = 0, constants = 0, samplers = 0;
    for (size_t i = 1; i < count;) {
        const uint32_t token = code[i], op = token & 0xFFFF;
        if (op == kEnd) break;
        if (op == kComment) {
            i += 1 + (token >> 16 & 0x7FFF);
            continue;
        }
        // The instruction's parameters: their count from the token from
        // version 2 on; before it, fixed for definitions and otherwise the
        // tokens with the top bit set.
        size_t params = 0;
        if (major >= 2) params = token >> 24 & 0xF;
        else if (op == kDef) params = 5;
        else
            while (i + 1 + params < count && code[i + 1 + params] >> 31) ++params;
        params = std::min(params, count - i - 1);
        const uint32_t* p = code + i + 1;
        i += 1 + params;
        // Registers used; a definition's values and a declaration's usage
        // are no registers.
        const size_t first = op == kDcl ? 1 : 0;
        const size_t last = op == kDef || op == kDefI || op == kDefB ? std::min<size_t>(params, 1) : params;
        for (size_t k = first; k < last; ++k) {
            const uint32_t type = registerType(p[k]), number = registerNumber(p[k]);
            const bool constant = type == kRegConst || (type >= kRegConst2 && type <= kRegConst4);
            if (constant && pixel && major >= 2 && (p[k] >> 13 & 1)) routines[current].relative += 1;
            if (type == kRegConst || (type >= kRegConst2 && type <= kRegConst4))
                constants = std::max<uint64_t>(constants, (type == kRegConst ? 0 : (type - kRegConst2 + 1) * 2048) +
                                                              number + 1);
            if (type == kRegSampler || (pixel && major < 2 && type == kRegTexture))
                samplers = std::max<uint64_t>(samplers, number + 1);
        }
        if (op == kLabel && params > 0) {
            current = routineOf(registerNumber(p[0]));
            loops = branches = 0;
            continue;
        }
        Routine& r = routines[current];
        if (op == kLoop || op == kRep) {
            r.loops = std::max(r.loops, ++loops);
        } else if ((op == kEndLoop || op == kEndRep) && loops > 0) {
            --loops;
        } else if (op == kIf || op == kIfC) {
            r.branches = std::max(r.branches, ++branches);
        } else if (op == kEndIf && branches > 0) {
            --branches;
        }
        if ((op == kCall || op == kCallNz) && params > 0 && registerType(p[0]) == kRegLabel) {
            const size_t callee = routineOf(registerNumber(p[0]));
            routines[current].calls.push_back({callee, loops, branches});
        }
        const uint32_t slots = slotsOf(op);
        (textureInstruction(op) ? routines[current].texture : routines[current].arithmetic) += slots;
    }
    // A pixel program reads a constant at a computed register by a compare
    // and select per constant register it has.
    for (Routine& r : routines) r.arithmetic = add(r.arithmetic, times(r.relative, constants));
    return beyond(inlineFrom(routines, 0), constants, samplers, *limits, limits->loops, limits->calls,
                  limits->branches);
}

}  // namespace platform
