#pragma once
// What the view asks of libraries that build after the scene core: the GUI
// (event entry, event drain, manager deletion, focused edit control), the
// dialogs (keys, focus, prompt update), the pop-up menu, the fonts, the
// paged terrain and the character system. Each library fills its slots
// when it loads; an empty slot is skipped (a GUI entry that is not filled
// counts as "not taken").
#include <cstdint>
#include <string>

namespace vexel::engine {

class View;

// The focused edit control, as Cut, Copy and Paste see it. Texts are
// UTF-16.
class IClipboardEdit {
public:
    virtual ~IClipboardEdit() = default;
    virtual bool isEditable() = 0;
    // Brings the edit's text up to date with what is shown.
    virtual void updateText() = 0;
    virtual std::u16string getText() = 0;
    virtual std::u16string getSelectedText() = 0;
    // Removes the selection (the edit tells its change listener).
    virtual void removeSelection() = 0;
    virtual void insertText(const std::u16string& text) = 0;
};

// The GUI manager's answer for an event it did not take.
constexpr int32_t kGuiNotTaken = 2;
// GUI event kinds of the view's input.
enum GuiEventKind : int32_t {
    kGuiMouseMove = 0,
    kGuiButtonDown = 1,
    kGuiButtonUp = 2,
    kGuiWheel = 3,
    kGuiChar = 4,
    kGuiKeyDown = 5,
};

// What the view calls of the media library by default: the font face cache
// emptied, the font system shut down, the background music stepped.
void defaultFontClearFaceCache();
void defaultFontShutdown();
void defaultMusicUpdate(uint32_t elapsedMs);

struct ViewSeams {
    // GUI manager: the event entry (kind, a, b) -> kGuiNotTaken when not
    // taken; the drain of queued GUI events into the dialog manager; the
    // deletion of the manager singleton, and of the manager only when it
    // draws into the given view; the focused edit control or null.
    int32_t (*guiEvent)(int32_t kind, int32_t a, int32_t b) = nullptr;
    void (*guiDrainEvents)() = nullptr;
    void (*guiDeleteManager)() = nullptr;
    void (*guiDeleteManagerOf)(View* view) = nullptr;
    IClipboardEdit* (*guiFocusedEdit)() = nullptr;
    // Dialog manager: keys (true when taken); dropping the focused dialog,
    // answering whether any dialog is showing; the prompt's update.
    bool (*dialogKeyDown)(int32_t key) = nullptr;
    bool (*dialogKeyUp)(int32_t key) = nullptr;
    bool (*dialogDropFocus)() = nullptr;
    void (*promptUpdate)(float dt) = nullptr;
    // Hides the pop-up menu when it is showing.
    void (*popupMenuHide)() = nullptr;
    // Fonts: the face cache emptied, the font system shut down when it was
    // initialised.
    void (*fontClearFaceCache)() = &defaultFontClearFaceCache;
    void (*fontShutdown)() = &defaultFontShutdown;
    // The background music's step when it runs without its thread.
    void (*musicUpdate)(uint32_t elapsedMs) = &defaultMusicUpdate;
    // Teardown of shared data: the paged terrain's device buffers, the
    // character system's shared data, the node library's shared drawing
    // data (it may hold the device and its buffers).
    void (*terrainReleaseShared)() = nullptr;
    void (*characterReleaseShared)() = nullptr;
    void (*nodesReleaseShared)() = nullptr;
};

ViewSeams& viewSeams();

}  // namespace vexel::engine
