/*
 * Keeps one process-wide table of font handles and turns each API call into calls on the font
 * system, which holds the installed faces. Creating a font looks up a face by name, then stores a
 * new handle or shares an equal one. The calls that read metrics, draw or measure check the
 * pointer against that table first; drawing and measuring then select the handle's faces and size
 * in the font system before the text is walked. The conversions at the end use neither the table
 * nor an initialised font system, only a code page number.
 */
#include "basic/font/FontApi.h"

#include <algorithm>
#include <utility>
#include <memory>
#include <vector>

#include "basic/font/FontSystem.h"
#include "kernel/runtime/Log.h"
#include "platform/Text.h"
#include "vfs/KernelFiles.h"

namespace vexel::basic {

namespace {

// Slots of released handles stay as empty slots for later creations.
std::vector<FontHandle*>& handleTable() {
    // The table owns the handles through raw pointers: a handle is deleted either by its last
    // release or by deleteHandles.
    static std::vector<FontHandle*> table;
    return table;
}

// The low 32 bits of a pointer, the way the messages print handles.
unsigned int low32(const void* pointer) {
    // The messages print with %08X, which takes an unsigned int: 0x00007F12ABCD1234 appears as
    // 0xABCD1234.
    return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(pointer) & 0xFFFFFFFFu);
}

bool initialized(const char* function) {
    if (isFontSystemInitialized()) return true;
    kernel::logInfo("[%s]: Font system not initialized.\n", function);
    return false;
}

bool inTable(const FontHandle* font) {
    // Released slots hold null, so without this test a null pointer would be found in the table.
    // The search below compares addresses only and never reads through the pointer it is asked
    // about.
    if (font == nullptr) return false;
    const auto& table = handleTable();
    return std::find(table.begin(), table.end(), font) != table.end();
}

// Initialised and a handle of the table; otherwise one log line.
bool usable(const char* function, const FontHandle* font) {
    if (!initialized(function)) return false;
    if (inTable(font)) return true;
    kernel::logInfo("[%s] Invalidate font handle: 0x%08X.\n", function, low32(font));
    return false;
}

// The size of the face the handle's family and style name now.
bool handleMetrics(const FontHandle* font, SizeMetrics* metrics) {
    // The face is looked up again by name instead of taken from font->face. A negative index stops
    // here and is never used for the size lookup.
    const int32_t face = findInstalledFace(false, font->family.c_str(), font->style.c_str());
    return face >= 0 && lookupSizeMetrics(face, font->size, metrics);
}

// Takes ownership of the fresh handle. When an equal one is held, that one is returned and the
// fresh one is deleted on return, so the held handle keeps its own face, latinFace and useAdvance.
FontHandle* storeHandle(std::unique_ptr<FontHandle> fresh) {
    auto& table = handleTable();
    for (FontHandle* held : table) {
        if (held != nullptr && held->size == fresh->size && held->charset == fresh->charset &&
            held->family == fresh->family && held->style == fresh->style) {
            // A new handle starts with a count of 1, so two equal creations leave 2 and it takes
            // two releases to delete the handle.
            ++held->refCount;
            return held;
        }
    }
    FontHandle* handle = fresh.release();
    // Searches from the back: with slots {A, null, B, null} the new handle goes into index 3. The
    // table grows only when no slot is empty.
    for (auto slot = table.rbegin(); slot != table.rend(); ++slot) {
        if (*slot == nullptr) {
            *slot = handle;
            return handle;
        }
    }
    table.push_back(handle);
    return handle;
}

bool validCreation(const char* family, const char* style, int32_t size, int32_t charset) {
    // Both ends of the size range are allowed: 1 and 65535 pass, 0 and 65536 are refused.
    if (family != nullptr && style != nullptr && charset >= 0 && charset <= 2 && size >= 1 && size <= 65535)
        return true;
    kernel::logInfo("[vxFont_CreateFont] Invalid arguments: 0x%08X, 0x%08X, %d, %d.\n", low32(family), low32(style),
                    size, charset);
    return false;
}

void deleteHandles() {
    // Reference counts are ignored here: pointers still held by callers become invalid. Slots that
    // are already empty are harmless, since deleting null does nothing.
    for (FontHandle*& handle : handleTable()) delete std::exchange(handle, nullptr);
    handleTable().clear();
}

// The code pages the conversions know; false for any other.
bool toCodePage(int32_t number, platform::CodePage* page) {
    // On false *page is left unset, so callers must test the result before they use it.
    if (number == 936) *page = platform::CodePage::Cp936;
    else if (number == 950) *page = platform::CodePage::Cp950;
    else return false;
    return true;
}

}  // namespace

