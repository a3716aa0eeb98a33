#include "kernel/runtime/XmlText.h"

#include <cstring>
#include <vector>

namespace vexel::kernel {

namespace {

// The longest UTF-8 sequence the parser steps over, with room to spare.
constexpr size_t kZeroTail = 8;

}  // namespace

void parseXmlText(TiXmlDocument& document, const char* text, size_t size, TiXmlEncoding encoding) {
    std::vector<char> copy(size + kZeroTail, '\0');
    if (size > 0) std::memcpy(copy.data(), text, size);
    document.Parse(copy.data(), nullptr, encoding);
}

}  // namespace vexel::kernel
