#pragma once
// The numbers of the sample site's chat log layout (gui/chatlog.xml), read
// from the file itself: the cases expect the dialog to place its controls
// where the layout says, whatever the sample's numbers are.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>

#include "platform/HostFiles.h"

namespace ferro::test {

struct LayoutNumbers {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t alignX = 0, alignY = 0;  // 0 from the left / top, 1 from the right / bottom
};

// The rectangle (and alignment) of the control with this id in the sample's
// chat log layout; a failure, and zeros, when the layout has none.
inline LayoutNumbers chatLogLayout(const std::string& id) {
    std::string text;
    const std::filesystem::path file = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/gui/chatlog.xml";
    if (!platform::readWholeFile(file.string(), &text)) {
        ADD_FAILURE() << "cannot read " << file;
        return {};
    }
    // The control's own <rect>: the first one after its id, before any other id.
    const std::string quoted = std::regex_replace(id, std::regex("\\."), "\\.");
    const std::regex rect("id=\"" + quoted + "\"[^>]*>[^i]*?<rect value=\"(-?\\d+),(-?\\d+),(-?\\d+),(-?\\d+)\""
                          "(?: align=\"(\\d+),(\\d+),\\d+,\\d+\")?");
    std::smatch m;
    if (!std::regex_search(text, m, rect)) {
        ADD_FAILURE() << file << " has no rectangle for " << id;
        return {};
    }
    LayoutNumbers n{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
    if (m[5].matched) {
        n.alignX = std::stoi(m[5]);
        n.alignY = std::stoi(m[6]);
    }
    return n;
}

}  // namespace ferro::test
