/*
 * Runs two purchase dialogs that end in small byte records sent to the server. In the shop, a
 * good's position in m_goods is also its grid cell, its tooltip index and the index sent when
 * buying. A right click goes through askBuy to a confirmation box, whose callback reaches onBuy;
 * that checks the balls again and looks for inventory room before sending. The glass-ball dialog
 * is built alike: onOk validates the typed count and onBuyConfirm sends it. Neither path changes
 * the inventory here.
 */
#include "game/battle/Battle.h"
#include "game/dialogs/items/DlgGamable.h"

#include <tinyxml.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/popups/DlgPrompt.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgItemFields.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/Random.h"

using namespace vexel::engine;
using namespace game::items;

namespace {

constexpr uint32_t kMsgBoxOk = 0;
constexpr uint32_t kMsgBoxConfirm = 3;

// Null selects the kernel's generator. The pointer belongs to the process, not to a dialog, so it
// outlives the dialog's destruction.
DlgGamable::RandomSource g_random = nullptr;

// n must be above 0; buildPrompt, the one caller, first checks that the teaser list is not empty.
uint32_t draw(uint32_t n) { return g_random != nullptr ? g_random(n) : vexel::kernel::randomInt(n); }

// When formatChecked does not return Ok, the raw format string is returned, so the box or tooltip
// still has a text, only with its placeholders unfilled.
std::string formatKey(const char* key, std::initializer_list<game::FormatArg> args) {
    std::string out;
    const char* format = g_StringRes.GetString(key);
    if (game::formatChecked(format, std::span<const game::FormatArg>(args.begin(), args.size()), 1024, out) !=
        game::FormatResult::Ok)
        out = format;
    return out;
}

// The null test covers a control that was not bound: an event without a sender would otherwise
// equal the missing widget and count as a click on it.
bool on(const GuiQueuedEvent& event, const Widget* widget) {
    return widget != nullptr && event.sender.get() == widget;
}

// Asks the inventory on each call instead of caching, so the checks in askBuy and onBuy each see
// the current number.
int32_t glassBalls() { return CDlgItem::GetInstance()->countItem(DlgGamable::kGlassBall); }

}  // namespace

// --- DlgGamable -----------------------------------------------------------------------

void DlgGamable::setRandomSource(RandomSource source) { g_random = source; }

DlgGamable::DlgGamable() = default;
DlgGamable::~DlgGamable() = default;

bool DlgGamable::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("gamable.xml").c_str(), show, modal, false);
}

void DlgGamable::onInitDlg() {
    // The grid is bound before loading, because loadGoods places the icons through m_pGoods and
    // leaves them out when it is null.
    game::bindControl(*this, "gamable.cell.good", m_pGoods);
    game::setUpItemGrid(m_pGoods.get());
    const std::string path = game::configFile("gamable.xml");
    std::string bytes;
    // An unreadable file is logged and leaves the shop without goods; the dialog is registered all
    // the same.
    if (!game::readTableFile(path.c_str(), bytes)) {
        vexel::kernel::logError("[DlgGamable::onInitDlg]Create failed, open %s failed\n", path.c_str());
    } else {
        loadGoods(bytes, path.c_str());
    }
    CDlgMgr::getInstance()->registerDlg(this);
}

void DlgGamable::loadGoods(const std::string& bytes, const char* path) {
    // List and grid are emptied together so that cell numbers keep matching m_goods. A failure
    // further down therefore leaves no goods, not the earlier ones.
    m_goods.clear();
    if (m_pGoods) m_pGoods->clearItem();
    TiXmlDocument document;
    if (!game::parseTableXml(bytes, document) && document.Error()) {
        vexel::kernel::logError("[DlgGamable::onInitDlg]Create failed, open %s failed\n", path);
        return;
    }
    const TiXmlElement* root = document.FirstChildElement("root");
    if (root == nullptr) {
        game::logNoRoot("DlgGamable::onInitDlg", "no root. ", path, document);
        return;
    }
    for (const TiXmlElement* e = root->FirstChildElement("good"); e != nullptr; e = e->NextSiblingElement("good")) {
        Good good;
        // Both attributes must be present and read as integers. A good that fails is dropped whole
        // and the loop goes on, so later goods move up: if the second of three is dropped, the
        // third gets index 1.
        if (e->QueryIntAttribute("icon", &good.icon) != TIXML_SUCCESS ||
            e->QueryIntAttribute("price", &good.price) != TIXML_SUCCESS) {
            vexel::kernel::logError("[DlgGamable::onInitDlg] some error in xml file <%s>: a good without icon or price "
                                    "(line %d) is skipped.\r\n",
                                    path, e->Row());
            continue;
        }
        for (const TiXmlElement* p = e->FirstChildElement("prompt"); p != nullptr;
             p = p->NextSiblingElement("prompt")) {
            const char* value = p->Attribute("value");
            if (value == nullptr) {
                vexel::kernel::logError("[DlgGamable::onInitDlg] some error in xml file <%s>: a prompt without value "
                                        "(line %d) is skipped.\r\n",
                                        path, p->Row());
                continue;
            }
            // The text is copied into a string, since value points into the document, which is
            // destroyed when this function returns.
            good.prompts.emplace_back(value);
        }
        m_goods.push_back(std::move(good));
    }
    // Without a grid the goods stay loaded, so prices and prompts can still be looked up by index.
    if (!m_pGoods) return;
    for (size_t i = 0; i < m_goods.size(); ++i) {
        IconInfo& icon = g_IconRes.getIconInfo(m_goods[i].icon);
        m_pGoods->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false,
                               int32_t(i));
    }
}

