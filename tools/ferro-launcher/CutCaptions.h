#pragma once
// The captions a player cannot read whole: the shown controls whose caption
// the client cut to fit their rectangle ("..." or its first characters),
// gathered at each picture of the road and where a dialog of the road
// shows. A sample layout whose button is too narrow for its caption fails
// the run.
#include <cstdint>
#include <string>
#include <vector>

namespace launcher {

class CutCaptions {
public:
    // Asks the running client for its controls and keeps each shown one
    // whose caption is cut, once, with where it was seen.
    void look(uint32_t renderWindow, const std::string& where);
    // "control (where)" for each, in the order they were first seen.
    const std::vector<std::string>& found() const { return found_; }

private:
    std::vector<std::string> names_;
    std::vector<std::string> found_;
};

}  // namespace launcher
