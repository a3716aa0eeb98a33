/*
 * Gathers every shown chat log control that reaches into the viewport's lower third into one
 * message, so a single call reports them all.
 */
#include "tools/ferro-launcher/BattleView.h"

namespace launcher {

std::string chatLogOverBattle(const std::vector<WidgetAnswer>& all, int32_t viewportHeight) {
    // The third rounds down: height 1000 gives 1000 - 333 = 667.
    const int32_t lowerThird = viewportHeight - viewportHeight / 3;
    std::string problem;
    for (const WidgetAnswer& widget : all) {
        // The dot keeps out names like "chatlog2".
        const bool ofLog = widget.name == "chatlog" || widget.name.rfind("chatlog.", 0) == 0;
        if (!ofLog || !widget.visible || widget.name.find(".link.") != std::string::npos) continue;
        const int32_t bottom = widget.y + widget.height;
        // A control ending exactly at the limit passes.
        if (bottom <= lowerThird) continue;
        problem += (problem.empty() ? "" : ", ") + widget.name + " down to y " + std::to_string(bottom);
    }
    if (problem.empty()) return problem;
    return "the chat log covers the battle's lower third (from y " + std::to_string(lowerThird) + " of " +
           std::to_string(viewportHeight) + "): " + problem;
}

}  // namespace launcher
