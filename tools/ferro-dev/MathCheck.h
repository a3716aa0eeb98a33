#pragma once
#include <string>
#include <vector>

namespace ferrodev {

// A handful of math identities the rest of the engine leans on. Returns the
// names of the ones that failed.
std::vector<std::string> mathSelfCheck();

}  // namespace ferrodev
