/*
 * Turns the bytes of the character parameter table, in either file form, into records held by the
 * formula manager. loadCharParamTable picks the form and reads the file, then the reader for that
 * form fills one row at a time and hands it to registerCharParamRow, so both forms share one rule
 * for keys and scaling. Nothing is remembered here: the manager's own count tells whether the
 * table is loaded.
 */
#include "game/world/CharParams.h"

#include <tinyxml.h>

#include <cstring>

#include "game/data/FormulaManager.h"
#include "game/data/TableXml.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"

namespace game {

// Adjacent literals join, so "HP_" gives "HP_BASE", "HP_STR_FACTOR" and so on, six names in the
// order of a row's group.
#define FERRO_CHARPARAM_GROUP(prefix) \
    prefix "BASE", prefix "STR_FACTOR", prefix "VIT_FACTOR", prefix "AGI_FACTOR", prefix "INT_FACTOR", prefix "LVL_FACTOR"

// Entry i names value i of a row: 6 single values and 12 groups of 6 make 78. A missing name would
// still compile and leave a null pointer at the end.
const char* const kCharParamAttributes[kCharParamValues] = {
    "JOB_ID",        "STR_GROW_RATE", "VIT_GROW_RATE", "AGI_GROW_RATE", "INT_GROW_RATE", "POINT_PER_LVL",
    FERRO_CHARPARAM_GROUP("HP_"),       FERRO_CHARPARAM_GROUP("MP_"),       FERRO_CHARPARAM_GROUP("DAMAGE_"),
    FERRO_CHARPARAM_GROUP("DEFENCE_"),  FERRO_CHARPARAM_GROUP("M_DAMAGE_"), FERRO_CHARPARAM_GROUP("M_DEFENCE_"),
    FERRO_CHARPARAM_GROUP("SPEED_"),    FERRO_CHARPARAM_GROUP("EVADE_"),    FERRO_CHARPARAM_GROUP("TO_HIT_"),
    FERRO_CHARPARAM_GROUP("CRI_HIT_"),  FERRO_CHARPARAM_GROUP("BLOCK_"),    FERRO_CHARPARAM_GROUP("HIT_BACK_"),
};
#undef FERRO_CHARPARAM_GROUP

namespace {
constexpr size_t kFirstGroup = 6;
constexpr size_t kGroupSize = 6;
}  // namespace

// The ranges are tested from the top down: 300000007 gives 7, 250000000 gives 0 and 100000005
// gives -5. Exactly 200000000 falls between the ranges and has no key.
std::optional<int32_t> charParamJobKey(int32_t id) {
    if (id > 300000000) return id - 300000000;
    if (id > 200000000) return 0;
    if (id >= 100000001 && id <= 199999999) return 100000000 - id;
    return std::nullopt;
}

bool registerCharParamRow(CharParamRow row, FormulaManager& formulas) {
    const std::optional<int32_t> key = charParamJobKey(row[0]);
    if (!key) return false;
    // Visits indexes 6, 12 and so on up to 72, the base of each group; a stored 2560 becomes 10.
    // The row came by value, so the caller's copy keeps the unshifted numbers.
    for (size_t i = kFirstGroup; i < kCharParamValues; i += kGroupSize) row[i] >>= 8;
    // The record is the row without its id.
    CharFormulaParam record;
    // Guards the raw copy below against a change in size only; the record's fields must also stay
    // in row order.
    static_assert(sizeof(record) == (kCharParamValues - 1) * sizeof(int32_t));
    std::memcpy(&record, &row[1], sizeof(record));
    formulas.setCharParam(*key, record);
    return true;
}

int32_t addCharParamsBin(const std::string& bytes, FormulaManager& formulas) {
    int32_t registered = 0;
    // A step is taken only when a whole row remains, so the unsigned subtraction cannot wrap. 700
    // bytes give two rows and leave 76 unread.
    for (size_t at = 0; bytes.size() - at >= kCharParamRowBytes; at += kCharParamRowBytes) {
        CharParamRow row;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        // Built byte by byte, so neither the host's byte order nor the alignment of the string's
        // data matters.
        for (size_t i = 0; i < kCharParamValues; ++i, p += 4)
            row[i] = static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                                          uint32_t(p[3]) << 24);
        if (registerCharParamRow(row, formulas)) ++registered;
    }
    return registered;
}

int32_t addCharParamsXml(const std::string& bytes, FormulaManager& formulas) {
    TiXmlDocument document;
    if (!parseTableXml(bytes, document) || document.Error()) {
        vexel::kernel::logError("[CGame::loadCharParams] charparam.xml does not parse: %s\r\n",
                                document.Error() ? document.ErrorDesc() : "nested too deep");
        // Differs from 0, which means the text parsed but no row had a key; the loader counts that
        // as success.
        return -1;
    }
    int32_t registered = 0;
    for (TiXmlElement* element = document.FirstChildElement("row"); element;
         element = element->NextSiblingElement("row")) {
        // An attribute the row lacks, or one that is not a number, reads 0.
        CharParamRow row{};
        for (size_t i = 0; i < kCharParamValues; ++i) {
            int value = 0;
            if (element->QueryIntAttribute(kCharParamAttributes[i], &value) == TIXML_SUCCESS) row[i] = value;
        }
        if (registerCharParamRow(row, formulas)) ++registered;
    }
    return registered;
}

bool loadCharParamTable(FormulaManager& formulas) {
    if (formulas.charParamCount() != 0) return true;
    const uint32_t start = static_cast<uint32_t>(l3Kernel_GetTimeMs());
    std::string bytes;
    // Both lines keep the labels players' log readers already know, the
    // binary's included.
    if (readBinaryFile(configFile("charparam.bin").c_str(), bytes)) {
        // The count is not looked at: once the binary file opens, the XML form is not tried,
        // however few rows it gave.
        addCharParamsBin(bytes, formulas);
    } else {
        if (!readBinaryFile(configFile("charparam.xml").c_str(), bytes)) {
            vexel::kernel::logError("[ItemDBClient::loadItemInfo]Create failed, open charparam.xml failed\n");
            return false;
        }
        if (addCharParamsXml(bytes, formulas) < 0) return false;
    }
    // The unsigned difference stays right when the millisecond counter wraps between the two
    // readings.
    vexel::kernel::logInfo("LoadConfig(%d)charparam.xml.\r\n",
                           static_cast<int32_t>(static_cast<uint32_t>(l3Kernel_GetTimeMs()) - start));
    return true;
}

}  // namespace game