// The returned pointer refers into m_goods and is invalid after the next loadGoods.
const DlgGamable::Good* DlgGamable::getGood(int32_t index) const {
    if (index < 0 || size_t(index) >= m_goods.size()) {
        vexel::kernel::logError("[DlgGamable::getGood] index slot over.\r\n");
        return nullptr;
    }
    return &m_goods[size_t(index)];
}

// Does its own range check instead of calling getGood, so hovering over an empty cell writes
// nothing to the log. The teaser is drawn anew on each call, so the same good can show different
// texts.
bool DlgGamable::buildPrompt(int32_t index, GUIPrompt& prompt) const {
    const Good* good = index >= 0 && size_t(index) < m_goods.size() ? &m_goods[size_t(index)] : nullptr;
    if (good == nullptr) return false;
    prompt.addLine(formatKey("STRING_GAMABLE_PRICE", {game::FormatArg(good->price)}).c_str());
    // A good without teasers has no second line.
    if (!good->prompts.empty()) prompt.addLine(good->prompts[draw(uint32_t(good->prompts.size()))].c_str());
    return true;
}

void DlgGamable::askBuy(int32_t index) {
    const Good* good = getGood(index);
    if (good == nullptr) return;
    // Having exactly the price is enough: with a price of 5, 5 balls open the confirmation and 4
    // lead to the hint.
    if (glassBalls() >= good->price) {
        // The index travels as the box's parameter and comes back as chosen. The dialog may be
        // gone when the answer arrives, so the callback tests IsCreated before using the instance.
        CMsgBox::MsgBox(
            g_StringRes.GetString("STRING_GAMABLE_BUY"), "", kMsgBoxConfirm,
            [](intptr_t chosen) {
                if (DlgGamable::IsCreated()) DlgGamable::GetInstance()->onBuy(int32_t(chosen));
            },
            intptr_t(index), nullptr, 0, false, 0);
        return;
    }
    CMsgBox::MsgBox(g_StringRes.GetString("STRING_GAMABLE_NOGLASS"), "", kMsgBoxOk, nullptr, 0, nullptr, 0, false, 0);
}

// Repeats the checks of askBuy, because goods and inventory may have changed while the
// confirmation was open.
bool DlgGamable::onBuy(int32_t index) {
    if (index < 0 || size_t(index) >= m_goods.size()) return false;
    if (glassBalls() < m_goods[size_t(index)].price) {
        vexel::kernel::logWarning("[DlgGamable::onBuy] no glass ball.\r\n");
        return false;
    }
    CDlgItem* items = CDlgItem::GetInstance();
    // A slot number at or past the capacity means there is no room: with a capacity of 60, slot 59
    // is accepted and 60 is refused.
    if (int32_t(items->findEmptySlot(-1)) >= items->getCapacity()) {
        CMsgBox::MsgBox(g_StringRes.GetString("STRING_ITEM_FULL"), "", kMsgBoxOk, nullptr, 0, nullptr, 0, false, 0);
        return false;
    }
    // Message number with the low byte first, then the good's index: 469 is 0x01D5, so the record
    // starts with D5 01.
    const uint8_t record[3] = {uint8_t(kMsgBuy), uint8_t(kMsgBuy >> 8), uint8_t(index)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    return true;
}

void DlgGamable::Show(bool show, bool playSound) {
    if (!show) {
        const bool battle = theBattle().isInBattle();
        CGame* game = theView().peekGame();
        // The contact is left alone during a battle, and there may be no game or user yet when the
        // dialog is hidden.
        if (!battle && game != nullptr && game->GetUser() != nullptr) game->GetUser()->closeNPCContact();
    }
    CDlgBase::Show(show, playSound);
}

int32_t DlgGamable::ProcessMsg(const GuiQueuedEvent& event) {
    switch (event.Type) {
        case GUIEVENT_MOUSEON: {
            if (!on(event, m_pGoods.get()) || event.Data1 < 0) return kDlgNotHandled;
            GUIPrompt prompt;
            // A cell without a good counts as handled but shows no tooltip.
            if (!buildPrompt(event.Data1, prompt)) return kDlgHandled;
            if (GUI_cell_data* cell = m_pGoods->getItem(event.Data1)) prompt._Rect = cell->getScreenRect();
            CDlgPrompt::getInstance()->ShowPrompt(prompt, nullptr, nullptr, 0.0f);
            return kDlgHandled;
        }
        case GUIEVENT_MOUSECLICK:
            if (!game::isCloseButtonClick(*this, event)) return kDlgNotHandled;
            Show(false, true);
            return kDlgHandled;
        case GUIEVENT_MOUSERIGHTCLICK:
            if (!on(event, m_pGoods.get())) return kDlgNotHandled;
            // Data1 is passed on unchecked; getGood inside askBuy rejects a negative or too large
            // cell.
            askBuy(event.Data1);
            return kDlgHandled;
        default:
            return kDlgNotHandled;
    }
}

bool DlgGamable::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    if (CDlgBase::createPromptInfo(widget, prompt)) return true;
    const int32_t index = game::hoveredItemIndex(m_pGoods.get(), widget);
    // The range check comes before widget is used, so a widget outside the grid is never
    // dereferenced here.
    if (index < 0 || size_t(index) >= m_goods.size()) return false;
    prompt._Rect = widget->getScreenRect();
    return buildPrompt(index, prompt);
}

