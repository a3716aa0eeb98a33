/*
 * Turns hint texts into stacked lines of text nodes and takes them down when their time is up.
 * Ordinary and fixed hints meet in addHint, which lets a Lua script take the text over, or else
 * cuts it into lines with fitChars, hangs a node for each line under the HUD root and calls
 * Layout. Update ages the entries; an expired one returns its nodes through releaseLines to a
 * pool, from which takeTextNode serves new lines first. Positions are set only in Layout, so it
 * has to run after lines come or go. Hints built before attach has given a root are never drawn.
 */
#include "game/app/CGameHint.h"

#include <algorithm>

#include "basic/font/FontApi.h"
#include "basic/font/FontSystem.h"
#include "engine/gui/display/GUIManager.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

using vexel::engine::Ntextsegment;
using vexel::utils::AutoRef;

CGameHint& CGameHint::getInstance() {
    static CGameHint instance;
    return instance;
}

// Only stores the values: lines already shown keep their parent, and their place until the next
// Layout.
void CGameHint::attach(vexel::engine::Group* hudRoot, int32_t windowWidth) {
    hudRoot_ = hudRoot;
    windowWidth_ = windowWidth;
}

void CGameHint::addHintFormatted(uint32_t colour, const char* format, std::span<const game::FormatArg> args) {
    // One buffer for the process, as every hint line is built on the main
    // thread and shown before the next one.
    static std::string buffer;
    if (format == nullptr) return;
    if (game::formatChecked(format, args, kFormatBuffer, buffer) != game::FormatResult::Ok) {
        vexel::kernel::logError("[CGameHint::AddHint]Not enough buffer.\r\n");
        return;
    }
    addHint(buffer.c_str(), colour, false);
}

void CGameHint::addHintText(const char* text, uint32_t colour) { addHint(text, colour, false); }

void CGameHint::AddFixHint(const char* text, uint32_t colour, float seconds) {
    if (scriptShows("Hint_GM", "CGameHint::AddFixHint", text, colour)) return;
    addHint(text, colour, true, seconds);
}

// Calls show(text, rgb) and takes a true result as "handled". A missing table or function, a Lua
// error or no return value all give false, so the built-in hint appears instead. Nothing is popped
// here; the stack guard is left to deal with the values.
bool CGameHint::scriptShows(const char* table, const char* caller, const char* text, uint32_t colour) {
    lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
    if (L == nullptr) return false;
    vexel::kernel::LuaStackGuard stack(L);
    lua_getglobal(L, table);
    if (!lua_istable(L, -1)) return false;
    lua_getfield(L, -1, "show");
    if (!lua_isfunction(L, -1)) return false;
    lua_pushstring(L, text != nullptr ? text : "");
    // The alpha byte is dropped: 0xFF00FF00 reaches the script as 65280.
    lua_pushnumber(L, static_cast<lua_Number>(colour & 0xFFFFFFu));
    if (lua_pcall(L, 2, 1, 0) != 0) {
        vexel::kernel::logLuaCallError(L, caller);
        return false;
    }
    return lua_toboolean(L, -1) != 0;
}

void CGameHint::addHint(const char* text, uint32_t colour, bool fixed, float seconds) {
    // Fixed hints ask this table too, after "Hint_GM" has declined. The script comes before the
    // empty test, so it also sees empty texts.
    if (scriptShows("Hint_Ball", "CGameHint::addHint", text, colour)) return;
    if (text == nullptr || text[0] == '\0') return;
    GameHintEntry* entry;
    // A new fixed hint replaces the old one, whose nodes go to the pool first and are reused
    // below. An empty text has returned already and leaves the old one standing.
    if (fixed) {
        releaseLines(fixed_);
        entry = &fixed_;
        entry->duration = seconds;
    } else {
        entry = &hints_.emplace_back();
        entry->duration = kHintSeconds;
    }
    entry->elapsed = 0.0f;
    entry->colour = colour;
    // Over 512 UTF-16 units the conversion gives an empty text: the entry
    // then lives its time without lines.
    entry->text = vexel::basic::vxFont_ToWide(text, 0, true);
    const float r = static_cast<float>((colour >> 16) & 0xFF) / 256.0f;
    const float g = static_cast<float>((colour >> 8) & 0xFF) / 256.0f;
    const float b = static_cast<float>(colour & 0xFF) / 256.0f;
    const float a = static_cast<float>((colour >> 24) & 0xFF) / 256.0f;
    std::u16string rest = entry->text;
    int32_t n = fitChars(rest);
    // Each round takes the longest prefix that fits and cuts it off the rest. A count of 0, when
    // not even one character fits, ends the loop and drops the remainder.
    while (n > 0) {
        AutoRef<Ntextsegment> node = takeTextNode();
        if (!node) break;
        node->setTextW(rest.substr(0, static_cast<size_t>(n)).c_str());
        node->setColor(r, g, b, a);
        entry->lines.push_back(node);
        if (hudRoot_ != nullptr) hudRoot_->addChild(node.get());
        if (static_cast<size_t>(n) >= rest.size()) break;
        rest.erase(0, static_cast<size_t>(n));
        n = fitChars(rest);
    }
    Layout();
}

