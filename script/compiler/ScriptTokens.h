#pragma once
// Token codes shared by the scanner and the parser of the engine script
// language. A single-character operator is its own character code; 0 ends
// the input. Codes 257 and 279 are reserved and never produced.
#include <cstdint>

namespace vexel::kernel {

enum ScriptToken : int32_t {
    kTokEnd = 0,
    kTokElse = 258,
    kTokFor = 259,
    kTokIf = 260,
    kTokInt = 261,
    kTokFloat = 262,
    kTokString = 263,
    kTokObject = 264,
    kTokDo = 265,
    kTokWhile = 266,
    kTokAndAnd = 267,
    kTokEqual = 268,
    kTokNotEqual = 269,
    kTokGreaterEqual = 270,
    kTokLessEqual = 271,
    kTokOrOr = 272,
    kTokIdentifier = 273,
    kTokIntLiteral = 274,
    kTokFloatLiteral = 275,
    kTokStringLiteral = 276,
    kTokBreak = 277,
    kTokContinue = 278,
    kTokVec2 = 280,
    kTokVec3 = 281,
    kTokVec4 = 282,
    kTokMat22 = 283,
    kTokMat33 = 284,
    kTokMat44 = 285,
    kTokShiftLeft = 286,
    kTokShiftRight = 287,
    kTokVoid = 288,
    kTokReturn = 289,
    kTokIncrement = 290,
    kTokDecrement = 291,
    kTokSuspend = 292,
    kTokNull = 293,
    kTokAddAssign = 294,
    kTokSubAssign = 295,
    kTokMulAssign = 296,
    kTokDivAssign = 297,
    kTokOrAssign = 298,
    kTokAndAssign = 299,
    kTokXorAssign = 300,
    kTokShiftLeftAssign = 301,
    kTokShiftRightAssign = 302,
    kTokModAssign = 303,
    kTokNew = 304,
    kTokArraySize = 305,
    kTokResizeArray = 306,
};

}  // namespace vexel::kernel
