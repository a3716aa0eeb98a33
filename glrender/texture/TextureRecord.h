#pragma once
// Pieces of the texture, texture-map and group binary forms shared by their
// readers and writers: the length-prefixed name (length n including the
// terminator, then n bytes) and the render device found by name.
#include <string>

#include "glrender/material/BinaryRecord.h"

namespace vexel::glrender {

class IRenderDevice;

// n must satisfy 1 <= n <= bytes left; the text always ends at a zero,
// whatever the stored bytes hold.
bool ReadRecordName(RecordReader& in, std::string& out, const char* what);
bool SkipRecordName(RecordReader& in, const char* what);
void WriteRecordName(RecordWriter& out, const std::string& text);

// The object "$RenderDevice", null when there is none.
IRenderDevice* FindRenderDevice();

}  // namespace vexel::glrender
