#pragma once
// The effects the buff list shows: a common interface and the kinds that do
// not come from the server's VIP message (timed effects and quest time
// limits; the VIP kind is in VIPData.h). The list never owns an effect.
// Main thread only.
#include <cstdint>
#include <string>

#include <span>

#include "engine/gui/popups/Prompt.h"
#include "game/data/HintFormat.h"

class BuffData {
public:
    BuffData() = default;
    BuffData(const BuffData&) = default;
    BuffData& operator=(const BuffData&) = default;
    virtual ~BuffData() = default;

    // Whether the effect is still active; a VIP effect may write its VIP
    // type into vipType (the caller clears it to 0 first).
    virtual bool isValid(uint8_t& vipType) = 0;
    // Adds the description lines; false when nothing was added.
    virtual bool fillPrompt(vexel::engine::QePrompt& prompt) = 0;
    virtual uint16_t getIcon() const = 0;
    virtual bool isQuestBuff() const { return false; }

    // Copied along with a quest effect; nothing reads it.
    int32_t m_nBase = -1;
};

// A quest's time limit: active while the quest manager reports time left.
class QuestBuffData : public BuffData {
public:
    QuestBuffData(uint16_t taskId, uint16_t icon) : m_wTaskId(taskId), m_wIcon(icon) {}

    bool isValid(uint8_t& vipType) override;
    bool fillPrompt(vexel::engine::QePrompt& prompt) override;
    uint16_t getIcon() const override { return m_wIcon; }
    bool isQuestBuff() const override { return true; }

    uint16_t taskId() const { return m_wTaskId; }

private:
    uint16_t m_wTaskId;
    uint16_t m_wIcon;
};

// An effect with a description that ends at a game-clock time.
class TimeBuffData : public BuffData {
public:
    // The end time is the duration added to the game clock's now.
    TimeBuffData(const char* text, uint32_t durationSeconds);

    bool isValid(uint8_t& vipType) override;
    bool fillPrompt(vexel::engine::QePrompt& prompt) override;
    uint16_t getIcon() const override { return 1; }

    uint32_t endTime() const { return m_dwEndTime; }
    const std::string& text() const { return m_sText; }

private:
    uint32_t m_dwEndTime = 0;
    std::string m_sText;
};

// Adds a string table entry formatted with the arguments as one prompt
// line. The entry is a downloaded format: a conversion that does not fit
// its argument adds nothing (logged with the key). False when no line was
// added.
bool addPromptLine(vexel::engine::QePrompt& prompt, const char* key, std::span<const game::FormatArg> args);
template <class... Args>
bool addPromptLineM(vexel::engine::QePrompt& prompt, const char* key, const Args&... args) {
    const game::FormatArg list[] = {game::FormatArg(args)..., game::FormatArg(0)};
    return addPromptLine(prompt, key, std::span<const game::FormatArg>(list, sizeof...(Args)));
}
