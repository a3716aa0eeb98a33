#include "game/data/FilterKeyword.h"

#include <tinyxml.h>

#include <cstdlib>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/Text.h"
#include "vfs/XmlFile.h"

using vexel::kernel::logError;
using vexel::kernel::logInfo;

namespace {

// Longest words and texts taken, in UTF-16 units.
constexpr size_t kWordChars = 256, kChatChars = 511, kNameWordChars = 255, kNameChars = 21;

char16_t toLowerLatin(char16_t c) {
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    if (c < 0xC0) return c;
    // Latin-1: À..Þ except the multiplication sign.
    if (c <= 0xDE) return c == 0xD7 ? c : static_cast<char16_t>(c + 0x20);
    if (c < 0x100 || c > 0x17F) return c;
    // Latin Extended-A: capital and small letters in pairs, the capital
    // even from Ā to Ķ and from Ŋ to Ŷ, odd from Ĺ to Ň and from Ź to Ž.
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    if ((c <= 0x137 || (c >= 0x14A && c <= 0x177)) && c % 2 == 0) return static_cast<char16_t>(c + 1);
    if (((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) && c % 2 == 1)
        return static_cast<char16_t>(c + 1);
    return c;
}

// The first `limit` characters of code page 936 text as UTF-16 (bytes that
// are no character become '?').
std::u16string toWide(std::string_view text, size_t limit) {
    std::u16string wide = platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace)
                              .value_or(std::u16string());
    if (wide.size() > limit) wide.resize(limit);
    return wide;
}

std::u16string toLowerWide(std::string_view text, size_t limit) {
    std::u16string wide = toWide(text, limit);
    for (char16_t& c : wide) c = toLowerLatin(c);
    return wide;
}

// The "string"/"str" words under the root, lower-cased.
std::vector<std::u16string> readWords(const TiXmlElement* root) {
    std::vector<std::u16string> words;
    for (const TiXmlElement* e = root->FirstChildElement("string"); e != nullptr; e = e->NextSiblingElement("string")) {
        const char* value = e->Attribute("str");
        if (value != nullptr && *value != '\0') words.push_back(toLowerWide(value, kWordChars));
    }
    return words;
}

bool containsAny(const std::vector<std::u16string>& words, const std::u16string& text) {
    for (const std::u16string& word : words)
        if (text.find(word) != std::u16string::npos) return true;
    return false;
}

// The "root" element of a filter file not tried yet, or null. A file is
// tried once, whether it reads or not; one without a root is logged with
// the method and the file's name.
const TiXmlElement* firstTry(bool& tried, const char* path, TiXmlDocument& document, const char* method,
                             const char* fileName) {
    if (tried) return nullptr;
    tried = true;
    vexel::kernel::loadXmlDocument(path, document);
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) logInfo("[FilterKeyword::%s] %s Invalid\r\n", method, fileName);
    return root;
}

// A decimal character code read as the C library reads numbers (leading
// blanks, then digits up to the first other character), kept to 16 bits.
uint16_t charCode(const char* text) { return static_cast<uint16_t>(std::strtoul(text, nullptr, 10)); }

}  // namespace

FilterKeyword& FilterKeyword::getInstance() {
    static FilterKeyword instance;
    return instance;
}

void FilterKeyword::reset() {
    chatLoaded_ = nameLoaded_ = false;
    invalidChars_.clear();
    chatWords_.clear();
    nameWords_.clear();
    ranges_.clear();
}

void FilterKeyword::loadChatFilterString(const char* path) {
    TiXmlDocument document;
    const TiXmlElement* root =
        firstTry(chatLoaded_, path, document, "loadChatFilterString", "filterChatKeyword.xml");
    if (root != nullptr) chatWords_ = readWords(root);
}

void FilterKeyword::loadNameFilterString(const char* path) {
    TiXmlDocument document;
    const TiXmlElement* root =
        firstTry(nameLoaded_, path, document, "loadNameFilterString", "filterNameKeyword.xml");
    if (root == nullptr) return;
    ranges_.clear();
    for (const TiXmlElement* e = root->FirstChildElement("includerange"); e != nullptr;
         e = e->NextSiblingElement("includerange")) {
        const char* value = e->Attribute("value");
        if (value == nullptr || *value == '\0') continue;
        uint16_t from = 0, to = 0;
        if (value[0] == '#') {
            const char* dash = std::strchr(value, '-');
            if (dash == nullptr) {
                logError("[FilterKeyword::loadNameFilterString]: can't find '-' in filterNameKeyword.xml! \r\n");
                return;
            }
            if (dash[1] != '#') {
                logError("[FilterKeyword::loadNameFilterString]: some error in filterNameKeyword.xml! \r\n");
                return;
            }
            from = charCode(value + 1);
            to = charCode(dash + 2);
        } else {
            if (std::strlen(value) != 3) {
                logError("[FilterKeyword::loadNameFilterString]: some error in filterNameKeyword.xml! \r\n");
                return;
            }
            from = static_cast<unsigned char>(value[0]);
            to = static_cast<unsigned char>(value[2]);
        }
        ranges_.emplace_back(from, to);
    }
    nameWords_ = readWords(root);
}

void FilterKeyword::setInvalidChars(std::string_view text) { invalidChars_.assign(text); }

bool FilterKeyword::containsInvalidChar(std::string_view text) const {
    return !invalidChars_.empty() && text.find_first_of(invalidChars_) != std::string_view::npos;
}

bool FilterKeyword::containsChatWord(std::string_view text) const {
    return containsAny(chatWords_, toLowerWide(text, kChatChars));
}

bool FilterKeyword::containsNameWord(std::string_view text) const {
    return containsAny(nameWords_, toLowerWide(text, kNameWordChars));
}

int32_t FilterKeyword::check(std::string_view text, bool checkChat, bool checkName) const {
    if (checkChat && containsChatWord(text)) return 1;
    if (checkName && containsNameWord(text)) return 2;
    return 0;
}

bool FilterKeyword::isNameTextAllowed(std::string_view name) const {
    if (ranges_.empty()) return true;
    for (char16_t c : toWide(name, kNameChars)) {
        bool inside = false;
        for (const auto& [from, to] : ranges_) {
            if (c >= from && c <= to) {
                inside = true;
                break;
            }
        }
        if (!inside) return false;
    }
    return true;
}
