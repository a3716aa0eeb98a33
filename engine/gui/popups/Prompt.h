#pragma once
// The content of a prompt (tool tip): lines of text, each in its own
// colour, and the screen rectangle of the control it describes. Scripts
// know it as "GUIPrompt"; GUIPrompt names the same class here.
//
// Colours are packed 0xRRGGBBAA. Line texts are UTF-16 and reach the labels
// literally (never as a format).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/gui/widgets/Widget.h"

namespace vexel::engine {

struct PromptLine {
    uint32_t color = 0xFFFFFFFFu;
    std::u16string text;
    bool operator==(const PromptLine&) const = default;
};

class QePrompt {
public:
    static constexpr uint32_t kDefaultColor = 0xFFFFFFFFu;
    // Formatting buffers: narrow bytes and UTF-16 units, terminator included.
    static constexpr size_t kNarrowBuffer = 512;
    static constexpr size_t kWideBuffer = 511;

    QePrompt() = default;

    // Colour of lines added without a colour code.
    void setColor(uint32_t color) { _color = color; }
    uint32_t getColor() const { return _color; }
    // Colour back to white, margins off and 0, no lines; the rectangle stays.
    void clear();
    // CP936 text through parseText.
    void addLine(const char* text);
    // Markup: a line feed or "\n" ends a line; "\c" and six hex digits
    // (RRGGBB) set the colour of the line (the last code of a line wins)
    // and of the lines after it; anything else is text. A "\c" without six
    // hex digits is text too.
    void parseText(std::u16string_view text);
    // Formats code's own format into one line in the prompt's colour (no
    // markup). A result that does not fit its buffer is logged and dropped;
    // false then.
    static bool AddLine(QePrompt& prompt, const char* format, ...) VEXEL_PRINTF_FORMAT(2, 3);
    // A finished CP936 text as one line, as AddLine(prompt, "%s", text)
    // adds it: up to its first zero, bounded by the same buffer.
    static bool AddText(QePrompt& prompt, std::string_view text);
    // The same for a UTF-16 format; %s arguments are UTF-8 text.
    static bool AddLineW(QePrompt& prompt, const char16_t* format, ...);
    void setMargins(bool custom, uint8_t horizontal, uint8_t vertical);

    const std::vector<PromptLine>& getLines() const { return _lines; }
    void addRawLine(uint32_t color, std::u16string text) { _lines.push_back({color, std::move(text)}); }
    // Appends to the text of line index (nothing when there is none).
    void appendToLine(size_t index, std::u16string_view text) {
        if (index < _lines.size()) _lines[index].text.append(text);
    }
    bool hasCustomMargins() const { return _customMargins; }
    uint8_t getMarginH() const { return _marginH; }
    uint8_t getMarginV() const { return _marginV; }

    // Screen rectangle of the described control; the box is placed by it.
    GuiRect _Rect{1, 0, 0, 0};

private:
    uint32_t _color = kDefaultColor;
    std::vector<PromptLine> _lines;
    bool _customMargins = false;
    uint8_t _marginH = 0;
    uint8_t _marginV = 0;
};

using GUIPrompt = QePrompt;

}  // namespace vexel::engine
