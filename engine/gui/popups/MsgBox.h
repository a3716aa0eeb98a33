#pragma once
// The engine's message box: a small window centred on the screen (each new
// one 30 pixels right of and below the one before) with a text, up to two
// buttons and an optional count-down bar. The text sits in a label when it
// fits in 250 pixels, else in a log that grows by 20 pixels a line. The
// answer goes to a plain function with a pointer-sized user value or, when
// there is none, to a Lua function with its argument; every answer then
// destroys the box. There is no close button: a box without buttons and
// without a count-down stays until its opener destroys it.
//
// Texts carry player names: they are shown as text, never as formats.
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgBase.h"
#include "library/luabind/object.h"

namespace vexel::engine {

class GUI_editlog;
class GUI_label;
class GUI_progressbar;

class CMsgBox : public CDlgBase {
public:
    // An answer: called with the user value given for it (game handlers
    // pass pointers, so it is pointer-sized).
    using AnswerFn = void (*)(intptr_t userValue);
    // The game's button texts by index (0 "OK" ... 5 "No"); CP936.
    using ButtonTextHook = const char* (*)(int32_t index);

    // Window geometry.
    static constexpr int32_t kWidth = 280;
    static constexpr int32_t kHeight = 115;
    static constexpr int32_t kTimedHeight = 135;
    static constexpr int32_t kStep = 30;
    // Texts up to this wide (pixels, in the label's font) go to the label.
    static constexpr int32_t kLabelMaxWidth = 250;
    // Narrow texts are converted into buffers of this many UTF-16 units,
    // terminator included.
    static constexpr size_t kTextBuffer = 512;

    CMsgBox(std::u16string text, std::u16string secondText, uint32_t kind, uint32_t timeoutSeconds);
    ~CMsgBox() override;

    // init: window, text, buttons by kind, count-down bar; then shown and
    // registered (the modal list when modal).
    bool Create(bool show, bool modal) override;
    // A click on the first or second button answers; 2. Anything else 0.
    int32_t ProcessMsg(const GuiQueuedEvent& event) override;
    int32_t ProcessKeyDown(int32_t) override { return kDlgNotHandled; }
    int32_t ProcessKeyUp(int32_t) override { return kDlgNotHandled; }

    static CMsgBox* MsgBoxW(const char16_t* text, const char16_t* secondText, uint32_t kind, AnswerFn first,
                            intptr_t firstValue, AnswerFn second, intptr_t secondValue, bool useLog,
                            uint32_t timeoutSeconds);
    // CP936 texts, each cut to kTextBuffer - 1 units.
    static CMsgBox* MsgBox(const char* text, const char* secondText, uint32_t kind, AnswerFn first, intptr_t firstValue,
                           AnswerFn second, intptr_t secondValue, bool useLog, uint32_t timeoutSeconds);
    // The form behind the scripts' "MsgBox": Lua functions and arguments
    // instead of callbacks.
    static CMsgBox* MsgBoxLua(const char* text, const char* secondText, uint32_t kind,
                              const luabind::object& firstFunction, const luabind::object& firstArgument,
                              const luabind::object& secondFunction, const luabind::object& secondArgument,
                              bool useLog, uint32_t timeoutSeconds);

    // The hook's text when one is installed, else the built-in one; "" for
    // an index outside 0..5.
    static const char* buttonText(int32_t index);
    static void setButtonTextHook(ButtonTextHook hook);

    // True when the count-down has run out (the time left then stays);
    // otherwise the time left shrinks and the bar follows. Never timed:
    // false.
    bool tick(float frameSeconds);
    bool hasSecondAnswer() const;
    // Each calls its answer, then destroys the box: `this` is gone after.
    void answerFirst();
    void answerSecond();
    // The world's frame step: ticks the open boxes in creation order and
    // answers the first whose count-down ran out (the second answer when
    // it has one), at most one per frame.
    static void tickOpenBoxes(float frameSeconds);

    // Open boxes: how many, and which in creation order.
    static int32_t openCount();
    static const std::vector<CMsgBox*>& openBoxes();

    GUI_label* getLabel() const { return _pLabel.get(); }
    Widget* getFirstButton() const { return _pFirstButton.get(); }
    Widget* getSecondButton() const { return _pSecondButton.get(); }
    GUI_editlog* getLog() const { return _pLog.get(); }
    GUI_progressbar* getBar() const { return _pBar.get(); }
    uint32_t getRemaining() const { return _nRemaining; }
    uint32_t getKind() const { return _nKind; }
    const std::u16string& getText() const { return _sText; }
    bool usesLog() const { return _bUseLog; }

    std::u16string _sText;
    std::u16string _sSecondText;
    uint32_t _nKind = 0;
    utils::AutoRef<GUI_label> _pLabel;
    WidgetRef _pFirstButton;
    WidgetRef _pSecondButton;
    utils::AutoRef<GUI_editlog> _pLog;
    utils::AutoRef<GUI_progressbar> _pBar;
    AnswerFn _pfnFirst = nullptr;
    intptr_t _nFirstValue = 0;
    AnswerFn _pfnSecond = nullptr;
    intptr_t _nSecondValue = 0;
    luabind::object _objFirstFunction;
    luabind::object _objFirstArgument;
    luabind::object _objSecondFunction;
    luabind::object _objSecondArgument;
    bool _bUseLog = false;
    uint32_t _nRemaining = 0;

private:
    static CMsgBox* open(CMsgBox* box, bool useLog);
    // Sets a control's rectangle and its layout record, so a relayout keeps
    // it where init put it.
    void place(Widget* widget, const GuiRect& rect);
    DlgCtrl* makeCtrl(const char* type, const char* caption, const GuiRect& rect);
    void makeButton(WidgetRef& slot, int32_t textIndex, int32_t x, int32_t w, int32_t h);
    // The answer's callback or Lua function, then the box destroyed.
    void answer(AnswerFn callback, intptr_t value, const luabind::object& function, const luabind::object& argument);

    bool _bCounted = false;
};

}  // namespace vexel::engine