bool l3Font_Init() {
    if (!isFontSystemInitialized()) initFontSystem();
    // The state is asked again because it is what tells whether the start worked. A call while
    // already initialised passes both tests and changes nothing.
    if (!isFontSystemInitialized()) {
        kernel::logInfo("[l3Font_Init]: Couldn't initialize the font system.\n");
        return false;
    }
    // OpenAL Soft starts its process-wide state itself: no step here.
    return true;
}

bool vxFont_IsInitialized() { return isFontSystemInitialized(); }

void vxFont_Shutdown() {
    if (!isFontSystemInitialized()) return;
    // Handles hold face indices and strings, not face objects, so deleting them after the faces
    // touches nothing that is gone.
    shutdownFaces();
    deleteHandles();
}

void l3Font_Shutdown() {
    vxFont_Shutdown();
    // OpenAL Soft ends its process-wide state itself: no step here.
}

bool vxFont_LoadFont(kernel::l3File* file) {
    if (!initialized("vxFont_LoadFont")) {
        // The file is ours from the call on.
        if (file != nullptr) kernel::l3Kernel_CloseFile(file);
        return false;
    }
    return install_font(file);
}

bool vxFont_LoadFont(size_t size, const void* bytes, const char* name) {
    if (!initialized("vxFont_LoadFont")) return false;
    if (name == nullptr) {
        kernel::logInfo("[install_font] Invalid font file: 0x%08X.\n", low32(bytes));
        return false;
    }
    return install_font(bytes, size, name);
}

bool vxFont_IsFontInstalled(const char* name) {
    // A null name answers false without a log line if the system is initialised.
    if (!initialized("vxFont_IsFontInstalled") || name == nullptr) return false;
    for (int32_t i = 0; i < installedFaceCount(); ++i)
        if (platform::equalsIgnoreAsciiCase(installedFace(i)->name, name)) return true;
    return false;
}

int32_t vxFont_GetNumFontsInstalled() {
    if (!initialized("vxFont_GetNumFontsInstalled")) return 0;
    return installedFaceCount();
}

const char* vxFont_GetFamilyName(int32_t index) {
    if (!initialized("vxFont_GetFamilyName")) return nullptr;
    const InstalledFaceInfo* face = installedFace(index);
    // The pointer leads into the face record's own string, so a caller that needs the text for
    // longer than the record must copy it.
    return face != nullptr ? face->family.c_str() : nullptr;
}

const char* vxFont_GetStyleName(int32_t index) {
    if (!initialized("vxFont_GetStyleName")) return nullptr;
    const InstalledFaceInfo* face = installedFace(index);
    return face != nullptr ? face->style.c_str() : nullptr;
}

FontHandle* vxFont_CreateFont(const char* family, const char* style, int32_t size, int32_t charset) {
    if (!initialized("vxFont_CreateFont") || !validCreation(family, style, size, charset)) return nullptr;
    // The first argument selects the lookup: false by family, true by installation name. latinFace
    // keeps its default of -1 in this form.
    const int32_t face = findInstalledFace(false, family, style);
    if (face < 0) {
        kernel::logInfo("[vxFont_CreateFont] No such font.\n");
        return nullptr;
    }
    auto handle = std::make_unique<FontHandle>();
    handle->family = family;
    handle->style = style;
    handle->size = size;
    handle->charset = charset;
    handle->face = face;
    return storeHandle(std::move(handle));
}

