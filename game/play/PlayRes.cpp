/*
 * Runs picture, text and sound sequences described in play_style.xml. The store reads the file on
 * demand, keeps the plays by name and updates the running ones. A play is at one numbered control
 * at a time: a pass asks the steps of its modes whether to show, stay hidden or close, and a
 * closing step can name the next control, with -1 ending the play. The dialog builds the widgets
 * the modes draw with and turns keys and clicks into continue or skip requests on its play.
 */
#include "game/play/PlayRes.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "basic/media/BGMusic.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/widgets/Window.h"
#include "game/data/TableXml.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "kernel/server/KernelApi.h"

using namespace vexel::engine;
using vexel::kernel::logError;
using vexel::kernel::logWarning;

namespace {

constexpr char kPlayStyleFile[] = "play_style.xml";
constexpr int32_t kRootLayer = 6;
constexpr int32_t kChildLayer = 3;
constexpr int32_t kImageMode = 1;  // a plain image over the whole widget
constexpr int32_t kAllStates = 6;
constexpr int32_t kSoundUnused = 5000;
constexpr int32_t kKeyEscape = 6;
constexpr int32_t kKeySpace = 7;
const char* const kBlinkShader = "gui_teambutton";
// Control switches one update may make: a file whose steps keep switching
// controls at once must not hold the frame.
constexpr int32_t kMaxSwitchesPerUpdate = 64;

uint64_t nowMs() { return l3Kernel_GetTimeMs(); }

// False means only that the attribute is absent, and out is then untouched so the caller can set
// defaults. Numbers missing from the text read as 0: "10, 20" gives 10, 20, 0, 0.
bool readFour(const TiXmlElement& element, const char* name, int32_t out[4]) {
    const char* text = element.Attribute(name);
    if (text == nullptr) return false;
    int32_t values[4] = {0, 0, 0, 0};
    std::sscanf(text, "%d, %d, %d, %d", &values[0], &values[1], &values[2], &values[3]);
    std::copy(values, values + 4, out);
    return true;
}

void setFour(int32_t out[4], int32_t a, int32_t b, int32_t c, int32_t d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

std::string stringAttribute(const TiXmlElement& element, const char* name, const char* fallback) {
    const char* text = element.Attribute(name);
    return text != nullptr ? text : fallback;
}

// An absent attribute and one that is not an integer both give the fallback.
int32_t intAttribute(const TiXmlElement& element, const char* name, int32_t fallback) {
    int32_t value = fallback;
    if (element.QueryIntAttribute(name, &value) != TIXML_SUCCESS) return fallback;
    return value;
}

bool flagAttribute(const TiXmlElement& element, const char* name) { return intAttribute(element, name, 0) == 1; }

// Seconds of the file as unsigned milliseconds: a negative value wraps far
// beyond any elapsed time.
uint64_t milliseconds(int32_t seconds) { return uint64_t(int64_t(seconds) * 1000); }

GuiColor parseColor(const std::string& text) {
    // Parts the text leaves out keep these defaults, so "255,128" gives 255, 128, 0 with full
    // alpha.
    int32_t r = 0, g = 0, b = 0, a = 255;
    std::sscanf(text.c_str(), "%d,%d,%d,%d", &r, &g, &b, &a);
    return GuiColor{r, g, b, a};
}

GuiRect rectOf(const int32_t values[4]) { return GuiRect{values[0], values[1], values[2], values[3]}; }

vexel::glrender::ITexture* loadImage(const std::string& file) {
    auto* device = dynamic_cast<vexel::glrender::IRenderDevice*>(vexel::kernel::l3Kernel_FindObject("$RenderDevice"));
    return Widget::loadTexture(device, file.c_str());
}

// The texture as the widget's image for all four states.
bool showImage(Widget& widget, const std::string& file, const int32_t rect[4]) {
    vexel::glrender::ITexture* texture = loadImage(file);
    // Leaving before the first setter keeps the widget's former image and rectangles when the
    // texture cannot be had.
    if (texture == nullptr) return false;
    widget.setImageTexture(texture);
    widget.setRenderMode(kImageMode);
    widget.setNormalImageRect(rect[0], rect[1], rect[2], rect[3]);
    widget.setMouseOnImageRect(rect[0], rect[1], rect[2], rect[3]);
    widget.setDisableImageRect(rect[0], rect[1], rect[2], rect[3]);
    widget.setMouseDownImageRect(rect[0], rect[1], rect[2], rect[3]);
    return true;
}

void showWidget(const WidgetRef& widget, bool show) {
    // A reference is empty before the dialog is built, after it is destroyed, and for a backdrop
    // or button the file does not ask for.
    if (widget) widget->setShow(show);
}

void setBlink(Widget& widget, bool blink) { widget.setShader(blink ? kBlinkShader : nullptr); }

}  // namespace

// --- reading ------------------------------------------------------------------------

bool PlayControl::Read(const TiXmlElement& element) {
    if (element.QueryIntAttribute("id", &id) != TIXML_SUCCESS) {
        logError("[PlayControl::Read]: not id item! \r\n");
        return false;
    }
    autoClose = flagAttribute(element, "auto");
    // In doCheck a next of 0 leads nowhere, and -1 ends the play.
    next = intAttribute(element, "next", 0);
    // The default -1 is the number the play takes when it ends, so a step still shown at that
    // moment closes then.
    close = intAttribute(element, "close", -1);
    beginTime = milliseconds(intAttribute(element, "begintime", 0));
    // A conttime of 0 sets no time limit: check() then leaves the moving on to the user.
    contTime = milliseconds(intAttribute(element, "conttime", 0));
    return true;
}

bool PlayModeStep::Read(const TiXmlElement& element) {
    if (!PlayControl::Read(element)) {
        logError("[PlayModeStep::Read]: control read false! \r\n");
        return false;
    }
    int32_t value = 0;
    if (element.QueryIntAttribute("effect", &value) == TIXML_SUCCESS) {
        effect = uint8_t(value);
        // The fade length is given in seconds, so par="2" is stored as 2000, and it is read only
        // when an effect is present. A zero or negative length means no fade in doCheck.
        fadeTime = int32_t(milliseconds(intAttribute(element, "par", 0)));
    }
    // The type is not read here: PlayMode::Read sets it before calling, because it decides which
    // attributes the step must have.
    switch (type) {
        case PlayMode::kImage: {
            const char* path = element.Attribute("path");
            if (path == nullptr) {
                logError("[PlayModeStep::Read]: Image mode step(id:%d) not path item! \r\n", id);
                return false;
            }
            text = path;
            if (!readFour(element, "rect", imageRect)) {
                logError("[PlayModeStep::Read]: Image mode step(id:%d) not rect item! \r\n", id);
                return false;
            }
            return true;
        }
        case PlayMode::kText: {
            const char* line = element.Attribute("string");
            if (line == nullptr) {
                logError("[PlayModeStep::Read]: StaticText mode step not string item! \r\n");
                return false;
            }
            text = line;
            return true;
        }
        case PlayMode::kSound: {
            const char* path = element.Attribute("path");
            if (path == nullptr) {
                logError("[PlayModeStep::Read]: Sound mode step(id:%d) not path item! \r\n", id);
                return false;
            }
            text = path;
            return true;
        }
        default:
            logError("[PlayModeStep::Read]: type error! \r\n");
            return false;
    }
}

bool Button::Read(const TiXmlElement& element) {
    enabled = intAttribute(element, "enable", 0) == 1;
    // A button that is not enabled gets no widget from the dialog, so the rest of its attributes
    // are not needed.
    if (!enabled) return true;
    if (!readFour(element, "rect", rect)) setFour(rect, 0, 0, 0, 0);
    if (!readFour(element, "align", align)) setFour(align, 0, 0, 0, 0);
    style = stringAttribute(element, "style", "null");
    color = stringAttribute(element, "color", "0,0,0,255");
    return true;
}

// Hides the widget but keeps the reference, so the same dialog can serve the next run.
void Button::reset() { showWidget(control, false); }

bool ButtonSpace::Read(const TiXmlElement& element) {
    Button::Read(element);
    if (!enabled) return true;
    // The first caption and blink go with a step when it appears, the second pair once the play's
    // advance flag is set and the next press will confirm.
    caption1 = stringAttribute(element, "caption1", "");
    caption2 = stringAttribute(element, "caption2", "");
    blink1 = flagAttribute(element, "blink1");
    blink2 = flagAttribute(element, "blink2");
    return true;
}

void ButtonSpace::reset() { Button::reset(); }

bool ButtonEsc::Read(const TiXmlElement& element) {
    Button::Read(element);
    if (!enabled) return true;
    caption = stringAttribute(element, "caption", "");
    blink = flagAttribute(element, "blink");
    return true;
}

void ButtonEsc::reset() { Button::reset(); }

// False makes PlayStype::Read drop this mode and keep the others. A missing name, an unknown name
// or a missing rectangle is refused; a mode without usable steps is only warned about.
bool PlayMode::Read(const TiXmlElement& element) {
    const char* modeName = element.Attribute("name");
    if (modeName == nullptr) {
        logError("[PlayMode::Read]: not name item! \r\n");
        return false;
    }
    name = modeName;
    if (strcasecmp(modeName, "image") == 0) {
        type = kImage;
    } else if (strcasecmp(modeName, "statictext") == 0) {
        type = kText;
    } else if (strcasecmp(modeName, "sound") == 0) {
        type = kSound;
    } else {
        logError("[PlayMode::Read]: Mode name(\"%s\") error! \r\n", modeName);
        return false;
    }
    if (type == kImage || type == kText) {
        if (!readFour(element, "rect", rect)) {
            logError("[PlayMode::Read]: mode(\"%s\") not rect item! \r\n", modeName);
            return false;
        }
        if (!readFour(element, "align", align)) setFour(align, 0, 0, 4, 4);
        style = stringAttribute(element, "style", "null");
    }
    if (type == kImage) {
        // Only picture modes carry a backdrop and buttons. A play made of text and sound alone is
        // led by the keys the dialog handles and by the step times.
        backdrop = stringAttribute(element, "backdrop", "");
        if (const TiXmlElement* child = element.FirstChildElement("space")) space.Read(*child);
        if (const TiXmlElement* child = element.FirstChildElement("esc")) esc.Read(*child);
    } else if (type == kText) {
        rowSpace = std::max(intAttribute(element, "rowspace", 0), 0);
        fontName = stringAttribute(element, "font_name", "");
        fontColor = stringAttribute(element, "font_color", "");
    }
    for (const TiXmlElement* child = element.FirstChildElement("step"); child != nullptr;
         child = child->NextSiblingElement("step")) {
        PlayModeStep step;
        step.type = type;
        // A step that cannot be read is left out, and the remaining steps of the mode are still
        // used.
        if (step.Read(*child)) steps.push_back(std::move(step));
    }
    if (steps.empty()) logWarning("[PlayMode::Read]: step count is 0! \r\n");
    return true;
}

bool PlayStype::Read(std::string& outName, const TiXmlElement& element) {
    const char* playName = element.Attribute("playname");
    if (playName == nullptr) {
        logError("[PlayStype::Read]: not playname item! \r\n");
        return false;
    }
    // The name is handed out as well because the store uses it as the key. From here on the read
    // succeeds, with defaults for a missing rectangle or alignment.
    name = outName = playName;
    if (!readFour(element, "rect", rect)) {
        logWarning("[PlayStype::Read]: mode(\"%s\") not rect item! \r\n", playName);
        setFour(rect, 0, 0, 0, 0);
    }
    if (!readFour(element, "align", align)) {
        logWarning("[PlayStype::Read]: mode(\"%s\") not align item! \r\n", playName);
        setFour(align, 0, 0, 4, 4);
    }
    for (const TiXmlElement* child = element.FirstChildElement("mode"); child != nullptr;
         child = child->NextSiblingElement("mode")) {
        PlayMode mode;
        if (mode.Read(*child)) modes.push_back(std::move(mode));
    }
    if (modes.empty()) logError("[PlayStype::Read]: mode count is 0! \r\n");
    return true;
}

// --- the step decision ------------------------------------------------------------------

int32_t PlayModeStep::check(int32_t current, uint64_t elapsed, bool confirm, bool& advance) const {
    // A step of another control closes only if it is still marked shown when its close number
    // becomes the current control. Otherwise the answer is kStayHidden, which doCheck turns into
    // the waiting state without touching a widget.
    if (current != id) return state == kShown && close == current ? kClose : kStayHidden;
    // A confirmed advance closes the steps of the current control whatever their state or times.
    if (advance && confirm) return kClose;
    // Both times count from the start of the control, not from the moment the step appeared. With
    // begintime 2, conttime 5 and auto 1, the step is hidden at 1999 ms, shows from 2000 and
    // closes at 5000, so it is visible for three seconds.
    const bool continueReached = contTime != 0 && elapsed >= contTime;
    switch (state) {
        case kShown:
            // A first continue request cuts a timed automatic step short. Other steps stay up and
            // wait for the confirming press.
            if (advance) return contTime != 0 && autoClose ? kClose : kShow;
            if (!continueReached) return kShow;
            if (autoClose) return kClose;
            // The time is up but the step does not close by itself. Raising the flag switches the
            // play to its advance state, so the next press counts as the confirmation.
            advance = true;
            return kShow;
        case kWaiting:
            if (advance) {
                // A step without a time limit appears at once on a continue request, even before
                // its begintime.
                if (contTime == 0) return kShow;
                return autoClose ? kClose : kStayHidden;
            }
            if (!continueReached) return elapsed >= beginTime ? kShow : kStayHidden;
            // Reached when no update fell between begintime and conttime, or when conttime is not
            // the later of the two: the step closes without having been shown, and its next number
            // still counts.
            if (autoClose) return kClose;
            advance = true;
            return kShow;
        default:
            return kStayHidden;
    }
}

// --- a mode's steps ------------------------------------------------------------------------

void PlayMode::reset() {
    showWidget(mainControl, false);
    showWidget(backdropControl, false);
    space.reset();
    esc.reset();
    for (PlayModeStep& step : steps) step.reset();
}

// Asks each step for its decision and applies it to the mode's widgets. Results for the play
// itself go into pendingAdvance and nextControl, which checkModes and update act on after the
// pass.
void PlayMode::doCheck(PlayStype& play) {
    const uint64_t elapsed = nowMs() - play.controlStart;
    for (PlayModeStep& step : steps) {
        // Each step gets its own copy of the play's flag, so a step that raises it cannot change
        // the decision for the steps after it in the same pass.
        bool flag = play.advance;
        const int32_t result = step.check(play.currentControl, elapsed, play.confirm, flag);
        if (result == PlayModeStep::kStayHidden) {
            // This also puts a closed step back to waiting, so it can be shown again if the play
            // returns to its control.
            step.state = PlayControl::kWaiting;
            continue;
        }
        // A flag that was already set is passed on here too, so the advance state lasts as long as
        // some step is shown or closing. Hidden steps have left the loop body by now and do not
        // count.
        if (!play.pendingAdvance && flag) play.pendingAdvance = true;
        if (result == PlayModeStep::kShow && step.state != PlayControl::kShown) {
            switch (type) {
                case kImage:
                    if (mainControl && showImage(*mainControl, step.text, step.imageRect)) {
                        if (step.effect == 1 && step.fadeTime > 0) {
                            // The picture starts fully transparent over its backdrop, and later
                            // updates raise the alpha. Without this the whole picture would flash
                            // up before the fade.
                            mainControl->setStateColor(GuiColor{255, 255, 255, 0}, kAllStates);
                            showWidget(backdropControl, true);
                        } else {
                            showWidget(backdropControl, false);
                        }
                        mainControl->setShow(true);
                    }
                    if (Widget* button = space.control.get()) {
                        // The flag can already be set on the first showing, when the step appears
                        // only after its conttime. The button then starts with its second caption.
                        button->setText(flag ? space.caption2.c_str() : space.caption1.c_str());
                        setBlink(*button, flag ? space.blink2 : space.blink1);
                        button->setShow(true);
                        button->bringToTop();
                    }
                    if (Widget* button = esc.control.get()) {
                        button->setText(esc.caption.c_str());
                        setBlink(*button, esc.blink);
                        button->setShow(true);
                    }
                    break;
                case kText:
                    if (auto* log = dynamic_cast<GUI_editlog*>(mainControl.get())) {
                        // The steps of a mode share one text control, so the previous step's line
                        // has to go first.
                        log->clear();
                        log->addLineA(step.text.c_str(), true, nullptr, -1, -1, -1);
                        log->setShow(true);
                    }
                    break;
                case kSound:
                    // The state test above lets this run once per showing. Closing the step later
                    // does not stop the sound here.
                    BGMusic::getInstance()->play(std::vector<std::string>{step.text}, kSoundUnused);
                    break;
                default:
                    logWarning("[PlayMode::doCheck]: _cModeType(%d) error! \r\n", type);
                    break;
            }
            // Set even when the picture could not be loaded, so the load is not repeated on each
            // update.
            step.state = PlayControl::kShown;
        } else if (result == PlayModeStep::kShow) {
            if (type != kImage) continue;
            float alpha = 1.0f;
            // With a fade of 2000 ms, 500 ms into the control gives alpha 0.25, stored as 63. The
            // time runs from the control's start, so a begintime uses up part of the fade. At 2000
            // ms and after, the picture is opaque.
            if (step.fadeTime > 0 && elapsed < uint64_t(step.fadeTime))
                alpha = std::clamp(float(elapsed) / float(step.fadeTime), 0.0f, 1.0f);
            if (mainControl)
                mainControl->setStateColor(GuiColor{255, 255, 255, int32_t(alpha * 255.0f)}, kAllStates);
            if (flag) {
                if (Widget* button = space.control.get()) {
                    button->setText(space.caption2.c_str());
                    setBlink(*button, space.blink2);
                }
            }
        } else {
            // The backdrop and the buttons stay up for the step that follows. Steps that do show
            // again set them anew, and the end of the play hides the whole dialog.
            if (type == kImage || type == kText) showWidget(mainControl, false);
            step.state = PlayControl::kClosed;
            // A skipped play has ended: no step leads it on.
            if (play.currentControl == -1) continue;
            // A step leads on only if it has a next number and is either automatic or confirmed by
            // the user. One closed merely by its close number does not move the play.
            if (step.next == 0 || !(step.autoClose || play.confirm)) continue;
            // The first closing step decides. If two steps close in one control with next 2 and
            // next 3, the play goes to 2 and the other is logged and ignored.
            if (play.nextControl == play.currentControl) {
                play.nextControl = step.next;
            } else if (play.nextControl != step.next) {
                logWarning("[PlayMode::doCheck]: mode step(modeid:%d, type:%d, stepid:%d, nextstep:%d) control "
                           "conflict! \r\n",
                           play.currentControl, type, step.id, step.next);
            }
        }
    }
}

// --- the dialog ------------------------------------------------------------------------------

DlgPlay::DlgPlay(PlayStype& play) : m_play(play) { _bAlwaysShow = true; }

// The play keeps its layers' controls while the dialog lives; they go with
// the dialog, so no control (nor the textures it draws with) outlives the
// GUI and the device that made it when the dialog manager is torn down.
DlgPlay::~DlgPlay() {
    for (PlayMode& mode : m_play.modes) {
        mode.mainControl = nullptr;
        mode.backdropControl = nullptr;
        mode.space.control = nullptr;
        mode.esc.control = nullptr;
    }
}

// Builds the widgets for the modes and stores references to them there, where doCheck finds them.
// start() calls it once for a new dialog, after the play has been read.
bool DlgPlay::Init(bool show, bool modal) {
    DlgCtrl* root = createCtrl("window", "", "", nullptr, rectOf(m_play.rect), rectOf(m_play.align), nullptr,
                               kRootLayer);
    if (root != nullptr && root->widget) {
        root->widget->applyStyle("null");
        root->widget->setEnable(true);
    }
    for (PlayMode& mode : m_play.modes) {
        if (mode.type == PlayMode::kImage) {
            // The backdrop gets the same rectangle, alignment and layer as the picture, and is
            // created before it.
            if (!mode.backdrop.empty()) {
                if (DlgCtrl* ctrl = createCtrl("window", "", "", nullptr, rectOf(mode.rect), rectOf(mode.align),
                                               nullptr, kChildLayer)) {
                    Widget& backdrop = *ctrl->widget;
                    backdrop.applyStyle(mode.style.c_str());
                    backdrop.setEnable(false);
                    static const int32_t kWhole[4] = {0, 0, 1024, 1024};
                    showImage(backdrop, mode.backdrop, kWhole);
                    mode.backdropControl = ctrl->widget;
                }
            }
            if (DlgCtrl* ctrl = createCtrl("window", "", "", nullptr, rectOf(mode.rect), rectOf(mode.align), nullptr,
                                           kChildLayer)) {
                ctrl->widget->applyStyle(mode.style.c_str());
                ctrl->widget->setEnable(false);
                mode.mainControl = ctrl->widget;
            }
            for (Button* button : {static_cast<Button*>(&mode.space), static_cast<Button*>(&mode.esc)}) {
                // The button's reference then stays empty, and the tests in doCheck and ProcessMsg
                // pass over it.
                if (!button->enabled) continue;
                DlgCtrl* ctrl = createCtrl("button", "", "", nullptr, rectOf(button->rect), rectOf(button->align),
                                           nullptr, kRootLayer);
                if (ctrl == nullptr) continue;
                Widget& widget = *ctrl->widget;
                widget.setEnable(true);
                widget.applyStyle(button->style.c_str());
                const GuiColor colour = parseColor(button->color);
                widget.setTextColor(colour.r, colour.g, colour.b, colour.a, kAllStates);
                button->control = ctrl->widget;
            }
        } else if (mode.type == PlayMode::kText) {
            DlgCtrl* ctrl = createCtrl("editlog", "", "", nullptr, rectOf(mode.rect), rectOf(mode.align), nullptr,
                                       kChildLayer);
            if (ctrl == nullptr) continue;
            // Row spacing and the scroll bar belong to the log type, while style, font and colour
            // are set through the general widget.
            auto* log = dynamic_cast<GUI_editlog*>(ctrl->widget.get());
            ctrl->widget->applyStyle(mode.style.c_str());
            if (!mode.fontName.empty()) ctrl->widget->setFont(mode.fontName.c_str());
            if (!mode.fontColor.empty()) {
                const GuiColor colour = parseColor(mode.fontColor);
                ctrl->widget->setColor(colour.r, colour.g, colour.b, colour.a);
            }
            ctrl->widget->setEnable(false);
            if (log != nullptr) {
                log->setRowSpace(mode.rowSpace);
                log->showScrollBar(false);
            }
            mode.mainControl = ctrl->widget;
        }
    }
    return CDlgBase::Create(show, modal);
}

int32_t DlgPlay::ProcessKeyDown(int32_t key) {
    // The dialog of a finished play is hidden, not destroyed. Without this test it would go on
    // taking Escape and Space from the rest of the game.
    if (!IsShow()) return kDlgNotHandled;
    if (key == kKeyEscape) {
        m_play.userSkip();
        return kDlgHandled;
    }
    if (key == kKeySpace) {
        m_play.userContinue();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

int32_t DlgPlay::ProcessMsg(const GuiQueuedEvent& event) {
    if (!IsShow() || event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    for (const PlayMode& mode : m_play.modes) {
        // Each picture mode has its own pair of buttons, so the sender is matched by identity
        // against all of them.
        if (mode.space.control && mode.space.control.get() == event.sender.get()) {
            m_play.userContinue();
            return kDlgHandled;
        }
        if (mode.esc.control && mode.esc.control.get() == event.sender.get()) {
            m_play.userSkip();
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}

// --- a play ---------------------------------------------------------------------------------

PlayStype::~PlayStype() {
    // The destructor body runs while the modes still exist. The dialog refers to this play and
    // clears the modes' controls in its own destructor, so it has to go first.
    if (DlgPlay* own = dialog()) CDlgMgr::getInstance()->DestroyDlg(own);
}

// The play keeps a handle and looks the dialog up on each use. When that yields null, start()
// builds a new one and the other callers do nothing.
DlgPlay* PlayStype::dialog() const { return dynamic_cast<DlgPlay*>(CDlgBase::fromDlgHandle(m_dialogHandle)); }

void PlayStype::start() {
    DlgPlay* own = dialog();
    if (own == nullptr) {
        own = new DlgPlay(*this);
        own->Init(true, false);
        m_dialogHandle = own->getDlgHandle();
    }
    // A play begins at control 1, so the steps meant to open it need id 1. Setting both numbers
    // alike keeps update() from switching at once.
    currentControl = nextControl = 1;
    controlStart = nowMs();
    advance = confirm = false;
    // Runs after Init so that the widgets exist, whether new or left from an earlier run, and each
    // begins hidden.
    for (PlayMode& mode : modes) mode.reset();
    own->Show(true, true);
}

void PlayStype::checkModes() {
    // The new flag is collected apart and takes effect after the pass, so all modes decide on the
    // same value. The confirmation is cleared at the end and thus serves one pass only.
    pendingAdvance = false;
    for (PlayMode& mode : modes) mode.doCheck(*this);
    advance = pendingAdvance;
    confirm = false;
}

bool PlayStype::update() {
    checkModes();
    // A new control's steps start in the same update.
    for (int32_t switches = 0; nextControl != currentControl; ++switches) {
        // At the limit the pending switch is kept: nextControl still differs, so the next update
        // carries on from there.
        if (switches == kMaxSwitchesPerUpdate) {
            logWarning("[PlayStype::update]: play(\"%s\") switched controls %d times in one update! \r\n",
                       name.c_str(), switches);
            break;
        }
        currentControl = nextControl;
        // The new control has its own clock and starts without an advance request, so a press made
        // for the old control does not skip the new one.
        controlStart = nowMs();
        advance = false;
        checkModes();
    }
    // The number stays -1 once the play has ended, so an end reached inside a key or click handler
    // is still seen by the store's next update.
    return currentControl != -1;
}

void PlayStype::userContinue() {
    // For a step with conttime 0 and next 2, the first press sets advance and brings the second
    // caption. The second press confirms, closes the step and moves to control 2. If the step's
    // time has already raised the flag, one press is enough.
    if (advance)
        confirm = true;
    else
        advance = true;
    update();
}

void PlayStype::userSkip() {
    // With both numbers at -1 no switch follows, and the update makes a single pass that closes
    // shown steps whose close number is -1. Hiding the dialog is left to CPlayRes::update.
    currentControl = nextControl = -1;
    update();
}

// --- the store --------------------------------------------------------------------------------

CPlayRes* CPlayRes::getInstance() {
    // The store is not deleted at exit, so no play destructor reaches for the dialog manager
    // during static destruction.
    static CPlayRes* store = new CPlayRes;
    return store;
}

void CPlayRes::loadFromBytes(const std::string& bytes) {
    TiXmlDocument document;
    game::parseTableXml(bytes, document);
    // The file is downloaded data: a file without its root is refused with
    // an Error line naming it, and the client goes on without plays.
    const TiXmlElement* root = game::tableRoot(document, "root", "CPlayRes::LoadPlayConfig", ": not root item! ",
                                               game::configFile(kPlayStyleFile));
    if (root == nullptr) return;
    for (const TiXmlElement* element = root->FirstChildElement("play_style"); element != nullptr;
         element = element->NextSiblingElement("play_style")) {
        auto play = std::make_unique<PlayStype>();
        std::string playName;
        // One unreadable play does not keep the others from loading.
        if (!play->Read(playName, *element)) continue;
        auto found = m_loaded.find(playName);
        if (found != m_loaded.end()) {
            logWarning("[CPlayRes::LoadPlayConfig]: play res(\"%s\") repeat! \r\n", playName.c_str());
            // A running play keeps its object until it ends.
            if (m_running.count(playName) != 0) continue;
            // Of two entries with the same name the later one wins. Replacing destroys the old
            // play, which is why a running one is passed over above: m_running holds a plain
            // pointer to it.
            found->second = std::move(play);
        } else {
            m_loaded.emplace(playName, std::move(play));
        }
    }
}

bool CPlayRes::LoadPlayConfig() {
    // An empty store counts as not loaded, so a file that gave no play is read again on the next
    // AddPlay.
    if (!m_loaded.empty()) return true;
    std::string bytes;
    game::readTableFile(game::configFile(kPlayStyleFile).c_str(), bytes);
    loadFromBytes(bytes);
    return true;
}

void CPlayRes::AddPlay(const char* name) {
    // A std::string must not be built from a null pointer, so a null name is looked up as an empty
    // one.
    const std::string key = name != nullptr ? name : "";
    if (m_loaded.empty() && !LoadPlayConfig()) {
        logError("[CPlayRes::AddPlay]: Play res loading false! \r\n");
        return;
    }
    auto found = m_loaded.find(key);
    if (found == m_loaded.end()) {
        logError("[CPlayRes::AddPlay]: play stype(\"%s\") not find! \r\n", key.c_str());
        return;
    }
    // A play has one set of state and one dialog, so it cannot run twice at the same time.
    if (m_running.count(key) != 0) {
        logError("[CPlayRes::AddPlay]: play stype(\"%s\") is playing! \r\n", key.c_str());
        return;
    }
    // The running list only borrows the play; m_loaded owns it and has to keep it until the entry
    // is erased.
    m_running[key] = found->second.get();
    found->second->start();
}

void CPlayRes::update() {
    for (auto it = m_running.begin(); it != m_running.end();) {
        PlayStype* play = it->second;
        if (play->update()) {
            ++it;
            continue;
        }
        // The dialog is hidden and kept, so a later start() can reuse it with its widgets.
        if (DlgPlay* own = play->dialog()) own->Show(false, true);
        it = m_running.erase(it);
    }
}

// The result is null for an unknown name. The pointer is borrowed and ends with the entry, when it
// is replaced or unloaded.
PlayStype* CPlayRes::findPlay(const std::string& name) const {
    auto found = m_loaded.find(name);
    return found != m_loaded.end() ? found->second.get() : nullptr;
}

std::vector<std::string> CPlayRes::loadedNames() const {
    std::vector<std::string> names;
    for (const auto& [name, play] : m_loaded) names.push_back(name);
    return names;
}

void CPlayRes::unloadForTesting() {
    // The borrowed pointers go before their owners. Clearing m_loaded then destroys the plays, and
    // each destructor takes its dialog down.
    m_running.clear();
    m_loaded.clear();
}
