#include "game/app/battle/Battle.h"

namespace {
CBattle* g_current = nullptr;
}

CBattle* CBattle::current() { return g_current; }
void CBattle::setCurrent(CBattle* battle) { g_current = battle; }
