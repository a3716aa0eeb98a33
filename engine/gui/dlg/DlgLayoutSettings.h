#pragma once
// Shared helpers of the dialog layout reader and writer (DlgLayoutReaders.cpp,
// DlgLayoutWriter.cpp), and the per-type settings of the list, grid, log,
// map and page controls, which live in DlgLayoutControls.cpp.
#include <cstdint>
#include <string>

class TiXmlElement;

namespace vexel::glrender {
class IRenderDevice;
}

namespace vexel::engine {

class Widget;

namespace layout {

// True for the element names that make controls.
bool isCtrlType(const char* name);
// TinyXML's integer query; false (out untouched) when absent or not a number.
bool intAttribute(const TiXmlElement* element, const char* name, int32_t& out);
int32_t intAttributeOr(const TiXmlElement* element, const char* name, int32_t fallback);
// sscanf of a four-number list; numbers that are missing keep their value.
void readInts(const char* text, int32_t out[4], const char* format);
void readFloats(const char* text, float out[4]);
// A caption as written in a layout: "%%" is one "%".
std::string layoutText(const char* text);
// The named attribute of the first child of that name, or null.
const char* childValue(const TiXmlElement* element, const char* child, const char* attribute);
// The render device object "$RenderDevice", or null.
glrender::IRenderDevice* renderDevice();
// Loads the file as the widget's image with the pixel rectangle in every
// state; nothing without a device or texture.
void applyTexture(Widget* widget, const char* file, const int32_t rect[4]);

// The settings of the controls not handled in the readers and writer
// themselves; each does nothing for a widget of another class.
void readMoreTypeSettings(TiXmlElement* element, Widget* widget);
void readMoreTypeSettingsOld(TiXmlElement* element, Widget* widget);
void writeMoreTypeSettings(TiXmlElement* element, Widget* widget);

}  // namespace layout
}  // namespace vexel::engine
