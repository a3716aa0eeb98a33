#include "tools/ferro-launcher/TownRequests.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Input.h"
#include "platform/Window.h"

#include "tools/ferro-launcher/Controls.h"
#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

bool acceptDuel(Launcher& host, const ServerMarkWait& waitForMark) {
    if (!waitForMark("duel-asked", std::chrono::seconds(60))) {
        std::printf("duel not asked\n");
        return false;
    }
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    const auto accept = awaitControl(probe, [](const auto& all) { return newestBoxOk(all); });
    std::printf("duel question %s\n", accept ? "shown" : "not shown");
    if (accept) {
        describeControl("duel's accept", *accept);
        clickOn(host, probe, *accept);
    }
    probe.detach();
    const bool answered = accept && waitForMark("duel-answered", std::chrono::seconds(30));
    std::printf("duel %s\n", answered ? "accepted" : "not accepted");
    return answered;
}

namespace {

struct OpenInventory {
    WidgetAnswer toolbarButton;  // opens and closes the inventory
    WidgetAnswer firstCell;
};

// The inventory opened with the toolbar's item button (unless it is open
// already) and its first cell awaited: the cell grid's top-left corner, 38
// pixels square. Prints whether the inventory opened.
std::optional<OpenInventory> openInventory(Launcher& host, const WorldProbe& probe) {
    auto control = [&](const char* name) { return awaitControl(probe, [&](const auto& all) { return named(all, name); }); };
    const auto toolbarItem = control("maintoolbar.button.item");
    // The button toggles the inventory: a click on an open one closes it.
    const auto now = probe.widgets();
    const auto shownCells = now ? named(*now, "item.cell.item") : std::nullopt;
    if (toolbarItem && !(shownCells && shownCells->visible)) clickOn(host, probe, *toolbarItem);
    const auto cells = toolbarItem ? control("item.cell.item") : std::nullopt;
    std::printf("inventory %s\n", cells ? "opened" : "not opened");
    if (!cells) return std::nullopt;
    WidgetAnswer first = *cells;
    first.width = 38;
    first.height = 38;
    return OpenInventory{*toolbarItem, first};
}

// The newest shown link of that key in the chat log's main log.
std::optional<WidgetAnswer> newestChatLink(const std::vector<WidgetAnswer>& all, const std::string& key) {
    const std::string name = "chatlog.edit.chatlog.link." + key;
    std::optional<WidgetAnswer> newest;
    for (const WidgetAnswer& widget : all)
        if (widget.name == name && widget.visible && widget.width > 0) newest = widget;
    return newest;
}

}  // namespace

bool linkItemAndAskForBo(Launcher& host, const ServerMarkWait& waitForMark) {
    if (!waitForMark("bag-filled", std::chrono::seconds(60))) {
        std::printf("bag not filled\n");
        return false;
    }
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    bool linked = false;
    auto lastCellClick = std::chrono::steady_clock::now();
    if (const auto inventory = openInventory(host, probe)) {
        clickOn(host, probe, inventory->firstCell, HeldKey::Shift);
        waitFrames(probe, 2);
        host.post(platform::WM_CHAR, platform::VK_RETURN, 0);
        linked = waitForMark("item-linked", std::chrono::seconds(30));
        // The inventory stays open for the give; the next click on its
        // cell must not fall within the half second that makes two clicks
        // a double click (which would use the item).
        lastCellClick = std::chrono::steady_clock::now();
    }
    std::printf("item link %s\n", linked ? "sent" : "not sent");
    // Bo's newest line; his name leads it.
    const auto name = linked ? awaitControl(probe, [](const auto& all) { return newestChatLink(all, "1|Bo"); })
                             : std::nullopt;
    bool asked = false;
    if (name) {
        describeControl("Bo's name in the chat log", *name);
        clickOn(host, probe, *name, HeldKey::Shift);
        asked = waitForMark("name-asked", std::chrono::seconds(30));
    }
    probe.detach();
    std::this_thread::sleep_until(lastCellClick + std::chrono::milliseconds(600));
    std::printf("Bo's details %s\n", asked ? "asked" : "not asked");
    return linked && asked;
}

bool giveFirstItem(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickPlayer,
                   const std::function<void(const char*)>& shown) {
    if (!waitForMark("bag-filled", std::chrono::seconds(60))) {
        std::printf("bag not filled\n");
        return false;
    }
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    auto control = [&](const char* name) { return awaitControl(probe, [&](const auto& all) { return named(all, name); }); };
    const auto inventory = openInventory(host, probe);
    bool asked = false;
    if (inventory) {
        shown("the inventory");
        clickOn(host, probe, inventory->firstCell);
        waitFrames(probe, 2);
        const auto give = control("item.button.give");
        if (give) {
            describeControl("inventory's give button", *give);
            clickOn(host, probe, *give);
            waitFrames(probe, 2);
            // The inventory closes again with the toolbar's button, out of
            // the way of the receiver; the give stays chosen and the cell
            // selected.
            clickOn(host, probe, inventory->toolbarButton);
            waitFrames(probe, 2);
        }
        const bool picked = give && clickPlayer();
        const auto ok = picked ? control("give.button.ok") : std::nullopt;
        std::printf("give dialog %s\n", ok ? "opened" : "not opened");
        if (ok) {
            shown("the give dialog");
            // What the dialog offers: the item's name and the count.
            if (const auto all = probe.widgets()) {
                const auto item = named(*all, "give.label.item");
                const auto count = named(*all, "give.edit.item");
                std::printf("give dialog offers %s x %s\n", item && item->visible ? "an item" : "no item",
                            count ? count->caption.c_str() : "?");
            }
            describeControl("give's OK", *ok);
            clickOn(host, probe, *ok);
            asked = waitForMark("item-given", std::chrono::seconds(30));
        }
    }
    probe.detach();
    std::printf("item %s\n", asked ? "given" : "not given");
    return asked;
}

}  // namespace launcher