vexel::basic::FontHandle* CGameHint::font() {
    if (font_ == nullptr) {
        if (auto* gui = vexel::engine::GUIManager::getInstance()) font_ = gui->getFont("gamehint");
    }
    return font_;
}

int32_t CGameHint::measure(const char16_t* text, int32_t count) {
    vexel::basic::FontHandle* handle = font();
    // Without a font the width is 0, so fitChars puts the whole text on one line.
    if (handle == nullptr || count <= 0) return 0;
    // Widths as the line nodes draw them: the spacing between characters
    // is process-wide and whoever drew last may have left another.
    const int32_t margin = vexel::basic::charMargin();
    vexel::basic::vxFont_SetCharMargin(0);
    int32_t x = 0, y = 0, w = 0, h = 0;
    vexel::basic::vxFont_CalcUnicodeStringBounds(handle, text, count, &x, &y, &w, &h);
    vexel::basic::vxFont_SetCharMargin(margin);
    return x + w;  // the right edge
}

int32_t CGameHint::fitChars(const std::u16string& text) {
    const int32_t length = static_cast<int32_t>(text.size());
    if (measure(text.c_str(), length) <= kLineWidth) return length;
    // Bisection over the prefix length: halve the step each time, shrink
    // while too wide, grow while it fits.
    int32_t count = length;
    bool growing = false;
    // With characters 10 wide and a length of 60, the counts tried are 30 (fits), 45 (too wide),
    // 38, 41 and 40, which is exactly 400 and ends the search. Otherwise it ends at step 1:
    // growing into a line that is too wide goes back one, shrinking into one that fits stays.
    for (int32_t k = 1;; ++k) {
        const int32_t c = k < 31 && length >= (1 << k) ? length >> k : 1;
        count = growing ? count + c : count - c;
        if (count <= 0) return 0;
        if (count > length) return length;
        const int32_t width = measure(text.c_str(), count);
        if (width == kLineWidth) break;
        if (width > kLineWidth) {
            if (growing && c == 1) {
                --count;
                break;
            }
            growing = false;
        } else {
            if (!growing && c == 1) break;
            growing = true;
        }
    }
    return count;
}

AutoRef<Ntextsegment> CGameHint::takeTextNode() {
    if (!pool_.empty()) {
        AutoRef<Ntextsegment> node = pool_.back();
        pool_.pop_back();
        return node;
    }
    vexel::basic::FontHandle* handle = font();
    AutoRef<Ntextsegment> node(dynamic_cast<Ntextsegment*>(vexel::kernel::l3Kernel_CreateObject("Ntextsegment")));
    // Set only on creation; pooled nodes keep their font.
    if (node) node->setFontHandle(handle);
    return node;
}

void CGameHint::releaseLines(GameHintEntry& entry) {
    for (auto& node : entry.lines) {
        // The node leaves the HUD before it is pooled, since a reused one is added as a child
        // again.
        if (hudRoot_ != nullptr) hudRoot_->removeChild(node.get());
        pool_.push_back(node);
    }
    entry.lines.clear();
}

void CGameHint::Layout() {
    int32_t y = kFirstLineY;
    auto place = [&](GameHintEntry& entry) {
        for (auto& node : entry.lines) {
            int32_t w = 0, h = 0;
            node->getTextExtent(nullptr, nullptr, &w, &h);
            node->setPosition(((windowWidth_ - w) >> 1) + kRightOffset, y);
            y += h + kLineGap;
        }
    };
    place(fixed_);
    for (auto& entry : hints_) place(entry);
}

void CGameHint::Update(float dt) {
    bool removed = false;
    for (auto it = hints_.begin(); it != hints_.end();) {
        it->elapsed += dt;
        // Lines are released before the entry is erased; otherwise their nodes would stay on the
        // HUD. Entries without lines expire here as well.
        if (it->duration <= it->elapsed) {
            releaseLines(*it);
            it = hints_.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!fixed_.lines.empty()) {
        fixed_.elapsed += dt;
        if (fixed_.duration <= fixed_.elapsed) {
            releaseLines(fixed_);
            removed = true;
        }
    }
    if (removed) Layout();
}

void CGameHint::removeOldest() {
    if (hints_.empty()) return;
    releaseLines(hints_.front());
    hints_.pop_front();
}

void CGameHint::Clear() {
    while (!hints_.empty()) removeOldest();
    releaseLines(fixed_);
}

void CGameHint::Shutdown() {
    // Takes the lines off the HUD root, so that root must still exist. The pool is emptied
    // afterwards because Clear has just filled it.
    Clear();
    fixed_.lines.clear();
    hints_.clear();
    pool_.clear();
    // The GUI and its fonts go with the application: look the font up again
    // when hints come back.
    font_ = nullptr;
}
