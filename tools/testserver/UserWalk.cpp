/*
 * Checks the client's walk reports against the cell the server knows, and moves that cell only
 * when a step report passes every check. A walk end leaves it where it is.
 */
#include "tools/testserver/UserWalk.h"

namespace testserver {

namespace {

// The eight neighbours by direction code, laid out by the protocol.
constexpr int32_t kOffsets[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// The cast to int16_t restores the sign: bytes ff ff give -1, not 65535.
int32_t signed16(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

std::string UserWalk::apply(const uint8_t* record, uint32_t length) {
    if (record == nullptr || length < 2) return "no record";
    const uint16_t id = static_cast<uint16_t>(record[0] | (record[1] << 8));
    if (id == kMsgStop) return length == 3 && record[2] == 0 ? "" : "a walk end of " + std::to_string(length) + " bytes";
    if (id != kMsgSteps) return "message " + std::to_string(id) + " is no walk report";
    if (length != 16 && length != 24) return "a step report of " + std::to_string(length) + " bytes";
    if (!placed_) return "a step report before the user was placed";
    const uint8_t count = record[2];
    if (count < 1 || count > 5) return "a step report with " + std::to_string(count) + " steps";
    // The steps run on copies, so a rejected report leaves the known cell unchanged. From (10,
    // 20), codes 0 and 1 lead to (11, 20) and then (12, 21).
    int32_t column = column_, row = row_;
    for (uint8_t i = 0; i < count; ++i) {
        const uint8_t code = record[3 + i];
        if (code > 7) return "step code " + std::to_string(code);
        column += kOffsets[code][0];
        row += kOffsets[code][1];
    }
    // With a count of 2, the bytes at 5, 6 and 7 must be zero; the cell the report names begins at
    // 8.
    for (uint8_t i = count; i < 5; ++i)
        if (record[3 + i] != 0) return "padding byte " + std::to_string(3 + i) + " is not zero";
    const int32_t reportedColumn = signed16(record + 8), reportedRow = signed16(record + 10);
    if (column != reportedColumn || row != reportedRow)
        return "steps from (" + std::to_string(column_) + ", " + std::to_string(row_) + ") reach (" +
               std::to_string(column) + ", " + std::to_string(row) + "), the report names (" +
               std::to_string(reportedColumn) + ", " + std::to_string(reportedRow) + ")";
    column_ = column;
    row_ = row;
    return "";
}

}  // namespace testserver
