/*
 * Reads indexed entries and fixed-size texts out of the packed records, and rewrites the guild
 * tenet in place. Each getter checks its index before it touches the array, but a bad index is
 * answered differently: the pet and skill getters give 0 silently, the buff getters log and give
 * all bits set, and the rank name getter returns false. The text getters return a std::string
 * built from the bytes up to the first zero.
 */
#include "game/data/records/GameRecords.h"

#include <cstring>

#include "kernel/runtime/Log.h"

namespace tarrow {
namespace {

// The index error of the buff getters: "nIndex out of range" in code page
// 936, as the log has always shown it.
#define FERRO_INDEX_OUT_OF_RANGE "nIndex\xb3\xac\xb3\xf6\xb7\xb6\xce\xa7\xc1\xcb. \r\n"

// strnlen stops at the field's size, so a field filled to its last byte without a zero is still
// read only within its bounds.
std::string fixedText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

}  // namespace

uint16_t PetData_Ver0::getLearnedSkillID(int32_t index) const {
    return index >= 0 && index < kLearnedSkills ? skillIds[index].get() : 0;
}

uint8_t PetData_Ver0::getLearnedSkillLevel(int32_t index) const {
    return index >= 0 && index < kLearnedSkills ? skillLevels[index] : 0;
}

std::string PetData_Ver0::getName() const { return fixedText(name, sizeof name); }

uint16_t BuffInfo::getFunc(uint32_t index) const {
    if (index >= kFuncs) {
        vexel::kernel::logError("[BuffInfo::getFunc]" FERRO_INDEX_OUT_OF_RANGE);
        return 0xffff;
    }
    return func[index];
}

uint32_t BuffInfo::getValueX(uint32_t index) const {
    if (index >= kFuncs) {
        vexel::kernel::logError("[BuffInfo::getValueX]" FERRO_INDEX_OUT_OF_RANGE);
        return 0xffffffffu;
    }
    return valueX[index];
}

uint32_t BuffInfo::getValueY(uint32_t index) const {
    if (index >= kFuncs) {
        vexel::kernel::logError("[BuffInfo::getValueY]" FERRO_INDEX_OUT_OF_RANGE);
        return 0xffffffffu;
    }
    return valueY[index];
}

std::string GuildData::getTenet() const { return fixedText(tenet, sizeof tenet); }

void GuildData::setTenet(const char* text) {
    constexpr size_t kWritable = kTenetBytes - 1;
    const size_t n = text != nullptr ? strnlen(text, kWritable) : 0;
    // A null text arrives here with n = 0 and must not reach memcpy; the memset below then clears
    // all 256 writable bytes.
    if (n > 0) std::memcpy(tenet, text, n);
    std::memset(tenet + n, 0, kWritable - n);
}

bool GuildData::getRankName(uint32_t rank, std::string& out) const {
    // On false, out keeps what the caller had in it.
    if (rank >= static_cast<uint32_t>(kRanks)) return false;
    out = fixedText(rankNames[rank], kRankNameBytes);
    return true;
}

uint16_t SkillInfo::getSkillFunc(int32_t index) const { return index >= 0 && index < kFuncs ? func[index].get() : 0; }

int32_t SkillInfo::getSkillValueX(int32_t index) const {
    return index >= 0 && index < kFuncs ? valueX[index].get() : 0;
}

int32_t SkillInfo::getSkillValueY(int32_t index) const {
    return index >= 0 && index < kFuncs ? valueY[index].get() : 0;
}

}  // namespace tarrow