// --- DlgGlassball ---------------------------------------------------------------------

DlgGlassball::DlgGlassball() = default;
DlgGlassball::~DlgGlassball() = default;

bool DlgGlassball::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("glassball.xml").c_str(), show, modal, false);
}

void DlgGlassball::onInitDlg() {
    m_pCoin = GetDlgCtrl("glassball.statictext.coin");
    game::bindControl(*this, "glassball.edt.glassball", m_pCount);
    game::bindControl(*this, "glassball.btn.ok", m_pOk);
    game::bindControl(*this, "glassball.btn.cancel", m_pCancel);
    CDlgMgr::getInstance()->registerDlg(this);
}

void DlgGlassball::Show(bool show, bool playSound) {
    // Resetting on show means that a count typed in an earlier opening does not come back.
    if (show) {
        if (m_pCoin) m_pCoin->setCaption("%d", 0);
        if (m_pCount) m_pCount->setText("0");
    }
    CDlgBase::Show(show, playSound);
}

bool DlgGlassball::onOk() {
    // Starts as a refused value, so a missing edit box ends in the error hint and not in a
    // purchase.
    long long n = -1;
    if (m_pCount) {
        m_pCount->prepareCaption();
        const std::string text = m_pCount->getCaption();
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
        // refuse a valid count. The test below also refuses empty text and trailing characters,
        // such as "12a".
        errno = 0;
        n = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || end == text.c_str() || *end != '\0' || errno == ERANGE) n = -1;
    }
    // The accepted range is 1 up to the item table's wCountOrEndureMax for glass balls, both ends
    // included.
    const int64_t limit = infoOf(DlgGamable::kGlassBall).wCountOrEndureMax;
    if (n < 1 || n > limit) {
        if (m_pCount) m_pCount->setText("0");
        game::ShowHint("STRING_INPUT_NUM_ERROR");
        return false;
    }
    // The cost comes first and the count second, in the order the format text takes them: 25 balls
    // give 250 and 25.
    const std::string text = formatKey("STRING_BUY_GLASSBALL", {game::FormatArg(int32_t(n * kPricePerBall)),
                                                                game::FormatArg(int32_t(n))});
    CMsgBox::MsgBox(text.c_str(), "", kMsgBoxConfirm, &DlgGlassball::onBuyConfirm, intptr_t(n), nullptr, 0, false, 0);
    return true;
}

// Static, so the answer needs no living dialog: the request is sent in either case, and the dialog
// is hidden only if it still exists.
void DlgGlassball::onBuyConfirm(intptr_t count) {
    const uint16_t n = uint16_t(count);
    // Both numbers go low byte first: a count of 300 (0x012C) is sent as 2C 01.
    const uint8_t record[4] = {uint8_t(kMsgBuy), uint8_t(kMsgBuy >> 8), uint8_t(n), uint8_t(n >> 8)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    if (DlgGlassball::IsCreated()) DlgGlassball::GetInstance()->Show(false, true);
}

int32_t DlgGlassball::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (game::isCloseButtonClick(*this, event) || on(event, m_pCancel.get())) {
        Show(false, true);
        return kDlgHandled;
    }
    if (on(event, m_pOk.get())) {
        onOk();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}
