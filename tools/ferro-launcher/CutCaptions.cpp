/*
 * Asks the client for its controls through a probe attached for that one look, and adds to the
 * record what earlier looks have not reported.
 */
#include "tools/ferro-launcher/CutCaptions.h"

#include <algorithm>
#include <cstdio>

#include "tools/ferro-launcher/WorldProbe.h"

namespace launcher {

void CutCaptions::look(uint32_t renderWindow, const std::string& where) {
    WorldProbe probe;
    if (!probe.attach(renderWindow)) return;
    const auto all = probe.widgets();
    probe.detach();
    if (!all) return;
    for (const WidgetAnswer& widget : *all) {
        if (!widget.visible || !widget.captionCut) continue;
        // The plain name is compared, because found_ also carries the place: a control cut in two
        // places is kept with the first only.
        if (std::find(names_.begin(), names_.end(), widget.name) != names_.end()) continue;
        names_.push_back(widget.name);
        found_.push_back(widget.name + " (" + where + ")");
        std::printf("caption cut to fit: %s at %d,%d %dx%d (%s)\n", widget.name.c_str(), widget.x, widget.y,
                    widget.width, widget.height, where.c_str());
    }
}

}  // namespace launcher