FontHandle* vxFont_CreateFont(const char* name, const char* style, int32_t size, int32_t charset,
                              const char* latinName, const char* latinStyle) {
    if (!initialized("vxFont_CreateFont") || !validCreation(name, style, size, charset)) return nullptr;
    const int32_t face = findInstalledFace(true, name, style);
    if (face < 0) {
        kernel::logInfo("[vxFont_CreateFont] No such font.\n");
        return nullptr;
    }
    auto handle = std::make_unique<FontHandle>();
    // The face's family is stored, not the installation name, because handleMetrics searches by
    // family. It also lets this handle be shared with one created by family, if style, size and
    // charset are equal.
    handle->family = installedFace(face)->family;
    handle->style = style;
    handle->size = size;
    handle->charset = charset;
    handle->face = face;
    // A Latin face that is not found does not fail the creation; the negative index is stored.
    handle->latinFace = latinName != nullptr ? findInstalledFace(true, latinName, latinStyle) : -1;
    return storeHandle(std::move(handle));
}

void vxFont_ReleaseFont(FontHandle* font) {
    // Null has to be refused before the loop, where it would equal an empty slot and the count
    // would be read through it.
    if (!initialized("vxFont_ReleaseFont") || font == nullptr) return;
    for (FontHandle*& slot : handleTable()) {
        // The count drops only for a pointer found in the table; one already deleted and no longer
        // there is ignored silently.
        if (slot == font && --slot->refCount <= 0) {
            delete slot;
            slot = nullptr;
        }
    }
}

int32_t vxFont_GetFontHeight(FontHandle* font) {
    SizeMetrics metrics;
    // metrics holds values only after handleMetrics succeeds; the order of the tests keeps it from
    // being read before that.
    if (!usable("vxFont_GetFontHeight", font) || !handleMetrics(font, &metrics)) return 0;
    return metrics.height;
}

int32_t vxFont_GetFontWidth(FontHandle* font) {
    SizeMetrics metrics;
    if (!usable("vxFont_GetFontWidth", font) || !handleMetrics(font, &metrics)) return 0;
    return metrics.maxAdvance;
}

bool vxFont_GetFontSize(FontHandle* font, int32_t* maxAdvance, int32_t* height, int32_t* ascender) {
    SizeMetrics metrics;
    if (!usable("vxFont_GetFontSize", font) || !handleMetrics(font, &metrics)) return false;
    // Each output may be null. On failure none of them is written.
    if (maxAdvance != nullptr) *maxAdvance = metrics.maxAdvance;
    if (height != nullptr) *height = metrics.height;
    if (ascender != nullptr) *ascender = metrics.ascender;
    return true;
}

int32_t vxFont_GetFontSize(FontHandle* font) {
    // This is the pixel size requested at creation, with no face lookup.
    return usable("vxFont_GetFontSize", font) ? font->size : 0;
}

int32_t vxFont_GetFontCharset(FontHandle* font) {
    // Tested separately because usable answers false for both cases, which must give different
    // values here: 0 when not initialised, 3 for an unknown handle.
    if (!initialized("vxFont_GetFontCharset")) return 0;
    return usable("vxFont_GetFontCharset", font) ? font->charset : 3;
}

const char* vxFont_GetFontFamilyName(FontHandle* font) {
    return usable("vxFont_GetFontFamilyName", font) ? font->family.c_str() : nullptr;
}

const char* vxFont_GetFontStyleName(FontHandle* font) {
    return usable("vxFont_GetFontStyleName", font) ? font->style.c_str() : nullptr;
}

void vxFont_SetUseAdvance(FontHandle* font, bool useAdvance) {
    if (inTable(font)) font->useAdvance = useAdvance;
}

void vxFont_SetCharMargin(int32_t margin) {
    if (initialized("vxFont_SetCharMargin")) setCharMargin(margin);
}

void vxFont_SetRenderMode(int32_t mode) {
    if (!initialized("vxFont_SetRenderMode")) return;
    if (mode == 0 || mode == 1) setMonochrome(mode == 1);
}

