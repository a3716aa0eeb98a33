#pragma once
// The character parameter table: per job (and per monster and pet kind) the
// growth rates and the coefficients that turn attributes and level into hit
// points, magic points and combat values. Two file forms hold the same
// rows: "charparam.bin" (rows of 78 little-endian int32) and "charparam.xml"
// (one "row" element per row, one attribute per value). Both keep every
// group's base multiplied by 256.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

class FormulaManager;

namespace game {

constexpr size_t kCharParamValues = 78;
constexpr size_t kCharParamRowBytes = kCharParamValues * sizeof(int32_t);
static_assert(kCharParamRowBytes == 312);

// One row in file order: 0 the encoded job id, 1..5 the growth rates and
// points per level (strength, vitality, agility, intelligence), then twelve
// groups of six (base, strength, vitality, agility, intelligence and level
// factors).
using CharParamRow = std::array<int32_t, kCharParamValues>;

// The XML attribute of each row index.
extern const char* const kCharParamAttributes[kCharParamValues];

// The table key of an encoded job id: above 300000000 the id less
// 300000000; above 200000000 up to 300000000 key 0; 100000001 ..
// 199999999 the negative 100000000 - id; any other id has no key.
std::optional<int32_t> charParamJobKey(int32_t id);

// Shifts the twelve bases down by 8 bits (arithmetic: -300 becomes -2) and
// registers the row under its job key; false for a row without a key.
bool registerCharParamRow(CharParamRow row, FormulaManager& formulas);

// The rows of the binary form: consecutive 312-byte rows until fewer
// remain (the rest is ignored). Returns the rows registered.
int32_t addCharParamsBin(const std::string& bytes, FormulaManager& formulas);
// The rows of the XML form: every top-level "row" element. Returns the rows
// registered, or -1 (logged) when the text does not parse.
int32_t addCharParamsXml(const std::string& bytes, FormulaManager& formulas);

// The table from the configuration folder, once: "charparam.bin" when it
// exists, else "charparam.xml". True when the formula manager holds
// parameters already or a file was read; false when neither opens or the
// XML does not parse.
bool loadCharParamTable(FormulaManager& formulas);

}  // namespace game
