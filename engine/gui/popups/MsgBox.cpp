/*
 * Builds message boxes with a text, up to two buttons and an optional count-down, and passes the
 * answer to a C callback or a Lua function. The openers store text and callbacks in a new box and
 * hand it to open, which runs Create and raises the box. A button click or the end of the
 * count-down leads to answer, which runs the callback and then destroys the box. The open list
 * holds each box from constructor to destructor, which lets answer find out whether the callback
 * has already destroyed it; the open count staggers new windows.
 */
#include "engine/gui/popups/MsgBox.h"

#include <algorithm>
#include <cmath>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "kernel/luahost/LuaManager.h"
#include "platform/Text.h"

namespace vexel::engine {

namespace {

// Shared by every box; read by the code that opens them.
int32_t g_openCount = 0;
// The constructor adds a box and the destructor removes it, so a pointer found here is a live box.
// The list does not own them.
std::vector<CMsgBox*>& openList() {
    static std::vector<CMsgBox*> boxes;
    return boxes;
}

CMsgBox::ButtonTextHook g_buttonTextHook = nullptr;

// Indexed by makeButton's textIndex; the two-button kinds use the pairs 0 and 1, 2 and 3, or 4 and
// 5.
constexpr const char* kBuiltinButtonTexts[6] = {"OK", "Cancel", "Accept", "Refuse", "Yes", "No"};

// Button placement: height, distance of the top from the window's bottom,
// and the two columns.
constexpr int32_t kButtonHeight = 25;
// Measured up from the window's bottom: at a height of 150 the buttons run from 110 to 135.
constexpr int32_t kButtonLift = 40;
constexpr int32_t kButtonWidth = 60;
constexpr int32_t kWideButtonWidth = 90;
constexpr int32_t kSingleButtonX = 110;
constexpr int32_t kLeftButtonX = 50;
constexpr int32_t kRightButtonX = 160;

// The log: its rectangle at first, the line height and the smallest height.
constexpr GuiRect kLogRect{12, 10, 266, 100};
constexpr int32_t kLogLineHeight = 20;
constexpr int32_t kLogMinHeight = 60;
// Line counts giving a height below this use the smallest height.
constexpr int32_t kLogShortBelow = 57;
// The window is the log's height plus this. The log starts at y 10 and so ends at its height plus
// 10, which is just where the buttons begin, 40 above the bottom.
constexpr int32_t kLogMargin = 50;

// The count-down bar, and what the window's record grows by for it.
constexpr int32_t kBarX = 40;
// The buttons end 15 above the bottom, so the bar starts one pixel below them and leaves 4 beneath
// itself.
constexpr int32_t kBarLift = 14;
constexpr int32_t kBarWidth = 180;
constexpr int32_t kBarHeight = 10;
constexpr int32_t kBarRecordExtra = 6;
// The bar keeps its values x 256 in an int32: longer count-downs show full
// until they come within this many milliseconds.
constexpr uint32_t kBarMaxValue = 0x7FFFFFu;

// The limit of 8388607 ms is about 2 hours 20 minutes; times 256 it is 2147483392, which still
// fits an int32.
int32_t barValue(uint32_t ms) { return static_cast<int32_t>(std::min(ms, kBarMaxValue)); }

std::u16string cutText(std::u16string text) {
    if (text.size() > CMsgBox::kTextBuffer - 1) text.resize(CMsgBox::kTextBuffer - 1);
    return text;
}

// A null text and a failed conversion both give an empty string. The result is cut to kTextBuffer
// - 1 UTF-16 units.
std::u16string fromCp936(const char* text) {
    if (!text) return {};
    return cutText(platform::toUtf16(text, platform::CodePage::Cp936, platform::Unmappable::Replace).value_or(u""));
}

// The label's text extent as its view draws it (the label's font); the
// font's bounds when the label has no view.
void measureLabel(GUI_label* label, int32_t& width, int32_t& height) {
    width = height = 0;
    if (auto* view = dynamic_cast<NodeContainerV*>(label->getViewNode())) {
        // Brings the view up to date first, so the extent belongs to the text that was just set.
        view->updateCaption();
        view->getTextExtent(nullptr, nullptr, &width, &height);
        return;
    }
    const std::u16string& text = label->getCaptionW();
    int32_t bounds[4] = {0, 0, 0, 0};
    GUIManager::measureText(text.c_str(), static_cast<int32_t>(text.size()), label->getFont().c_str(), bounds);
    width = bounds[2];
    height = bounds[3];
}

}  // namespace

// --- construction -----------------------------------------------------------------

CMsgBox::CMsgBox(std::u16string text, std::u16string secondText, uint32_t kind, uint32_t timeoutSeconds)
    : _sText(std::move(text)), _sSecondText(std::move(secondText)), _nKind(kind) {
    // Keeps a right click on the window from hiding the box unanswered, which
    // CDlgMgr::ProcessGUIEvent would otherwise do.
    _bAlwaysShow = true;
    // Unsigned milliseconds: a time-out past their range counts as the
    // longest one.
    const uint64_t ms = uint64_t(timeoutSeconds) * 1000u;
    // 5 seconds become 5000; 5000000 seconds would be 5000000000 ms and are held at 4294967295. A
    // value of 0 means no count-down.
    _nRemaining = ms > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(ms);
    openList().push_back(this);
}

CMsgBox::~CMsgBox() {
    // Only a box that Create has counted is taken off the count; one destroyed before that never
    // raised it.
    if (_bCounted) --g_openCount;
    std::vector<CMsgBox*>& boxes = openList();
    boxes.erase(std::remove(boxes.begin(), boxes.end(), this), boxes.end());
    _objFirstFunction = luabind::object();
    _objFirstArgument = luabind::object();
    _objSecondFunction = luabind::object();
    _objSecondArgument = luabind::object();
    _pLabel = nullptr;
    _pFirstButton = nullptr;
    _pSecondButton = nullptr;
    _pLog = nullptr;
    _pBar = nullptr;
}

int32_t CMsgBox::openCount() { return g_openCount; }

const std::vector<CMsgBox*>& CMsgBox::openBoxes() { return openList(); }

const char* CMsgBox::buttonText(int32_t index) {
    if (index < 0 || index > 5) return "";
    // Once set, the hook decides all six texts: a null from it gives an empty caption, not the
    // built-in text.
    if (g_buttonTextHook) {
        const char* text = g_buttonTextHook(index);
        return text ? text : "";
    }
    return kBuiltinButtonTexts[index];
}

void CMsgBox::setButtonTextHook(ButtonTextHook hook) { g_buttonTextHook = hook; }

// --- init -------------------------------------------------------------------------

DlgCtrl* CMsgBox::makeCtrl(const char* type, const char* caption, const GuiRect& rect) {
    return createCtrl(type, caption, nullptr, nullptr, rect, GuiRect{}, nullptr, kDefaultWindowLayer);
}

// Changes the widget and its control record together, so that a layout made from the record agrees
// with what is on screen.
void CMsgBox::place(Widget* widget, const GuiRect& rect) {
    if (!widget) return;
    widget->setRect(rect.x, rect.y, rect.w, rect.h);
    if (DlgCtrl* ctrl = findCtrl(widget->getObjectName())) ctrl->rect = rect;
}

// The button hangs from the bottom edge, so h must be the final window height. If the control
// can't be made the slot stays as it was, and ProcessMsg tests it before comparing.
void CMsgBox::makeButton(WidgetRef& slot, int32_t textIndex, int32_t x, int32_t w, int32_t h) {
    DlgCtrl* ctrl = makeCtrl("button", buttonText(textIndex), GuiRect{x, h - kButtonLift, w, kButtonHeight});
    if (!ctrl) return;
    slot = ctrl->widget;
    slot->setColor(122, 20, 0, 255);
}

// The order of the steps matters. The text comes first because a log may change the height h, the
// buttons and the bar are then placed from that h, and the window is registered and shown when it
// is complete.
bool CMsgBox::Create(bool show, bool modal) {
    const bool timed = _nRemaining != 0;
    int32_t h = timed ? kTimedHeight : kHeight;
    // Read before the count goes up, so the first box is centred and one opened while two others
    // count is shifted by twice kStep on both axes.
    const int32_t n = g_openCount;
    // Kept as offsets from the parent's centre, so the box stays centred
    // when the screen changes size.
    const GuiRect record{kStep * n - kWidth / 2, kStep * n - h / 2, kWidth, h};
    DlgCtrl* root = createCtrl("window", "", nullptr, nullptr, record, GuiRect{2, 2, 0, 0}, nullptr,
                               kDefaultWindowLayer);
    // Counted before the test for failure; _bCounted makes the destructor take it back in either
    // case.
    ++g_openCount;
    _bCounted = true;
    if (!root || !_pWindow) {
        kernel::logError("[CMsgBox::init] the window could not be made.\r\n");
        return false;
    }
    GUI_window* window = _pWindow.get();
    window->setMovable(true);
    window->showHelpButton(false);
    window->showCloseButton(false);
    window->applyStyle("sysprompt");

    if (!_bUseLog) {
        if (DlgCtrl* ctrl = makeCtrl("label", "", GuiRect{0, 0, 40, 20})) {
            _pLabel = utils::AutoRef<GUI_label>(dynamic_cast<GUI_label*>(ctrl->widget.get()));
        }
        if (_pLabel) {
            _pLabel->setEllipsis(false);
            _pLabel->setTextW(_sText.c_str());
            int32_t width = 0, height = 0;
            measureLabel(_pLabel.get(), width, height);
            // A text that fits is centred in its label: a width of 100 starts 50 left of the
            // middle. A wider one hides the label and turns on _bUseLog, so the block below shows
            // the same text in a log.
            if (width <= kLabelMaxWidth) {
                place(_pLabel.get(), GuiRect{kWidth / 2 - width / 2, 40, width, height});
                _pLabel->setColor(255, 255, 255, 255);
            } else {
                _bUseLog = true;
                _pLabel->setShow(false);
            }
        } else {
            _bUseLog = true;
        }
    }

    if (_bUseLog) {
        if (DlgCtrl* ctrl = makeCtrl("editlog", "", kLogRect))
            _pLog = utils::AutoRef<GUI_editlog>(dynamic_cast<GUI_editlog*>(ctrl->widget.get()));
        if (_pLog) {
            _pLog->setEnable(false);
            _pLog->applyStyle("null");
            _pLog->setRowSpace(2);
            _pLog->showScrollBar(false);
            _pLog->setColor(255, 255, 255, 255);
            _pLog->setTextW(_sText.c_str());
            // Laid out now: the window's height depends on the line count.
            _pLog->layoutLines();
            // Five lines give a log of 100 and a window of 150. One or two lines give 20 or 40,
            // which is raised to 60 for a window of 110; three lines give 60 as they are.
            int32_t logH = kLogLineHeight * _pLog->getLineCount();
            if (logH < kLogShortBelow) logH = kLogMinHeight;
            h = logH + kLogMargin;
            place(_pLog.get(), GuiRect{kLogRect.x, kLogRect.y, kLogRect.w, logH});
            GuiRect r = window->getRect();
            window->setRect(r.x, r.y, r.w, h);
            root = findCtrl(window->getObjectName());
            // The record gets the new height too, so that it does not disagree with the window.
            if (root) root->rect.h = h;
        }
    }

    // The first button is the one that runs the first answer. In a kind without buttons ProcessMsg
    // has nothing to match, so the box stays until its count-down ends or other code closes it.
    switch (_nKind) {
        case 0: makeButton(_pFirstButton, 0, kSingleButtonX, kButtonWidth, h); break;
        case 2:
        case 3:
            makeButton(_pFirstButton, 0, kLeftButtonX, kButtonWidth, h);
            makeButton(_pSecondButton, 1, kRightButtonX, kButtonWidth, h);
            break;
        case 4:
            makeButton(_pFirstButton, 2, kLeftButtonX, kButtonWidth, h);
            makeButton(_pSecondButton, 3, kRightButtonX, kButtonWidth, h);
            break;
        case 5:
            makeButton(_pFirstButton, 4, kLeftButtonX, kButtonWidth, h);
            makeButton(_pSecondButton, 5, kRightButtonX, kWideButtonWidth, h);
            break;
        default: break;  // 1 and 6 or more: no button
    }

    if (timed) {
        if (DlgCtrl* ctrl = makeCtrl("progressbar", "", GuiRect{kBarX, h - kBarLift, kBarWidth, kBarHeight}))
            _pBar = utils::AutoRef<GUI_progressbar>(dynamic_cast<GUI_progressbar*>(ctrl->widget.get()));
        if (_pBar) {
            _pBar->applyStyle("loading2");
            _pBar->setEnable(false);
            _pBar->setMax(barValue(_nRemaining));
            _pBar->setMin(0);
            // The bar starts full and tick moves it down towards 0.
            _pBar->setPos(barValue(_nRemaining));
        }
        if ((root = findCtrl(window->getObjectName()))) {
            root->rect.h = h + kBarRecordExtra;
            layoutCtrl(root, true);
        }
    }

    _bModal = modal;
    CDlgMgr::getInstance()->addDialog(this, modal);
    window->setTopMost(modal);
    window->setShow(show);
    return true;
}

CMsgBox* CMsgBox::open(CMsgBox* box, bool useLog) {
    // Must be set before Create, which chooses between label and log by it.
    box->_bUseLog = useLog;
    box->Create(true, true);
    box->BringToTop();
    return box;
}

// The caller gets a pointer to a box that destroys itself once it is answered, so the pointer is
// good only until then and must not be deleted by the caller. Null texts count as empty.
CMsgBox* CMsgBox::MsgBoxW(const char16_t* text, const char16_t* secondText, uint32_t kind, AnswerFn first,
                          intptr_t firstValue, AnswerFn second, intptr_t secondValue, bool useLog,
                          uint32_t timeoutSeconds) {
    auto* box = new CMsgBox(text ? text : u"", secondText ? secondText : u"", kind, timeoutSeconds);
    box->_pfnFirst = first;
    box->_nFirstValue = firstValue;
    box->_pfnSecond = second;
    box->_nSecondValue = secondValue;
    return open(box, useLog);
}

CMsgBox* CMsgBox::MsgBox(const char* text, const char* secondText, uint32_t kind, AnswerFn first, intptr_t firstValue,
                         AnswerFn second, intptr_t secondValue, bool useLog, uint32_t timeoutSeconds) {
    // Named strings, because MsgBoxW takes bare pointers and they must stay valid until the box
    // has made its copies.
    const std::u16string wide = fromCp936(text), wideSecond = fromCp936(secondText);
    return MsgBoxW(wide.c_str(), wideSecond.c_str(), kind, first, firstValue, second, secondValue, useLog,
                   timeoutSeconds);
}

CMsgBox* CMsgBox::MsgBoxLua(const char* text, const char* secondText, uint32_t kind,
                            const luabind::object& firstFunction, const luabind::object& firstArgument,
                            const luabind::object& secondFunction, const luabind::object& secondArgument,
                            bool useLog, uint32_t timeoutSeconds) {
    auto* box = new CMsgBox(fromCp936(text), fromCp936(secondText), kind, timeoutSeconds);
    box->_objFirstFunction = firstFunction;
    box->_objFirstArgument = firstArgument;
    box->_objSecondFunction = secondFunction;
    box->_objSecondArgument = secondArgument;
    return open(box, useLog);
}

// --- answers ----------------------------------------------------------------------

int32_t CMsgBox::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    if (_pFirstButton && event.sender.get() == _pFirstButton.get()) {
        answerFirst();
        return kDlgHandled;
    }
    if (_pSecondButton && event.sender.get() == _pSecondButton.get()) {
        answerSecond();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// Runs the C callback if there is one, otherwise the Lua function; with neither, the answer just
// closes the box. Callers must not touch the box afterwards, since it may be gone.
void CMsgBox::answer(AnswerFn callback, intptr_t value, const luabind::object& function,
                     const luabind::object& argument) {
    if (callback) {
        callback(value);
    } else if (luabind::type(function) == LUA_TFUNCTION) {
        // The parameters refer to members of this box. The copies keep the function and its
        // argument alive if the script destroys the box during the call.
        const luabind::object call = function, with = argument;
        kernel::guardedLuaCall("CMsgBox::answer", [&](lua_State*) { call(with); });
    }
    // The answer may have closed the box itself (or every modal box).
    const std::vector<CMsgBox*>& boxes = openList();
    // Only the address is compared, which is allowed even when the object is gone. Going on would
    // destroy the box a second time.
    if (std::find(boxes.begin(), boxes.end(), this) == boxes.end()) return;
    CDlgMgr::getInstance()->DestroyDlg(this);
}

void CMsgBox::answerFirst() { answer(_pfnFirst, _nFirstValue, _objFirstFunction, _objFirstArgument); }

void CMsgBox::answerSecond() { answer(_pfnSecond, _nSecondValue, _objSecondFunction, _objSecondArgument); }

bool CMsgBox::hasSecondAnswer() const {
    // Lets the count-down choose its answer; a Lua value other than nil counts, though answer
    // calls it only if it is a function.
    return _pfnSecond != nullptr || luabind::type(_objSecondFunction) != LUA_TNIL;
}

// --- count-down -------------------------------------------------------------------

bool CMsgBox::tick(float frameSeconds) {
    if (_nRemaining == 0) return false;
    // A broken frame time (negative or not a number) lets no time pass.
    const double ms = std::isfinite(frameSeconds) && frameSeconds > 0.0f ? double(frameSeconds) * 1000.0 : 0.0;
    // Compared as doubles before the cast, so a huge frame time can't overflow the integer. What
    // passes is below the remaining time, so the subtraction leaves at least 1 and a timed box
    // never turns into one without a count-down. With 5000 left, a frame of 0.25 seconds leaves
    // 4750.
    if (ms >= double(_nRemaining)) return true;
    _nRemaining -= static_cast<uint32_t>(ms);
    if (_pBar) _pBar->setPos(barValue(_nRemaining));
    return false;
}

void CMsgBox::tickOpenBoxes(float frameSeconds) {
    // A copy: an answer destroys its box.
    const std::vector<CMsgBox*> boxes = openList();
    for (CMsgBox* box : boxes) {
        if (!box->tick(frameSeconds)) continue;
        // Running out of time counts as the second answer where there is one, otherwise as the
        // first.
        if (box->hasSecondAnswer())
            box->answerSecond();
        else
            box->answerFirst();
        // Stops after one answer, because its callback may have destroyed other boxes whose
        // pointers are still in the copy. The boxes after it go on in the next frame.
        return;
    }
}

}  // namespace vexel::engine
