#include "tools/ferro-launcher/TownRequests.h"

#include <chrono>
#include <cstdio>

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

bool giveFirstItem(Launcher& host, const ServerMarkWait& waitForMark, const std::function<bool()>& clickPlayer,
                   const std::function<void(const char*)>& shown) {
    if (!waitForMark("bag-filled", std::chrono::seconds(60))) {
        std::printf("bag not filled\n");
        return false;
    }
    WorldProbe probe;
    if (!probe.attach(host.renderWindow())) return false;
    auto control = [&](const char* name) { return awaitControl(probe, [&](const auto& all) { return named(all, name); }); };
    const auto toolbarItem = control("maintoolbar.button.item");
    if (toolbarItem) clickOn(host, probe, *toolbarItem);
    const auto cells = toolbarItem ? control("item.cell.item") : std::nullopt;
    std::printf("inventory %s\n", cells ? "opened" : "not opened");
    bool asked = false;
    if (cells) {
        shown("the inventory");
        // The first cell: the grid's top-left corner, 38 pixels square.
        WidgetAnswer first = *cells;
        first.width = 38;
        first.height = 38;
        clickOn(host, probe, first);
        waitFrames(probe, 2);
        const auto give = control("item.button.give");
        if (give) {
            describeControl("inventory's give button", *give);
            clickOn(host, probe, *give);
            waitFrames(probe, 2);
            // The inventory closes again with the toolbar's button, out of
            // the way of the receiver; the give stays chosen and the cell
            // selected.
            clickOn(host, probe, *toolbarItem);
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
