#pragma once
// The math set of the script built-ins: scalar functions over the C
// library, vector lengths, matrix construction, inversion and composition
// (BaseMatrix stored floats, points as rows: p' = p x M), and handles to
// key-frame curves that scripts create, fill and evaluate.
//
// Curve handles index three process-wide tables (float, vec3, vec4 curves)
// that never shrink; a freed slot is reused by the next create of its type.
// Scripts own their handles: nothing frees curves when a script ends. Main
// thread only.
namespace vexel::kernel {

// Registers the math functions, then the math constants, in the script
// library. Names already registered are logged and skipped.
void registerMathLibrary();

}  // namespace vexel::kernel
