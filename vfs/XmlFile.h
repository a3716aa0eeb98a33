#pragma once
// TinyXML documents read from and written to files of the tree (text mode).
class TiXmlDocument;

namespace vexel::kernel {

// False when the file does not open, or (with an Error line) when it nests
// elements deeper than kMaxXmlNesting; otherwise parses the whole file and
// returns true, leaving a parse error in the document.
bool loadXmlDocument(const char* path, TiXmlDocument& document);
// False when the file does not open for writing; otherwise writes the
// printed document and returns true.
bool saveXmlDocument(const char* path, TiXmlDocument& document);

}  // namespace vexel::kernel
