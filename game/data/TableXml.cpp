/*
 * Turns a table file of the virtual file system into a parsed document and reports what is wrong
 * with it. Loading reads the bytes, cuts them at the first zero byte, checks the nesting and only
 * then parses. A true result does not mean the XML was sound: the parse error stays in the
 * document, where tableRoot looks for it and logs it.
 */
#include "game/data/TableXml.h"

#include <tinyxml.h>

#include "engine/scene/config/Config.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/server/FileRef.h"
#include "vfs/File.h"

namespace game {

namespace {
constexpr int kFileRead = 1;  // the kernel file API's read flag
}

bool parseTableXml(const std::string& bytes, TiXmlDocument& document) {
    // This has to come before Parse, which descends recursively into nested elements and could use
    // up the stack on a very deep document.
    if (!vexel::kernel::xmlNestingWithin(bytes.c_str(), bytes.size())) {
        vexel::kernel::logError("[game::parseTableXml] elements nest deeper than %d levels; refused.\r\n",
                                vexel::kernel::kMaxXmlNesting);
        return false;
    }
    document.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return true;
}

bool readBinaryFile(const char* path, std::string& bytes) {
    vexel::kernel::l3FileRef file(path, kFileRead);
    if (!file) return false;
    const int32_t size = file->GetSize();
    bytes.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // A size of zero or less skips the read and gives an empty string, still with true. The resize
    // then trims to what was read: 100 bytes stated and 60 read leave 60, a failed read leaves
    // none.
    const int32_t got = size > 0 ? file->Read(bytes.data(), size) : 0;
    bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
    return true;
}

bool readTableFile(const char* path, std::string& bytes) {
    if (!readBinaryFile(path, bytes)) return false;
    // The parser reads up to the first zero byte.
    bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    return true;
}

bool loadTableXml(const char* path, TiXmlDocument& document) {
    std::string bytes;
    return readTableFile(path, bytes) && parseTableXml(bytes, document);
}

std::string configFile(const char* name) { return vexel::engine::Config::getInstance().configFolder + name; }

std::string tableProblem(const std::string& path, const TiXmlDocument& document) {
    std::string text = "<" + path + ">";
    if (!document.Error()) return text;
    text += std::string(": ") + document.ErrorDesc();
    // The parser knows the place only for some errors (0 when it does not).
    if (document.ErrorRow() > 0)
        text += " (line " + std::to_string(document.ErrorRow()) + ", column " + std::to_string(document.ErrorCol()) +
                ")";
    return text;
}

void logNoRoot(const char* caller, const char* what, const std::string& path, const TiXmlDocument& document) {
    const size_t length = std::char_traits<char>::length(what);
    // A text that already ends in a blank gets no second one. Testing the length first keeps an
    // empty text from being indexed before its start.
    const char* gap = length > 0 && what[length - 1] == ' ' ? "" : " ";
    vexel::kernel::logError("[%s]%s%s%s.\r\n", caller, what, gap, tableProblem(path, document).c_str());
}

const TiXmlElement* tableRoot(const TiXmlDocument& document, const char* rootName, const char* caller,
                              const char* what, const std::string& path) {
    const TiXmlElement* root = document.FirstChildElement(rootName);
    if (root == nullptr) {
        logNoRoot(caller, what, path, document);
    } else if (document.Error()) {
        vexel::kernel::logError("[%s] %s; what came before it is read.\r\n", caller,
                                tableProblem(path, document).c_str());
    }
    return root;
}

}  // namespace game
