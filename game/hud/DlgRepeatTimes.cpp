/*
 * Keeps one process-wide repeat record and the dialog that mirrors it. startRepeat fills the
 * record and shows the dialog, repeatTurnDone counts it down and hides the dialog at 0, and the
 * cancel button ends the repeat early by clearing the flag.
 */
#include "game/hud/DlgRepeatTimes.h"

#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/scene/config/Config.h"
#include "game/data/ItemTexts.h"

using namespace vexel::engine;

namespace {
constexpr size_t kLabelText = 128;
}  // namespace

CommandRepeat& commandRepeat() {
    static CommandRepeat repeat;
    return repeat;
}

bool CDlgRepeatTimes::Create(bool show, bool modal) {
    return CDlgBase::Create((Config::getInstance().guiFolder + "repeatTimes.xml").c_str(), show, modal, false);
}

void CDlgRepeatTimes::onInitDlg() {
    m_pLabel = dynamic_cast<GUI_label*>(GetDlgCtrl("input.label.times"));
    m_pCancel = dynamic_cast<GUI_button*>(GetDlgCtrl("repeatTimes.button.cancel"));
}

int32_t CDlgRepeatTimes::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgBase::ProcessMsg(event);
    // m_pCancel is tested for null first, since an event without a sender would otherwise compare
    // equal to a missing button.
    if (event.Type != GUIEVENT_MOUSECLICK || m_pCancel == nullptr || event.sender.get() != m_pCancel)
        return kDlgNotHandled;
    // The count stays as it was: only the repeat stops.
    Show(false);
    commandRepeat().flag = 0;
    return kDlgHandled;
}

void CDlgRepeatTimes::updateText() {
    if (m_pLabel == nullptr) return;
    const std::string text =
        itemtexts::formatKey("[CDlgRepeatTimes::updateText]", kLabelText, "REPEAT_TIME", {commandRepeat().count});
    m_pLabel->setText(text.c_str());
}

void CDlgRepeatTimes::startRepeat() {
    CommandRepeat& repeat = commandRepeat();
    repeat.flag = 1;
    repeat.count = kRepeatTurns;
    CDlgRepeatTimes* dialog = GetInstance();
    dialog->updateText();
    dialog->Show(true);
}

void CDlgRepeatTimes::repeatTurnDone() {
    CommandRepeat& repeat = commandRepeat();
    // After a cancel or the last turn the flag is 0, so later turns leave the count alone.
    if (!repeat.flag) return;
    --repeat.count;
    // From 25, the first call leaves 24 and the 25th reaches 0.
    if (repeat.count > 0) {
        GetInstance()->updateText();
        return;
    }
    repeat.flag = 0;
    if (IsCreated()) GetInstance()->Show(false);
}
