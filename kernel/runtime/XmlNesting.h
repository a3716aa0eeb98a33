#pragma once
// A bound on how deeply an XML text nests its elements, checked before the
// recursive XML parser sees the text: a file nested without end (a few
// hundred kilobytes of "<a>") would otherwise exhaust the stack.
#include <cstddef>

namespace vexel::kernel {

// The deepest nesting the engine's configuration and data files may have.
// Readers with a tighter rule of their own (scenes, layouts) pass theirs.
constexpr int kMaxXmlNesting = 256;

// True when the XML text nests elements no deeper than limit. A cheap scan
// of the markup (comments, declarations and quoted values skipped); it
// only bounds the depth, the parser still judges the text.
bool xmlNestingWithin(const char* text, size_t size, int limit = kMaxXmlNesting);

}  // namespace vexel::kernel
