#pragma once
// The game server's view of the user's walk: the cell it last knew and the
// step reports (276) and walk ends (277) the client sends. Every report must
// start at the known cell, its steps must lead to the cell it names, and
// the bytes after its valid steps must be zero.
#include <cstdint>
#include <string>

namespace testserver {

class UserWalk {
public:
    static constexpr uint16_t kMsgSteps = 276;
    static constexpr uint16_t kMsgStop = 277;

    void place(int32_t column, int32_t row) {
        column_ = column;
        row_ = row;
        placed_ = true;
    }
    bool placed() const { return placed_; }
    int32_t column() const { return column_; }
    int32_t row() const { return row_; }
    // Empty when the record continues the walk (the cell moves on), else
    // what is wrong with it.
    std::string apply(const uint8_t* record, uint32_t length);

private:
    int32_t column_ = 0;
    int32_t row_ = 0;
    bool placed_ = false;
};

}  // namespace testserver
