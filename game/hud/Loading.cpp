/*
 * Shows how far a level has loaded. Begin resets the bar and picks style and tip; AddProgress and
 * SetText then change the bar and the label. All three end in redraw, which draws nothing while
 * the screen is hidden, so Show must come first. The tips sit in one static list that LoadTips
 * fills through parseTips.
 */
#include "game/hud/Loading.h"

#include <tinyxml.h>

#include "engine/gui/controls/ScrollBar.h"
#include "engine/scene/config/Config.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/data/MobLevelRes.h"
#include "game/data/TableXml.h"
#include "game/hud/DlgMap.h"
#include "kernel/util/Random.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;

std::vector<std::string> CLoading::s_tips;

bool CLoading::Create(bool show, bool modal) {
    _bAlwaysShow = true;
    return CDlgBase::Create((Config::getInstance().guiFolder + "loading.xml").c_str(), show, modal, false);
}

void CLoading::onInitDlg() {
    m_pBar = dynamic_cast<GUI_progressbar*>(GetDlgCtrl("loading.process"));
    m_pText = GetDlgCtrl("loading.text");
    // The range ends at 100 while AddProgress stops at 99, so the bar does not look full before
    // the screen goes.
    if (m_pBar) m_pBar->setValues(0, 100, 0);
}

void CLoading::Show(bool show, bool playSound) {
    if (show) {
        CDlgMap::hideIfCreated();
    }
    CDlgBase::Show(show, playSound);
}

void CLoading::redraw(bool updateFirst) {
    if (!IsShow()) return;
    if (MyView* view = peekTheView()) view->drawFrameNow(updateFirst);
}

void CLoading::Begin(int32_t levelId) {
    m_nProgress = 0;
    if (m_pBar) m_pBar->setPos(0);
    const char* style = g_LevelRes.getLoadingStyle(levelId);
    // A level without a style keeps the one already applied.
    if (style && *style && _pWindow) _pWindow->applyStyle(style);
    const std::vector<std::string>& tips = LoadTips();
    // An empty list must not reach the random pick, which needs an entry to index; the label is
    // cleared instead.
    if (m_pText)
        m_pText->setText(tips.empty() ? ""
                                      : tips[vexel::kernel::randomInt(static_cast<uint32_t>(tips.size()))].c_str());
    redraw(false);
}

void CLoading::AddProgress(int32_t delta) {
    // The sum is made in 64 bits so that a huge delta cannot overflow before the cap: 90 + 20
    // gives 110 and is stored as 99.
    const int64_t next = int64_t(m_nProgress) + delta;
    m_nProgress = static_cast<int32_t>(next > kMaxProgress ? kMaxProgress : next);
    if (m_pBar) m_pBar->setPos(m_nProgress);
    redraw(true);
}

void CLoading::SetText(const char* text) {
    if (m_pText) m_pText->setText(text ? text : "");
    redraw(false);
}

// Text that does not parse gives an empty list, and a tip without "str" is skipped.
std::vector<std::string> CLoading::parseTips(const std::string& bytes) {
    std::vector<std::string> tips;
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document)) return tips;
    const TiXmlElement* root = document.RootElement();
    for (const TiXmlElement* tip = root ? root->FirstChildElement("tip") : nullptr; tip;
         tip = tip->NextSiblingElement("tip"))
        if (const char* text = tip->Attribute("str")) tips.emplace_back(text);
    return tips;
}

// The result refers to the shared list, so ClearTips empties it for whoever still holds it. After
// a failed read the list stays empty and the next call tries the file again.
const std::vector<std::string>& CLoading::LoadTips() {
    if (!s_tips.empty()) return s_tips;
    const std::string path = game::configFile("tips.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        // The line keeps the label log readers already search for.
        vexel::kernel::logError("[CDlgSkill::LoadSkillBaseInfo]open %s failed\r\n", path.c_str());
        return s_tips;
    }
    s_tips = parseTips(bytes);
    return s_tips;
}
