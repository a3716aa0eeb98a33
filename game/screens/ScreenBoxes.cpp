/*
 * Opens message boxes and hands out their dialog handles, which are looked up again at each use.
 */
#include "game/screens/ScreenBoxes.h"

#include "engine/gui/dlg/DlgMgr.h"
#include "game/data/StringRes.h"

using vexel::engine::CDlgBase;
using vexel::engine::CMsgBox;

namespace game::screens {

uint32_t openTextBox(const char* text, uint32_t kind, CMsgBox::AnswerFn answer, intptr_t value) {
    CMsgBox* box = CMsgBox::MsgBox(text, "", kind, answer, value, nullptr, 0, false, 0);
    // 0 stands for a box that couldn't be opened; isBoxOpen and closeBox accept it as no box.
    return box != nullptr ? box->getDlgHandle() : 0;
}

uint32_t openKeyBox(const char* key, uint32_t kind, CMsgBox::AnswerFn answer, intptr_t value) {
    return openTextBox(g_StringRes.GetString(key), kind, answer, value);
}

bool isBoxOpen(uint32_t handle) { return handle != 0 && CDlgBase::fromDlgHandle(handle) != nullptr; }

void closeBox(uint32_t& handle) {
    if (CDlgBase* box = handle != 0 ? CDlgBase::fromDlgHandle(handle) : nullptr)
        vexel::engine::CDlgMgr::getInstance()->DestroyDlg(box);
    // Cleared even when the box was already gone, so closing twice is harmless.
    handle = 0;
}

}  // namespace game::screens
