#pragma once
// The parts of the server's message table (Scenario.cpp joins them in this
// order). Every record is laid out field by field as the protocol gives it,
// not taken from the client's structures.
#include <vector>

#include "tools/testserver/Scenario.h"

namespace testserver {

std::vector<MessageLayout> worldMessages();
std::vector<MessageLayout> battleTradeMessages();
std::vector<MessageLayout> dialogMessages();

}  // namespace testserver
