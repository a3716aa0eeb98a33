#pragma once
// Reading the game's downloaded XML tables. Their texts are code page 936
// bytes (the files declare "gb2312"), so they are parsed in the parser's
// legacy mode, which passes the bytes through unchanged; read as UTF-8 a
// double-byte character could swallow the quote that closes an attribute.
#include <string>

class TiXmlDocument;

namespace game {

// The whole file of the virtual file system parsed into document. False
// when it does not open, or (with an Error line) when it nests elements
// deeper than the engine's bound. A parse error stays in the document.
bool loadTableXml(const char* path, TiXmlDocument& document);
// The whole file's bytes up to its first zero byte; false when it does
// not open.
bool readTableFile(const char* path, std::string& bytes);
// The whole file's bytes, zero bytes included (binary tables); false when
// it does not open.
bool readBinaryFile(const char* path, std::string& bytes);
// Parses bytes in the same way (the nesting bound included).
bool parseTableXml(const std::string& bytes, TiXmlDocument& document);

// The configuration folder's path of a file name ("/data/config/<name>").
std::string configFile(const char* name);

}  // namespace game
