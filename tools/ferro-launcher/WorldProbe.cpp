/*
 * Reaches the running client through six entry functions looked up in the loaded game library, and
 * turns their plain records into the launcher's own types. bindProbe must succeed first, since
 * attach refuses while the entry table is empty, and a probe must be attached before its questions
 * reach the client. The table and the unanswered flag are shared by the whole process, so one
 * question that times out while the window still stands silences each probe from then on.
 * waitFrames builds on ask and paces the road by the client's frame count.
 */
#include "tools/ferro-launcher/WorldProbe.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <type_traits>

#include "game/app/LauncherProbe.h"
#include "platform/Window.h"

namespace launcher {

namespace {

// The pointer types are taken from the header's declarations, so a changed signature there carries
// over here. decltype only names the functions, which needs no linking against the library.
struct ProbeEntries {
    decltype(&FerroProbeAttach) attach = nullptr;
    decltype(&FerroProbeDetach) detach = nullptr;
    decltype(&FerroProbeAsk) ask = nullptr;
    decltype(&FerroProbeWidgets) widgets = nullptr;
    decltype(&FerroProbeQuit) quit = nullptr;
    decltype(&FerroProbeCloseConnections) closeConnections = nullptr;
};
ProbeEntries g_entries;
// Nothing here sets it back to false: once raised, it holds for the rest of the process.
std::atomic<bool> g_unanswered{false};

// Prints once that the client stopped taking questions while its window
// is still there (a client that ended answers nothing, and says nothing).
void noteUnanswered(uint32_t window, const char* what) {
    // The window is tested first, so a client that has gone leaves the flag down. exchange returns
    // the old value, so of several threads failing together just one prints.
    if (platform::isWindow(window) && !g_unanswered.exchange(true)) {
        std::printf("[WorldProbe::ask] the client did not take the %s within %u s; the road gives up on the client\n",
                    what, kProbeAnswerMs / 1000);
        std::fflush(stdout);
    }
}

// Copies field by field, turning integer flags into bools. A field added to the entry's record
// must be added here too, or it keeps its default in ProbeAnswer.
ProbeAnswer fromEntry(const FerroProbeAnswer& a) {
    ProbeAnswer out;
    out.frame = a.frame;
    out.inWorld = a.inWorld != 0;
    out.screen = a.screen;
    out.found = a.found != 0;
    out.onScreen = a.onScreen != 0;
    out.x = a.x;
    out.y = a.y;
    out.gridX = a.gridX;
    out.gridY = a.gridY;
    out.moving = a.moving != 0;
    out.mouseOverGui = a.mouseOverGui != 0;
    out.hoveredKind = a.hoveredKind;
    out.hoveredDbid = a.hoveredDbid;
    out.inBattle = a.inBattle != 0;
    out.battleStage = a.battleStage;
    out.hoveredSlot = a.hoveredSlot;
    out.inputTurn = a.inputTurn;
    out.userInputTurn = a.userInputTurn != 0;
    out.moveUnreported = a.moveUnreported != 0;
    out.viewportWidth = a.viewportWidth;
    out.viewportHeight = a.viewportHeight;
    out.videoPlaying = a.videoPlaying != 0;
    out.floatingTexts = a.floatingTexts;
    out.floatX = a.floatX;
    out.floatY = a.floatY;
    out.floatWidth = a.floatWidth;
    out.floatHeight = a.floatHeight;
    return out;
}

}  // namespace

bool bindProbe(platform::Library* library, std::string* missing) {
    auto take = [&](auto& slot, const char* name) {
        if (slot != nullptr) return true;
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(platform::librarySymbol(library, name));
        if (slot == nullptr && missing != nullptr && missing->empty()) *missing = name;
        return slot != nullptr;
    };
    ProbeEntries entries;
    // The single & looks up all six names even after one is missing; && would stop at the first
    // failure.
    const bool all = take(entries.attach, "FerroProbeAttach") & take(entries.detach, "FerroProbeDetach") &
                     take(entries.ask, "FerroProbeAsk") & take(entries.widgets, "FerroProbeWidgets") &
                     take(entries.quit, "FerroProbeQuit") &
                     take(entries.closeConnections, "FerroProbeCloseConnections");
    // The shared table is replaced only by a complete set, so a failed bind leaves the earlier one
    // as it was.
    if (all) g_entries = entries;
    return all;
}

WorldProbe::~WorldProbe() { detach(); }

bool WorldProbe::attach(uint32_t renderWindow) {
    // A second attach without a detach is refused, so one probe holds at most one attachment in
    // the library.
    if (attached_ || g_entries.attach == nullptr || renderWindow == 0 || !platform::isWindow(renderWindow))
        return false;
    attached_ = g_entries.attach() == 1;
    if (attached_) window_ = renderWindow;
    return attached_;
}

void WorldProbe::detach() {
    // Makes a repeated call harmless, as when the destructor follows an explicit detach.
    if (!attached_) return;
    g_entries.detach();
    attached_ = false;
}

std::optional<ProbeAnswer> WorldProbe::ask(ProbeKind kind, int32_t dbid) const {
    if (!attached_ || g_unanswered.load()) return std::nullopt;
    FerroProbeAnswer answer{};
    if (g_entries.ask(static_cast<int32_t>(kind), dbid, &answer, kProbeAnswerMs) != 1) {
        noteUnanswered(window_, "world probe");
        return std::nullopt;
    }
    return fromEntry(answer);
}

std::optional<std::vector<WidgetAnswer>> WorldProbe::widgets() const {
    if (!attached_ || g_unanswered.load()) return std::nullopt;
    std::vector<FerroProbeWidget> records(64);
    int32_t count = g_entries.widgets(records.data(), static_cast<int32_t>(records.size()), kProbeAnswerMs);
    // The returned count can exceed the room offered. With 64 records and a count of 100, the
    // question is asked again with 116, the 16 spare ones covering controls that appear in
    // between.
    if (count > static_cast<int32_t>(records.size())) {
        records.resize(static_cast<size_t>(count) + 16);
        count = g_entries.widgets(records.data(), static_cast<int32_t>(records.size()), kProbeAnswerMs);
    }
    if (count < 0) {
        noteUnanswered(window_, "question for its controls");
        return std::nullopt;
    }
    std::vector<WidgetAnswer> all;
    // Bounded by both numbers, because the second count may again be larger than the room.
    for (int32_t i = 0; i < count && i < static_cast<int32_t>(records.size()); ++i) {
        const FerroProbeWidget& record = records[static_cast<size_t>(i)];
        WidgetAnswer widget;
        // strnlen stops at the array's end, so a name that fills it without a terminator is not
        // read past.
        widget.name.assign(record.name, strnlen(record.name, sizeof record.name));
        widget.x = record.x;
        widget.y = record.y;
        widget.width = record.width;
        widget.height = record.height;
        widget.visible = record.visible != 0;
        widget.captionCut = record.captionCut != 0;
        widget.caption.assign(record.caption, strnlen(record.caption, sizeof record.caption));
        widget.enabled = record.enabled != 0;
        all.push_back(std::move(widget));
    }
    return all;
}

bool WorldProbe::quitClient() const {
    if (!attached_ || g_unanswered.load()) return false;
    if (g_entries.quit(kProbeAnswerMs) == 1) return true;
    noteUnanswered(window_, "request to quit");
    return false;
}

void closeClientConnections() {
    // Needs no attached probe and ignores the unanswered flag; before a successful bindProbe it
    // does nothing.
    if (g_entries.closeConnections != nullptr) g_entries.closeConnections();
}

bool WorldProbe::clientUnanswered() { return g_unanswered.load(); }

std::string describe(const ProbeAnswer& a) {
    char line[320];
    std::snprintf(line, sizeof line, "%s at %d,%d (cell %d,%d%s), %s; under the cursor %d/%d%s%s",
                  a.found ? "found" : "not found", a.x, a.y, a.gridX, a.gridY, a.moving ? ", walking" : "",
                  a.onScreen ? "on screen" : "off screen", a.hoveredKind, a.hoveredDbid,
                  a.mouseOverGui ? " (over the GUI)" : "", a.inBattle ? "; in battle" : "");
    // Appends at the terminator of the first part, with only the remaining room, so a long line is
    // cut and not overrun.
    if (a.inBattle)
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line),
                      " (stage %d, slot %d under the cursor, turn %d)", a.battleStage, a.hoveredSlot, a.inputTurn);
    return line;
}

uint32_t pointParam(int32_t x, int32_t y) {
    // The mask keeps a negative x out of the upper half: -1,2 gives 0x0002FFFF. An ordinary
    // 782,200 gives 0x00C8030E.
    return (static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) & 0xFFFF) << 16;
}

bool waitFrames(const WorldProbe& probe, uint32_t frames) {
    const auto first = probe.ask(ProbeKind::User, 0);
    if (!first) return false;
    // 2000 rounds of 5 ms make the ten seconds; time spent inside ask comes on top.
    for (int i = 0; i < 2000; ++i) {
        const auto now = probe.ask(ProbeKind::User, 0);
        if (!now) return false;
        // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFF to 1 counts as
        // 2 frames.
        if (now->frame - first->frame >= frames) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace launcher
