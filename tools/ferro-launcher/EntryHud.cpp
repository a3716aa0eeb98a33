/*
 * Compares the portrait's two captions with the expected numbers and joins each mismatch into one
 * text, which stays empty when both agree.
 */
#include "tools/ferro-launcher/EntryHud.h"

#include <cstdio>
#include <optional>

#include "tools/ferro-launcher/Controls.h"

namespace launcher {

namespace {

// Whether the caption reads "value/maximum" with maximum >= value.
bool readsValue(const std::string& caption, int32_t value) {
    int read = 0, maximum = 0;
    char rest = 0;
    // The %c catches whatever is left after the maximum: for 120, "120/150" gives 2 conversions
    // and passes, "120/150x" gives 3 and is refused, as is "120/100".
    return std::sscanf(caption.c_str(), "%d/%d%c", &read, &maximum, &rest) == 2 && read == value && maximum >= value;
}

}  // namespace

std::string entryHudProblem(const WorldProbe& probe, int32_t hp, int32_t mp) {
    const auto all = probe.widgets();
    if (!all) return "the client did not answer for its controls";
    std::string problem;
    for (const auto& [name, value] : {std::pair{"portraituser.hp", hp}, std::pair{"portraituser.mp", mp}}) {
        const auto bar = named(*all, name);
        // A missing bar is reported like one with an empty caption.
        const std::string caption = bar ? bar->caption : std::string();
        std::printf("entry: %s reads \"%s\"\n", name, caption.c_str());
        if (!bar || !readsValue(caption, value))
            problem += (problem.empty() ? "" : ", ") + std::string(name) + " reads \"" + caption + "\", not " +
                       std::to_string(value) + "/its maximum";
    }
    return problem;
}

}  // namespace launcher
