#pragma once
// The accessor lives with the scene core, so that node classes of every
// library can use it.
#include "engine/scene/AlwaysSavedAttrib.h"
