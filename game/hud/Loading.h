#pragma once
// CLoading: the loading screen with its progress bar (0..99) and a random
// tip. A level loads synchronously inside one frame, so while the screen is
// shown every change draws one frame at once.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::engine {
class GUI_progressbar;
}

class CLoading : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CLoading)

public:
    static constexpr int32_t kMaxProgress = 99;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;

    // Progress 0, the level's loading style, a random tip; then drawn.
    void Begin(int32_t levelId);
    // Progress += delta, capped at 99; drawn after the view's update.
    void AddProgress(int32_t delta);
    // The tip label's text (null: empty); drawn.
    void SetText(const char* text);
    // "tips.xml" of the configuration folder, read on the first call that
    // finds the list empty.
    static const std::vector<std::string>& LoadTips();
    // The tips of a "tips.xml" text: every "tip" element's "str" under the
    // root, in file order.
    static std::vector<std::string> parseTips(const std::string& bytes);
    // Forgets the tips, so the next LoadTips reads the file again.
    static void ClearTips() { s_tips.clear(); }

    int32_t getProgress() const { return m_nProgress; }
    vexel::engine::GUI_progressbar* getBar() const { return m_pBar; }
    vexel::engine::Widget* getTipLabel() const { return m_pText; }

private:
    void redraw(bool updateFirst);

    int32_t m_nProgress = 0;
    vexel::engine::GUI_progressbar* m_pBar = nullptr;  // controls of this dialog
    vexel::engine::Widget* m_pText = nullptr;
    static std::vector<std::string> s_tips;
};
