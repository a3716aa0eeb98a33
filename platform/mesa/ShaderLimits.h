#pragma once
// What a shader profile allows a compiled program (instruction slots,
// constant registers, samplers, flow-control nesting) and the count of a
// compiled program against it. The GL driver compiles and links a program
// at its first draw, in the client, in a time that grows far faster than
// the program: a program past its profile's limits is refused at compile,
// in the shader worker, so the driver never sees it.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct ShaderProfileLimits {
    const char* name;
    uint32_t slots;       // instruction slots, arithmetic and texture together
    uint32_t arithmetic;  // arithmetic slots on their own (0: only `slots` holds)
    uint32_t texture;     // texture slots on their own (0: only `slots` holds)
    uint32_t constants;   // float constant registers
    uint32_t samplers;
    uint32_t loops;     // nesting of loop and rep
    uint32_t calls;     // nesting of call and callnz
    uint32_t branches;  // nesting of if
};

// The limits of an HLSL profile name ("vs_2_0"); null for one unknown.
const ShaderProfileLimits* hlslProfileLimits(const std::string& profile);

// An HLSL program as SPIR-V: "" when it fits the profile, else the compile
// error naming the limit it passes. Counted as the code after inlining
// (every call is its callee's code again), in time linear in the code.
std::string spirvBeyondLimits(const uint32_t* words, size_t count, const ShaderProfileLimits& limits);

// Shader bytecode of `count` tokens (the version token first): "" when it
// fits the limits of its version, else the error naming the limit it
// passes (or its version, when no profile has it). Subroutines count as
// inlined at each call, as the driver inlines them.
std::string bytecodeBeyondLimits(const uint32_t* code, size_t count);

}  // namespace platform
