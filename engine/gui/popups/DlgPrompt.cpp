/*
 * Drives the tool tip from request to display. ShowPrompt and ShowWidgetPrompt store the content
 * and start a delay; update runs the delay down and calls layoutAndShow, which fills pooled
 * labels, sizes the box to them and places it. While the box is up, update hides it when its
 * target becomes invisible and refills it when the target's dialog marks the prompt dirty. The
 * comparison box is laid out after the main one because its place is taken from it.
 */
#include "engine/gui/popups/DlgPrompt.h"

#include <algorithm>

#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/dlg/DlgMgr.h"

namespace vexel::engine {

namespace {

constexpr const char16_t* kNoLineText = u"Error: No prompt line!!";

// Text extent of a label as its view lays the caption out.
void labelExtent(GUI_label* label, int32_t& width, int32_t& height) {
    width = height = 0;
    auto* view = dynamic_cast<NodeContainerV*>(label->getViewNode());
    if (!view) return;
    view->updateCaption();
    view->getTextExtent(nullptr, nullptr, &width, &height);
}

}  // namespace

// CDlgMgr::ProcessGUIEvent hides a dialog whose root window is right-clicked unless this flag is
// set.
CDlgPrompt::CDlgPrompt() { _bAlwaysShow = true; }

CDlgPrompt::~CDlgPrompt() {
    if (CDlgBase* owner = ownerOf(_target.get())) owner->_bPromptShowing = false;
}

void CDlgPrompt::HidePrompt() {
    // Without the check, GetInstance would create the box just to hide it.
    if (IsCreated()) GetInstance()->Show(false, true);
}

bool CDlgPrompt::Create(bool show, bool /*modal*/) {
    // The 1 by 1 rectangle is a placeholder; layoutAndShow sets the real one before showing.
    createCtrl("window", "", nullptr, nullptr, GuiRect{0, 0, 1, 1}, GuiRect{}, nullptr, kDefaultWindowLayer);
    if (_pWindow) {
        _pWindow->applyStyle("prompt");
        // Mouse input passes through the box.
        _pWindow->setEnable(false);
        _pWindow->showHelpButton(false);
        _pWindow->showCloseButton(false);
        _pWindow->setShow(show);
    }
    _bAcceptKeys = false;
    _bModal = false;
    CDlgMgr::getInstance()->addDialog(this, false);
    return true;
}

void CDlgPrompt::Show(bool show, bool playSound) {
    CDlgBase::Show(show, playSound);
    CDlgBase* owner = ownerOf(_target.get());
    if (show) {
        if (owner) owner->_bPromptShowing = true;
    } else {
        // The owner was looked up through _target, so its flag is cleared before the target is
        // dropped.
        if (owner) owner->_bPromptShowing = false;
        _shownFor = nullptr;
        _target = nullptr;
        if (CDlgPromptSub::IsCreated() && CDlgPromptSub::GetInstance() != this)
            CDlgPromptSub::GetInstance()->Show(false, playSound);
    }
    // Showing and hiding both end the wait, so HidePrompt during the delay also cancels a prompt
    // that has not appeared yet.
    _pending = false;
}

void CDlgPrompt::ShowPrompt(const QePrompt& prompt, Widget* widget, Widget* /*unused*/, float delay) {
    _subPromptOn = false;
    _shownFor = widget;
    _pending = true;
    _elapsed = 0.0f;
    _delay = delay;
    _prompt = prompt;
}

void CDlgPrompt::ShowWidgetPrompt(Widget* widget, float delay) {
    // Hides the old prompt while _target still names the old widget, so that its dialog's flag is
    // cleared. The call names CDlgBase because the accessor macro's static IsShow hides the base
    // method and asks about the slot, not this object.
    if (CDlgBase::IsShow()) Show(false, true);
    CDlgBase* owner = ownerOf(widget);
    if (!owner) return;
    // Reset before createPromptInfo runs, so a dialog that calls BeginSubPrompt while filling the
    // prompt turns it on again.
    _subPromptOn = false;
    _target = widget;
    _prompt._Rect = widget->getScreenRect();
    _prompt.clear();
    if (owner->createPromptInfo(widget, _prompt)) {
        _pending = true;
        _elapsed = 0.0f;
        _delay = delay;
    } else {
        _pending = false;
        owner->_bPromptDirty = false;
    }
}

void CDlgPrompt::BeginSubPrompt() {
    _subPromptOn = true;
    CDlgPromptSub::GetInstance()->_prompt.clear();
}

QePrompt& CDlgPrompt::GetSubPrompt() { return CDlgPromptSub::GetInstance()->_prompt; }

void CDlgPrompt::showComparison() {
    if (!_subPromptOn) return;
    CDlgPrompt* sub = CDlgPromptSub::GetInstance();
    if (sub != this) sub->layoutAndShow(this);
}

void CDlgPrompt::update(float frameSeconds) {
    if (_pending) {
        _elapsed += frameSeconds;
        // With a delay of 0.25 and frames of 0.1 seconds, the sums 0.1 and 0.2 wait and 0.3 shows
        // the box. The Show inside layoutAndShow then clears _pending.
        if (_delay <= _elapsed) {
            layoutAndShow(nullptr);
            showComparison();
        }
        return;
    }
    if (!CDlgBase::IsShow() || !_target) return;
    if (!_target->isVisible()) {
        Show(false, true);
        return;
    }
    CDlgBase* owner = ownerOf(_target.get());
    if (!owner || !owner->_bPromptDirty) return;
    // Cleared before the refill, so a change marked during createPromptInfo is picked up on the
    // next frame.
    owner->_bPromptDirty = false;
    _prompt.clear();
    if (!owner->createPromptInfo(_target.get(), _prompt)) {
        Show(false, true);
        return;
    }
    layoutAndShow(nullptr);
    showComparison();
}

// Moves the first free label to the labels in use and makes a new one only when none is free.
// Returns null when a label can't be made.
GUI_label* CDlgPrompt::takeLabel() {
    if (_freeLabels.empty()) {
        DlgCtrl* ctrl =
            createCtrl("label", "", nullptr, nullptr, GuiRect{10, 0, 1, 1}, GuiRect{}, nullptr, kDefaultWindowLayer);
        auto* made = ctrl ? dynamic_cast<GUI_label*>(ctrl->widget.get()) : nullptr;
        if (!made) return nullptr;
        made->setShow(false);
        _freeLabels.emplace_back(made);
    }
    // A copy of the reference, because the erase below shifts the vector's elements.
    utils::AutoRef<GUI_label> label = _freeLabels.front();
    _freeLabels.erase(_freeLabels.begin());
    _labelsInUse.push_back(label);
    return label.get();
}

void CDlgPrompt::layoutAndShow(CDlgPrompt* mainBox) {
    for (auto& label : _labelsInUse) {
        label->setShow(false);
        _freeLabels.push_back(label);
    }
    _labelsInUse.clear();

    QePrompt content = _prompt;
    if (content.getLines().empty()) content.addRawLine(QePrompt::kDefaultColor, kNoLineText);

    int32_t largestW = 0, largestH = 0;
    for (const PromptLine& line : content.getLines()) {
        GUI_label* label = takeLabel();
        if (!label) break;
        // Text, never a format: a "%" in a line is shown as it is.
        label->setTextW(line.text.c_str());
        label->setShow(true);
        label->setColor(int32_t(line.color >> 24), int32_t((line.color >> 16) & 0xFF), int32_t((line.color >> 8) & 0xFF),
                        int32_t(line.color & 0xFF));
        int32_t w = 0, h = 0;
        labelExtent(label, w, h);
        largestW = std::max(largestW, w);
        largestH = std::max(largestH, h);
    }

    const bool custom = content.hasCustomMargins();
    const int32_t marginH = content.getMarginH();
    const int32_t marginV = content.getMarginV();
    const int32_t width = custom ? largestW + 2 * marginH : largestW + 10;
    int32_t top = custom ? marginV : 1;
    for (auto& label : _labelsInUse) {
        int32_t w = 0, h = 0;
        labelExtent(label.get(), w, h);
        const int32_t x = custom ? marginH : (width - w) / 2;
        label->setRect(x, top, w, h);
        // An empty line takes half a line.
        top += label->getCaptionW().empty() ? largestH / 2 : largestH;
    }
    const int32_t height = custom ? top + 2 * marginV : top + 2;

    GUIManager* gui = GUIManager::getInstance();
    const int32_t screenW = gui->getRect().w;
    const int32_t screenH = gui->getRect().h;
    int32_t x = 0, y = 0;
    if (mainBox && mainBox->_pWindow) {
        const GuiRect main = mainBox->_pWindow->getRect();
        // With the main box at x 50 and a width of 110 this gives -61, so the main box moves to
        // 111 and this one takes 0.
        x = main.x - width - 1;
        y = main.y;
        if (x < 0) {
            // No room on the left: the main box moves right, 1 pixel apart.
            mainBox->_pWindow->setRect(width + 1, main.y, main.w, main.h);
            x = 0;
        }
    } else {
        const GuiRect& r = _prompt._Rect;
        // For a control at 200, 300 sized 80 by 20 and a box of 110 by 51, x is 185 and y is 244.
        // With the control at y 20, y would be -36, so the box goes below it, at 45.
        x = r.x + (r.w - width) / 2;
        y = r.y - height - 5;
        if (x + width > screenW) x = screenW - width;
        // Tested after the right edge, so a box wider than the screen starts at 0 and runs over on
        // the right.
        if (x < 0) x = 0;
        if (y < 0) y = r.y + r.h + 5;
        if (y + height > screenH) y = screenH - height;
    }
    if (_pWindow) _pWindow->setRect(x, y, width, height);
    Show(true, true);
}

}  // namespace vexel::engine
