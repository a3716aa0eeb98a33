/*
 * Moves TinyXML documents between memory and files opened through the kernel's file functions,
 * always as one whole text. Loading reads everything, closes the file, checks the nesting depth
 * and only then parses; saving prints to memory first and writes the result in one call.
 */
#include "vfs/XmlFile.h"

#include <tinyxml.h>

#include <cstring>
#include <vector>

#include "kernel/runtime/Log.h"
#include "kernel/runtime/XmlNesting.h"
#include "kernel/runtime/XmlText.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace vexel::kernel {

namespace {

// The C API's numbering (the tree's flags shifted right by one).
constexpr int kXmlRead = 1, kXmlWrite = 2, kXmlText = 16;

}  // namespace

bool loadXmlDocument(const char* path, TiXmlDocument& document) {
    if (path == nullptr) return false;
    l3File* file = l3Kernel_OpenFile(path, kXmlRead | kXmlText);
    if (file == nullptr) return false;
    const int32_t size = file->GetSize();
    // One byte more than the size, for the zero; an empty file or a negative size gives just that
    // zero, and the empty text still goes to the parser.
    std::vector<char> text(static_cast<size_t>(size > 0 ? size : 0) + 1, '\0');
    const int32_t got = size > 0 ? file->Read(text.data(), size) : 0;
    // Ends the text at what was really read: if 8 of 10 bytes arrive, the zero goes to index 8.
    // The strlen calls below also stop at a zero byte inside the file.
    text[static_cast<size_t>(got > 0 ? got : 0)] = '\0';
    l3Kernel_CloseFile(file);
    // Must come before parsing, because TinyXML descends recursively and deep nesting would use up
    // the stack. The file is already closed, so refusing leaves no handle open.
    if (!xmlNestingWithin(text.data(), std::strlen(text.data()))) {
        logError("[loadXmlDocument] %s nests elements deeper than %d levels; refused.\r\n", path, kMaxXmlNesting);
        return false;
    }
    parseXmlText(document, text.data(), std::strlen(text.data()));
    return true;
}

bool saveXmlDocument(const char* path, TiXmlDocument& document) {
    if (path == nullptr) return false;
    l3File* file = l3Kernel_OpenFile(path, kXmlWrite | kXmlText);
    if (file == nullptr) return false;
    TiXmlPrinter printer;
    document.Accept(&printer);
    // The text belongs to the printer, which must outlive this call.
    file->Write(printer.CStr(), static_cast<int32_t>(printer.Size()));
    l3Kernel_CloseFile(file);
    return true;
}

}  // namespace vexel::kernel
