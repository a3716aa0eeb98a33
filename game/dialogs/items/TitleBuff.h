#pragma once
// TitleBuff: the worn title as an entry of the buff list. Its icon is the
// title record's icon; its prompt is the worn title's prompt.
// Main thread only.
#include <cstdint>

#include "game/battle/buffs/BuffData.h"

class TitleBuff : public BuffData {
public:
    TitleBuff() = default;

    bool isValid(uint8_t&) override { return true; }
    bool fillPrompt(vexel::engine::QePrompt& prompt) override;
    uint16_t getIcon() const override { return icon_; }

    void setIcon(uint16_t icon) { icon_ = icon; }

private:
    uint16_t icon_ = 0;
};
