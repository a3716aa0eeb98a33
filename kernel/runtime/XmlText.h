#pragma once
// XML text handed to the parser with room past its end. The parser, reading
// a text it takes for UTF-8, steps over a character's trail bytes without
// looking at them: a lead byte at the very end of a damaged file took it past
// the text's terminating zero and on through memory that is not the text.
#include <tinyxml.h>

#include <cstddef>

namespace vexel::kernel {

// Parses size bytes of text (a zero byte among them ends the text early, as
// it always did) from a copy followed by enough zero bytes that any such
// step lands on one.
void parseXmlText(TiXmlDocument& document, const char* text, size_t size,
                  TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);

}  // namespace vexel::kernel
