#pragma once
// Reading the game's downloaded XML tables. Their texts are code page 936
// bytes (the files declare "gb2312"), so they are parsed in the parser's
// legacy mode, which passes the bytes through unchanged; read as UTF-8 a
// double-byte character could swallow the quote that closes an attribute.
#include <string>

class TiXmlDocument;
class TiXmlElement;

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

// What is wrong with a table file that has no root to read: "<path>" and,
// when the parser stopped on an error, its complaint, with line and column
// when it knows them.
std::string tableProblem(const std::string& path, const TiXmlDocument& document);
// The Error line of such a table: "[<caller>]<what>" (the caller's own
// text first, as it always was) followed by tableProblem.
void logNoRoot(const char* caller, const char* what, const std::string& path, const TiXmlDocument& document);
// The root element of that name, or null with logNoRoot's line. A root the
// parser found before it stopped on an error is returned (what came before
// the damage is read), with an Error line naming the file and where.
const TiXmlElement* tableRoot(const TiXmlDocument& document, const char* rootName, const char* caller,
                              const char* what, const std::string& path);

}  // namespace game