void vxFont_RenderUnicodeString(FontHandle* font, const char16_t* text, int32_t count, RenderCallback* sink) {
    if (!usable("vxFont_RenderUnicodeString", font)) return;
    if (text == nullptr || sink == nullptr || count <= 0) return;
    // The selected faces and size are state of the font system, shared by all handles, so they are
    // set again before every walk; otherwise the text would use those of the last handle.
    setRenderFaces(font->face, font->latinFace, std::min(font->size, 65535));
    render_string(text, count, 0, 0, sink, font->useAdvance);
}

void vxFont_CalcUnicodeStringBounds(FontHandle* font, const char16_t* text, int32_t count, int32_t* x, int32_t* y,
                                    int32_t* width, int32_t* height) {
    if (!usable("vxFont_CalcUnicodeStringBounds", font)) return;
    // On these early returns the four outputs keep whatever the caller had in them.
    if (text == nullptr || count <= 0) return;
    setRenderFaces(font->face, font->latinFace, std::min(font->size, 65535));
    measure_string(text, count, x, y, width, height, font->useAdvance);
}

void vxFont_CalcUnicodePrefixWidths(FontHandle* font, const char16_t* text, int32_t count, int32_t* widths) {
    // Comes before the handle check because the failure path below fills count entries of widths
    // with zeros.
    if (widths == nullptr || count <= 0) return;
    if (!usable("vxFont_CalcUnicodePrefixWidths", font)) {
        std::fill(widths, widths + count, 0);
        return;
    }
    setRenderFaces(font->face, font->latinFace, std::min(font->size, 65535));
    measure_prefixes(text, count, widths, font->useAdvance);
}

void vxFont_SetInternalCodePage(int32_t codePage) { setInternalCodePage(codePage); }

int32_t vxFont_GetSystemCodePage() { return systemCodePage(); }

int32_t vxFont_WideCharToMultiByte(const char16_t* source, char* destination, int32_t sourceCount,
                                   int32_t destinationSize) {
    platform::CodePage page;
    if (!toCodePage(internalCodePage(), &page)) return 0;
    return platform::wideCharToMultiByte(page, source, sourceCount, destination, destinationSize);
}

int32_t vxFont_MultiByteToWideChar(const char* source, char16_t* destination, int32_t sourceCount,
                                   int32_t destinationSize) {
    platform::CodePage page;
    if (!toCodePage(internalCodePage(), &page)) return 0;
    return platform::multiByteToWideChar(page, source, sourceCount, destination, destinationSize);
}

const char* vxFont_ToMultiByte(const char16_t* text, int32_t length, bool useInternal) {
    static char buffer[1024 + 1];
    // Cleared first, so that the early return gives an empty text and not the result of the
    // previous call.
    buffer[0] = '\0';
    platform::CodePage page;
    if (text == nullptr || text[0] == u'\0' || length < 0 ||
        !toCodePage(useInternal ? internalCodePage() : systemCodePage(), &page))
        return buffer;
    int32_t count = length;
    // Length 0 counts up to the terminator: for "AB" count becomes 2. Any other length is used as
    // given, without looking for a terminator inside it.
    if (count == 0)
        while (text[count] != u'\0') ++count;
    const int written = platform::wideCharToMultiByte(page, text, count, buffer, 1024);
    // The conversion may fill at most 1024 bytes, and the array has one more, so the terminator
    // fits even after a full result.
    buffer[written] = '\0';
    return buffer;
}

const char16_t* vxFont_ToWide(const char* text, int32_t length, bool useInternal) {
    static char16_t buffer[512 + 1];
    buffer[0] = u'\0';
    platform::CodePage page;
    // The null test must precede the read of text[0]. The code page test comes last, so page is
    // set whenever the code goes on past this condition.
    if (text == nullptr || text[0] == '\0' || length < 0 ||
        !toCodePage(useInternal ? internalCodePage() : systemCodePage(), &page))
        return buffer;
    int32_t count = length;
    if (count == 0)
        while (text[count] != '\0') ++count;
    const int written = platform::multiByteToWideChar(page, text, count, buffer, 512);
    buffer[written] = u'\0';
    return buffer;
}

}  // namespace vexel::basic
