#pragma once
// The font API: how the engine draws all text. Install font files, create
// font handles by family or installation name, style, pixel size and
// charset, ask their metrics, measure strings, and render strings glyph by
// glyph into a RenderCallback. Every entry except the settings, the code
// pages and the conversions answers its failure value and logs one line
// while the font system is not initialised (l3Font_Init). Main thread only;
// the results of vxFont_ToMultiByte and vxFont_ToWide are static buffers
// that the next call of the same function overwrites.
#include <cstddef>
#include <cstdint>
#include <string>

namespace vexel::kernel {
class l3File;
}

namespace vexel::basic {

class RenderCallback;

// One created font. The API hands out pointers to it and checks them
// against its handle table; equal size, charset, family and style share
// one handle.
struct FontHandle {
    std::string family;  // as given (family form) or the face's family (name form)
    std::string style;   // as requested
    int32_t size = 0;    // pixels, 1..65535
    int32_t charset = 0;  // 0..2, stored and compared only
    int32_t refCount = 1;
    bool useAdvance = false;  // the pen steps by the advance (true) or the bitmap width
    int32_t face = -1;        // installed face for every character
    int32_t latinFace = -1;   // installed face for characters below 256, or -1
};

bool l3Font_Init();
bool vxFont_IsInitialized();
void vxFont_Shutdown();
void l3Font_Shutdown();

// The font system takes the file over (see install_font in FontSystem.h);
// the installation name is the file's name.
bool vxFont_LoadFont(kernel::l3File* file);
// Copies the bytes; the caller keeps its block.
bool vxFont_LoadFont(size_t size, const void* bytes, const char* name);
bool vxFont_IsFontInstalled(const char* name);
int32_t vxFont_GetNumFontsInstalled();
// Null for an index out of range.
const char* vxFont_GetFamilyName(int32_t index);
const char* vxFont_GetStyleName(int32_t index);

FontHandle* vxFont_CreateFont(const char* family, const char* style, int32_t size, int32_t charset);
FontHandle* vxFont_CreateFont(const char* name, const char* style, int32_t size, int32_t charset,
                              const char* latinName, const char* latinStyle);
void vxFont_ReleaseFont(FontHandle* font);

int32_t vxFont_GetFontHeight(FontHandle* font);
int32_t vxFont_GetFontWidth(FontHandle* font);
bool vxFont_GetFontSize(FontHandle* font, int32_t* maxAdvance, int32_t* height, int32_t* ascender);
int32_t vxFont_GetFontSize(FontHandle* font);
// 0 while not initialised, 3 for a pointer that is no handle.
int32_t vxFont_GetFontCharset(FontHandle* font);
const char* vxFont_GetFontFamilyName(FontHandle* font);
const char* vxFont_GetFontStyleName(FontHandle* font);

// No initialisation check and no message; a pointer that is no handle is
// ignored. Shared handles share the flag.
void vxFont_SetUseAdvance(FontHandle* font, bool useAdvance);
void vxFont_SetCharMargin(int32_t margin);
// 0 anti-aliased, 1 monochrome; other values change nothing.
void vxFont_SetRenderMode(int32_t mode);

void vxFont_RenderUnicodeString(FontHandle* font, const char16_t* text, int32_t count, RenderCallback* sink);
void vxFont_CalcUnicodeStringBounds(FontHandle* font, const char16_t* text, int32_t count, int32_t* x, int32_t* y,
                                    int32_t* width, int32_t* height);
// widths[i] = the width vxFont_CalcUnicodeStringBounds gives for the first
// i + 1 code units (0 where it gives none), all from one walk of the text:
// a wrap search probing many prefixes measures the text once.
void vxFont_CalcUnicodePrefixWidths(FontHandle* font, const char16_t* text, int32_t count, int32_t* widths);

void vxFont_SetInternalCodePage(int32_t codePage);
int32_t vxFont_GetSystemCodePage();
// With the internal code page; the units written, as platform/Text.h's
// multiByteToWideChar and wideCharToMultiByte answer them.
int32_t vxFont_WideCharToMultiByte(const char16_t* source, char* destination, int32_t sourceCount,
                                   int32_t destinationSize);
int32_t vxFont_MultiByteToWideChar(const char* source, char16_t* destination, int32_t sourceCount,
                                   int32_t destinationSize);
// Length 0: the whole zero-terminated text. The internal code page when
// useInternal, else the system code page. An empty text when the result
// does not fit (1024 bytes, 512 UTF-16 units) or the conversion fails.
const char* vxFont_ToMultiByte(const char16_t* text, int32_t length, bool useInternal);
const char16_t* vxFont_ToWide(const char* text, int32_t length, bool useInternal);

}  // namespace vexel::basic
