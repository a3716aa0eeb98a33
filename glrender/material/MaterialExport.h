#pragma once
// Marks the material classes that tools built against libFerrowyn.so use:
// the library is built with hidden visibility, so only what carries this
// attribute is reachable from outside.
#define VEXEL_MATERIAL_EXPORT __attribute__((visibility("default")))
