#pragma once
// The compiler of the engine script language: turns one script text into an
// expression tree inside a script unit, in a single pass over the parse.
// The first error ends the compilation; it is logged at the Info level as
// "line(<n>) <message>.\n" with the line where the scanner stands.
//
// One compilation at a time, on the main thread; a compilation must not be
// started from within another (a native function or class lookup it calls).
#include <cstdint>
#include <string_view>

namespace vexel::kernel {

class ExpUnit;

// Compiles text (up to its first NUL) into unit. On failure, stores the
// line where the compiler stopped in *errorLine (when given) and answers
// false; the unit keeps what was bound to it before the error, such as a
// main set by an earlier complete function. The unit's own scope holds the
// host's bindings, which the script may name.
bool compileScript(std::string_view text, int32_t* errorLine, ExpUnit* unit);

// Logs "line(<current line>) <message>.\n" at the Info level.
void reportCompileError(const char* message);

}  // namespace vexel::kernel
