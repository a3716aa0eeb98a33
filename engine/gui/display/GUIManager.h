#pragma once
// The screen's single widget manager: the root of every dialog's widgets.
// It is bound to the application's view (render device and window), owns
// the four built-in GUI shaders, the desktop view node under the GUI root
// group, the GUI fonts named by the engine configuration and the style
// document. Widgets made through it get their view node and style element.
//
// Lifetime: getInstance creates it on first use; the view's teardown
// deletes it (deleteInstance), destroying every dialog the dialog manager
// lists with it, and a later getInstance creates a new one.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "engine/gui/widgets/Manager.h"

namespace vexel::basic {
struct FontHandle;
}
namespace vexel::glrender {
class IShader;
}

namespace vexel::engine {

class Group;
class View;
class NodeContainerV;

// Where the per-frame drain hands each queued GUI event (the dialog manager
// installs it); events are dropped while it is empty.
using GuiEventSink = void (*)(const GuiQueuedEvent& event);
void setGuiEventSink(GuiEventSink sink);

// Fills the view's GUI entries (input, event drain, manager deletion) and
// the text nodes' font lookup. Runs when this library loads; callable again
// after the slots were reset.
void installGuiSeams();

class GUIManager : public Manager {
public:
    enum BuiltinShader : int32_t { kShaderGUI = 0, kShaderGUILine, kShaderGUIZTest, kShaderGUILineZTest };

    GUIManager();
    ~GUIManager() override;

    static GUIManager* getInstance();
    // The instance when one exists; never creates.
    static GUIManager* peekInstance();
    static void deleteInstance();

    bool initialize(View* view, Group* root, const char* stylePath);
    void initFonts();
    // Installs one font file (a path of the file tree) with the font API.
    bool LoadFont(const char* path);
    // The font of that name; null name: "labelfont"; unknown: the first
    // font in name order; no fonts: null.
    basic::FontHandle* getFont(const char* name);
    void releaseFonts();
    void loadGUIStyle(const char* path);

    Widget* createWidget(const char* type, const char* name, const char* caption, Container* parent,
                         const GuiRect& rect, int32_t layer) override;
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;

    bool isKeyDown(int32_t key) override;
    void getCursorPos(int32_t* x, int32_t* y) override;
    void setCursorPos(int32_t x, int32_t y) override;
    bool isMouseButtonDown(int32_t button) override;
    void captureMouse() override;
    void releaseMouse() override;

    // Bounds (x, y, width, height) of a text in a GUI font; all 0 and false
    // without a font. The narrow forms take CP936 text and font names.
    static bool measureText(const char16_t* text, int32_t length, const char* fontName, int32_t bounds[4]);
    static bool measureTextA(const char* text, int32_t length, const char* fontName, int32_t bounds[4]);
    // widths[i] = the width measureText gives for the first i + 1 units,
    // from one walk of the text; all 0 and false without a font.
    static bool measurePrefixWidths(const char16_t* text, int32_t length, const char* fontName, int32_t* widths);

    glrender::IShader* getShader(int32_t which) const { return shaders_[which]; }
    View* getView() const { return view_.get(); }
    Group* getRoot() const { return root_.get(); }
    NodeContainerV* getDesktop() const;
    const std::map<std::string, basic::FontHandle*>& getFonts() const { return fonts_; }
    // Hands every queued event to the sink, oldest first.
    void drainEvents();

private:
    utils::AutoRef<View> view_;
    utils::AutoRef<Group> root_;
    glrender::IShader* shaders_[4] = {nullptr, nullptr, nullptr, nullptr};
    std::map<std::string, basic::FontHandle*> fonts_;
    bool fontsCreated_ = false;
    std::set<std::string> installedFontFiles_;
};

}  // namespace vexel::engine
