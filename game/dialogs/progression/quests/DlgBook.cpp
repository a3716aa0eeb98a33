/*
 * Runs two in-game book windows, one listing places whose text is unlocked by quest progress and
 * one listing monsters with a turning 3D preview. Both work the same way: onInitDlg binds the
 * controls, a page function refills a fixed set of rows, ProcessMsg turns clicks into page,
 * selection or tab changes, and Show refreshes before the player sees the window. The log book
 * derives each entry's state from the quest manager on demand and can ask the server for a
 * teleport. The monster book reads a bit set that server messages fill, and it owns one model that
 * it reloads for the chosen monster. Each window hides itself and opens the other when the other's
 * tab box is clicked.
 */
#include "game/dialogs/progression/quests/DlgBook.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GuiViews.h"
#include "engine/gui/widgets/Window.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/HintFormat.h"
#include "game/data/MissionText.h"
#include "game/data/MobLevelRes.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "kernel/objects/AttributeAccess.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/bindings/ScriptEventMgr.h"
#include "netio/Wire.h"
#include "vfs/ResLoader.h"

using vexel::engine::GuiQueuedEvent;
using vexel::engine::kDlgHandled;
using vexel::engine::kDlgNotHandled;
using vexel::engine::Widget;
using vexel::kernel::logError;
using vexel::math::vec3;

namespace {

// Key code that ProcessKeyDown compares with; it is the GUI's own numbering, not the ASCII value
// 27.
constexpr int32_t kKeyEscape = 6;
// At this rate a full turn of the preview takes about 2.1 seconds (2 * pi / 3).
constexpr float kTurnRate = 3.0f;  // radians a second

// Layout controls may be missing, so this helper and the two after it accept null and do nothing.
// Callers can therefore pass a bound reference's get() without checking it first.
void show(Widget* widget, bool on) {
    if (widget != nullptr) widget->setShow(on);
}

void setText(Widget* widget, const std::string& text) {
    if (widget != nullptr) widget->setText(text.c_str());
}

void colour(Widget* widget, int32_t r, int32_t g, int32_t b, int32_t a = 255) {
    if (widget != nullptr) widget->setTextColor(r, g, b, a, -1);
}

// True only when the control was bound and is the event's sender. Testing the reference first
// keeps an unbound control from ever matching.
bool sent(const Widget* sender, const vexel::utils::AutoRef<Widget>& widget) {
    return widget && sender == widget.get();
}
// The same test for references to a derived control type, such as a checkbox or an edit log, which
// do not match the overload above directly.
template <class T>
bool sent(const Widget* sender, const vexel::utils::AutoRef<T>& widget) {
    return widget && sender == widget.get();
}

// Expects a page number that already counts from 1. If the string table's pattern cannot be
// formatted, the result falls back to plain text, so page 3 of 10 reads "3/10".
std::string pageText(int32_t page, int32_t pages) {
    const game::FormatArg args[] = {game::FormatArg(page), game::FormatArg(pages)};
    std::string out;
    if (game::formatChecked(g_StringRes.GetString("PAGE_NUM_EX"), args, 64, out) != game::FormatResult::Ok)
        out = std::to_string(page) + "/" + std::to_string(pages);
    return out;
}

CDlgMainToolbar* toolbar() { return CDlgMainToolbar::GetInstance(); }

// Builds the four-byte request by hand, low byte first, so the layout does not depend on the
// machine's byte order. The request number takes bytes 0 and 1, the entry bytes 2 and 3; entry 300
// (0x012C) is sent as 2C 01.
void sendBookRequest(uint16_t entry) {
    const uint16_t id = CDlgLogBook::kTeleportRequest;
    uint8_t record[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(entry), uint8_t(entry >> 8)};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// The model of the monster book's preview.
class BookModel : public CClientCharBase {
public:
    BookModel() : CClientCharBase(2) {}
};

}  // namespace

// ==== the log book ===========================================================================

bool CDlgLogBook::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("logBook.xml").c_str(), show, modal, false);
}

// Binds the controls by name and sets their starting state. The order matters at the end:
// turnPage(0) writes the page label and fills the rows, so the controls must be bound before it
// runs.
void CDlgLogBook::onInitDlg() {
    if (_pWindow) _pWindow->setMovable(false);
    prev_ = GetDlgCtrl("logbook.button.prev");
    next_ = GetDlgCtrl("logbook.button.next");
    go_ = GetDlgCtrl("logbook.button.go");
    goText_ = GetDlgCtrl("logbook.label.gotext");
    game::bindControl(*this, "logbook.checkbox.log", logBox_);
    game::bindControl(*this, "logbook.checkbox.mob", mobBox_);
    pageLabel_ = GetDlgCtrl("logbook.static.page");
    char name[64];
    for (int32_t i = 0; i < kPerPage; ++i) {
        std::snprintf(name, sizeof name, "logbook.checkbox.logActive%d", i);
        game::bindControl(*this, name, boxes_[size_t(i)]);
        std::snprintf(name, sizeof name, "logbook.label.log%d", i);
        labels_[size_t(i)] = GetDlgCtrl(name);
        // The rows' boxes must not tick themselves on a click, because the dialog decides their
        // state in code.
        if (boxes_[size_t(i)]) boxes_[size_t(i)]->setAutoCheck(false);
        if (labels_[size_t(i)]) labels_[size_t(i)]->applyStateColors(0);
    }
    game::bindControl(*this, "logbook.edit.logDescBoss", boss_);
    game::bindControl(*this, "logbook.edit.logDescGeography", geography_);
    game::bindControl(*this, "logbook.edit.logDescClimate", climate_);
    game::bindControl(*this, "logbook.edit.logDescSpecies", species_);
    game::bindControl(*this, "logoracle.editlog.oracle", oracle_);
    oracleGo_ = GetDlgCtrl("logbook.label.oracletext");
    descWindow_ = GetDlgCtrl("logbook.window.desc");
    davinci_ = GetDlgCtrl("logbook.davinci");
    placeName_ = GetDlgCtrl("logbook.label.placename");
    picture_ = GetDlgCtrl("logbook.label.pic");
    // The two boxes at the top act as tabs. This window's own tab stays checked and disabled,
    // while the other stays unchecked and clickable and only serves to switch windows in
    // ProcessMsg.
    if (logBox_) {
        logBox_->setEnable(false);
        logBox_->setChecked(true);
    }
    if (mobBox_) {
        mobBox_->setEnable(true);
        mobBox_->setChecked(false);
        mobBox_->setAutoCheck(false);
    }
    for (auto* log : {boss_.get(), geography_.get(), climate_.get(), species_.get(), oracle_.get()})
        if (log != nullptr) log->showScrollBar(false);
    show(davinci_.get(), true);
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
    turnPage(0);
}

// Gives 0 for an entry that stays hidden, 1 for one that shows only dots and the oracle's text,
// and 2 for one that is fully open. A completed questId2 opens the entry whatever questId1 says;
// otherwise progress on questId1 is measured against condition1.
int32_t CDlgLogBook::getEntryState(int32_t number) {
    const LogBookInfo* entry = g_LevelRes.getBookPoint(number);
    if (entry == nullptr) return 0;
    CQuestManage* quests = CQuestManage::GetInstance();
    if (quests->isTaskCompleted(entry->questId2)) return 2;
    // Progress runs from 0 to 3: 3 when questId1 is completed, 2 when it is held with state 1, 1
    // when held with state 0, and 0 otherwise. With condition1 = 2, a held quest in state 1
    // reaches the threshold and gives entry state 1, while state 0 does not. A condition1 of 0 is
    // always met.
    int32_t progress = 0;
    if (quests->isTaskCompleted(entry->questId1)) {
        progress = 3;
    } else {
        const int32_t index = quests->findTask(entry->questId1);
        uint8_t state = 255;
        if (index >= 0 && quests->checkTaskState(index, state)) progress = state == 1 ? 2 : state == 0 ? 1 : 0;
    }
    return progress >= entry->condition1 ? 1 : 0;
}

// Rebuilds the rows of the current page from quest progress. It also drops the selection and hides
// the detail panels, so a caller that wants to keep an entry selected has to set selected_ again
// afterwards.
void CDlgLogBook::refreshList() {
    selected_ = -1;
    show(oracle_.get(), false);
    show(oracleGo_.get(), false);
    show(descWindow_.get(), false);
    for (int32_t i = 0; i < kPerPage; ++i) {
        // Entry numbers count from 0 across all pages: the third row (i = 2) on page_ 1 is entry
        // kPerPage + 2.
        const int32_t number = page_ * kPerPage + i;
        Widget* label = labels_[size_t(i)].get();
        vexel::engine::GUI_checkbox* box = boxes_[size_t(i)].get();
        const LogBookInfo* entry = g_LevelRes.getBookPoint(number);
        if (entry != nullptr) {
            if (box != nullptr) box->setChecked(false);
            if (label != nullptr) label->applyStateColors(0);
        }
        // A row without an entry counts as state 0, so the last page may be partly empty and its
        // spare rows are hidden. Their old text is left in place, which does not matter while they
        // are not shown.
        const int32_t state = entry != nullptr ? getEntryState(number) : 0;
        if (state == 2)
            setText(label, entry->placeName);
        else if (state == 1)
            setText(label, g_StringRes.GetString("STRING_DOTS"));
        show(label, state != 0);
        show(box, state != 0);
    }
}

void CDlgLogBook::turnPage(int32_t delta) {
    // The clamp makes paging past either end harmless: the window stays on the first or last page.
    // The list is still refreshed then, which clears the selection.
    page_ = std::clamp(page_ + delta, 0, kPages - 1);
    setText(pageLabel_.get(), pageText(page_ + 1, kPages));
    refreshList();
}

// Opens the entry in a row of the current page: the oracle's text for state 1, the full
// description for state 2. Clicking the entry that is already selected does nothing, so its panel
// is neither rebuilt nor scrolled back.
void CDlgLogBook::selectEntry(int32_t position) {
    if (position < 0 || position >= kPerPage) return;
    const int32_t number = page_ * kPerPage + position;
    if (number == selected_) return;
    // Resets the previous row's colour and hides both panels. From here selected_ is -1 and stays
    // so if the entry turns out to be hidden, which ProcessMsg relies on when it tests selected_
    // after this call.
    refreshList();
    const LogBookInfo* entry = g_LevelRes.getBookPoint(number);
    Widget* label = labels_[size_t(position)].get();
    // The "new" mark goes away on the first click: its image is taken off the label and the
    // entry's flag is cleared, so later clicks skip this step.
    if (entry != nullptr && entry->fresh) {
        if (label != nullptr) label->setImageTexture(nullptr);
        g_LevelRes.clearBookNew(number);
    }
    const int32_t state = getEntryState(number);
    if (state == 0 || entry == nullptr) return;
    show(label, true);
    show(boxes_[size_t(position)].get(), true);
    if (label != nullptr) label->applyStateColors(3);
    if (state == 1) {
        show(oracle_.get(), true);
        show(descWindow_.get(), false);
        const char16_t* wide = g_StringTransform.TransformStr(entry->godSaid.c_str(), questTextFacts());
        // The transform may return null, in which case the oracle's text becomes empty. The result
        // is copied into a member, so it does not depend on how long the transform keeps its
        // buffer.
        oracleText_ = wide != nullptr ? wide : u"";
        if (oracle_) {
            oracle_->clear();
            oracle_->addLine(oracleText_.c_str(), true, nullptr, -1, -1, -1);
        }
        // Set before the teleport check below, so that anything asking this dialog for its
        // selection, as getCrystalCount does, already sees the new entry.
        selected_ = number;
        updateOracleGo();
    } else {
        show(oracle_.get(), false);
        show(oracleGo_.get(), false);
        show(descWindow_.get(), true);
        setText(boss_.get(), entry->boss);
        setText(geography_.get(), entry->geography);
        setText(climate_.get(), entry->climate);
        setText(species_.get(), entry->species);
        setText(placeName_.get(), entry->placeName);
        // The cast yields null when no device is registered under that name or the object is of
        // another type. The picture is then treated like a missing image and hidden, and the rest
        // of the description still appears.
        auto* device =
            dynamic_cast<vexel::glrender::IRenderDevice*>(vexel::kernel::l3Kernel_FindObject("$RenderDevice"));
        vexel::glrender::ITexture* texture =
            device != nullptr && !entry->image.empty() ? Widget::loadTexture(device, entry->image.c_str()) : nullptr;
        if (picture_ && texture != nullptr) {
            picture_->setImageTexture(texture);
            picture_->setNormalImageRect(entry->imageX, entry->imageY, entry->imageWidth, entry->imageHeight);
            picture_->setShow(true);
        } else {
            show(picture_.get(), false);
        }
    }
    selected_ = number;
}

// Asks the game whether a teleport is allowed now and shows the text it supplies, brown when
// allowed and red when not. Without a running game the text is empty and the button is disabled.
// The answer is returned so that a click can check again at the moment of sending.
bool CDlgLogBook::updateGoButton() {
    std::string text;
    CGame* game = theView().peekGame();
    const bool may = game != nullptr && game->checkTeleportBook(text);
    setText(goText_.get(), text);
    if (may)
        colour(goText_.get(), 143, 99, 52);
    else
        colour(goText_.get(), 255, 0, 0);
    if (go_) go_->setEnable(may);
    return may;
}

// The same check for the teleport line under the oracle's text. That line has no button to
// disable, so a refusal shows only in its text and colour, and ProcessMsg repeats the check when
// the link is clicked.
bool CDlgLogBook::updateOracleGo() {
    std::string text;
    CGame* game = theView().peekGame();
    const bool may = game != nullptr && game->checkTeleportBook(text);
    setText(oracleGo_.get(), text);
    if (may)
        colour(oracleGo_.get(), 143, 99, 52);
    else
        colour(oracleGo_.get(), 255, 0, 0);
    show(oracleGo_.get(), true);
    return may;
}

// Asks the Lua function getCrystalCount for the price of travelling from the current map to the
// selected entry's map. No selection or no entry gives 0. A missing script function, a failed call
// or an answer that is not a number gives 1, so a script error never makes the price zero.
int32_t CDlgLogBook::getCrystalCount() {
    if (selected_ < 0) return 0;
    const LogBookInfo* entry = g_LevelRes.getBookPoint(selected_);
    if (entry == nullptr) return 0;
    CGame* game = theView().peekGame();
    const int32_t mapId = game != nullptr ? game->getMapID() : 0;
    const int32_t target = entry->mapId;
    return vexel::kernel::guardedLuaCall("[DlgBook::ClacRemoveCrystalCount]", 1, [&](lua_State* L) -> int32_t {
        lua_getglobal(L, "getCrystalCount");
        if (!lua_isfunction(L, -1)) return 1;
        lua_pushinteger(L, mapId);
        lua_pushinteger(L, target);
        if (lua_pcall(L, 2, 1, 0) != 0) {
            vexel::kernel::logLuaCallError(L, "[DlgBook::ClacRemoveCrystalCount]");
            return 1;
        }
        if (lua_type(L, -1) != LUA_TNUMBER) {
            // Puts a message on top of the stack, where a failed lua_pcall leaves its error, so
            // the same logging call serves both cases.
            lua_pushstring(L, "the price is not a number");
            vexel::kernel::logLuaCallError(L, "[DlgBook::ClacRemoveCrystalCount]");
            return 1;
        }
        // Lua numbers are doubles, and in C++ converting one outside the int range is undefined. A
        // result of 1e12, for example, becomes 2147483647.
        const double value = lua_tonumber(L, -1);
        // A value the 32 bits cannot hold is clamped, never converted blindly.
        if (std::isnan(value)) return 1;
        return static_cast<int32_t>(std::clamp(value, double(INT32_MIN), double(INT32_MAX)));
    });
}

// Lights up the toolbar's book button when a quest event concerns an entry. While that button is
// missing or hidden the event is dropped before markBookEvent, so nothing is marked for later.
void CDlgLogBook::onTaskEvent(uint16_t task, int32_t event) {
    vexel::engine::GUI_button* book = toolbar()->button(CDlgMainToolbar::kBook);
    if (book == nullptr || !book->isShown()) return;
    if (!g_LevelRes.markBookEvent(task, event)) return;
    toolbar()->ShowBookButton(true);
    toolbar()->SetBookFlash(true);
}

// Returns the window to its first page and closes it. The rows are rebuilt from the quest data as
// it stands at this moment, so that data should be reset first if it is being cleared too.
void CDlgLogBook::reset() {
    page_ = 0;
    setText(pageLabel_.get(), pageText(1, kPages));
    refreshList();
    Hide();
}

// A row answers to a click on its box or its label. The result is the row on the page, not the
// entry number, and -1 when the sender belongs to no row.
int32_t CDlgLogBook::positionOf(const Widget* sender) const {
    for (int32_t i = 0; i < kPerPage; ++i)
        if (sent(sender, boxes_[size_t(i)]) || sent(sender, labels_[size_t(i)])) return i;
    return -1;
}

// Callers must have checked that an entry is selected: the cast to 16 bits would turn -1 into
// 65535. The window closes at once without waiting for an answer.
void CDlgLogBook::sendTeleport() {
    sendBookRequest(static_cast<uint16_t>(selected_));
    Show(false, true);
}

int32_t CDlgLogBook::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgSingleton::ProcessMsg(event);
    const Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    if (event.Type == vexel::engine::GUIEVENT_HYPERTEXT) {
        if (!sent(sender, oracle_)) return kDlgNotHandled;
        // The link's key, read as a decimal number.
        const std::string key = event.sender->getHyperText();
        // Only a link whose key reads as 1 starts a teleport. Text that is not a number reads as 0
        // and is ignored. The conditions run left to right, so the game is asked only when an
        // entry is selected.
        if (std::strtol(key.c_str(), nullptr, 10) == 1 && selected_ >= 0 && updateOracleGo() &&
            g_LevelRes.getBookPoint(selected_) != nullptr)
            sendTeleport();
        return kDlgHandled;
    }
    if (event.Type != vexel::engine::GUIEVENT_MOUSECLICK) return kDlgNotHandled;
    if (sent(sender, mobBox_)) {
        if (mobBox_) mobBox_->setChecked(false);
        CDlgMobBook::GetInstance()->Show(true, true);
        Show(false, true);
        return kDlgHandled;
    }
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    const int32_t position = positionOf(sender);
    if (position >= 0) {
        selectEntry(position);
        // selectEntry leaves selected_ at -1 for a hidden entry, and then the button keeps its
        // earlier state.
        if (selected_ >= 0) updateGoButton();
        return kDlgHandled;
    }
    if (sent(sender, prev_) || sent(sender, next_)) {
        turnPage(sent(sender, prev_) ? -1 : 1);
        return kDlgHandled;
    }
    if (sent(sender, go_)) {
        if (selected_ < 0) return kDlgHandled;
        if (g_LevelRes.getBookPoint(selected_) == nullptr) return kDlgNotHandled;
        // The player's situation may have changed since the button was last updated, so permission
        // is checked again right before the request goes out.
        if (updateGoButton()) sendTeleport();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

void CDlgLogBook::toggle() {
    if (IsShow()) {
        Hide();
        return;
    }
    CDlgLogBook* book = GetInstance();
    book->Show(true, true);
    book->BringToTop();
}

// Hiding needs nothing beyond the base class. Showing rebuilds the rows, because quest progress
// may have moved while the window was closed, and so it always opens without a selection.
void CDlgLogBook::Show(bool show, bool playSound) {
    CDlgSingleton::Show(show, playSound);
    if (!show) return;
    toolbar()->setBookSelector(1);
    refreshList();
    ::show(mobBox_.get(), CQuestManage::GetInstance()->hasMobBookTask());
    updateGoButton();
}

// ==== the monster book =======================================================================

CDlgMobBook::CDlgMobBook() {
    remembered_.fill(-1);
    model_ = new BookModel;
    const bool async = vexel::kernel::l3Kernel_IsAsyncLoading();
    // Loading is forced to be synchronous so that the look is complete when loadLook returns. The
    // switch belongs to the whole kernel, so its previous value is put back right after.
    vexel::kernel::l3Kernel_SetAsyncLoading(false);
    model_->loadLook(kLookAtStart, false);
    vexel::kernel::l3Kernel_SetAsyncLoading(async);
    model_->setShow(true, false);
}

// The model is taken out of the scene before it is deleted, so that the scene keeps no link to it.
// The camera belongs to the preview control; only its scene is emptied and the pointer dropped.
CDlgMobBook::~CDlgMobBook() {
    if (model_ != nullptr) model_->setParentGroup(nullptr);
    delete model_;
    model_ = nullptr;
    if (camera_ != nullptr)
        if (vexel::engine::Ntransform* scene = camera_->getRoot()) scene->removeAllChildren();
    camera_ = nullptr;
}

bool CDlgMobBook::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("mobBook.xml").c_str(), show, modal, false);
}

void CDlgMobBook::onInitDlg() {
    if (_pWindow) _pWindow->setMovable(false);
    game::bindControl(*this, "mobbook.checkbox.log", logBox_);
    game::bindControl(*this, "mobbook.checkbox.mob", mobBox_);
    char name[64];
    for (int32_t j = 0; j < kPerPage; ++j) {
        // The layout numbers these labels from 1, while labels_ counts from 0.
        std::snprintf(name, sizeof name, "mobbook.label.mob%d", j + 1);
        labels_[size_t(j)] = GetDlgCtrl(name);
    }
    name_ = GetDlgCtrl("mobbook.static.mobName");
    prev_ = GetDlgCtrl("mobbook.button.prev");
    next_ = GetDlgCtrl("mobbook.button.next");
    const char* const attributeNames[9] = {"mobbook.static.mobID",  "mobbook.static.mobRace", "mobbook.static.mobSkill",
                                           "mobbook.static.mobcard", "mobbook.static.mobstr", "mobbook.static.mobvit",
                                           "mobbook.static.mobagi", "mobbook.static.mobint", "mobbook.static.mobres"};
    // The order of the names fixes what each index of attributes_ means: 0 is the number, 1 to 3
    // are race, skill and card, and 4 to 8 are the five star ratings. showMonster relies on it.
    for (size_t k = 0; k < attributes_.size(); ++k) attributes_[k] = GetDlgCtrl(attributeNames[k]);
    game::bindControl(*this, "mobbook.editlog.mobdesc", desc_);
    game::bindControl(*this, "mobbook.checkbox.sort1", sort1_);
    game::bindControl(*this, "mobbook.checkbox.sort2", sort2_);
    rotateLeftButton_ = GetDlgCtrl("mobbook.button.rotateleft");
    rotateRightButton_ = GetDlgCtrl("mobbook.button.rotateright");
    pageLabel_ = GetDlgCtrl("mobbook.static.page");
    allCount_ = GetDlgCtrl("mobbook.static.allmobcount");
    knownCount_ = GetDlgCtrl("mobbook.static.knownmobcount");
    if (logBox_) {
        logBox_->setEnable(true);
        logBox_->setChecked(false);
        logBox_->setAutoCheck(false);
    }
    if (mobBox_) {
        mobBox_->setEnable(false);
        mobBox_->setChecked(true);
    }
    if (sort1_) sort1_->setAutoCheck(false);
    if (sort2_) sort2_->setAutoCheck(false);
    if (desc_) desc_->showScrollBar(false);
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
    // Mode 0 from any other value, so that the mode's boxes are set.
    mode_ = -1;
    setListMode(0);
    root_ = vexel::utils::AutoRef<vexel::engine::Ntransform>(vexel::kernel::l3Kernel_CreateObject("Ntransform"));
    Widget* preview = GetDlgCtrl("mobbook.window.preview");
    auto* view = preview != nullptr ? dynamic_cast<vexel::engine::NodeContainerV*>(preview->getViewNode()) : nullptr;
    // Without a preview view or camera the window still works as a list. camera_ then stays null,
    // which the later code checks.
    if (view == nullptr) return;
    view->setCallerManagedModel(true);
    view->enableModelView(true);
    camera_ = view->getModelCamera();
    if (camera_ == nullptr) return;
    if (vexel::engine::Ntransform* scene = camera_->getRoot())
        if (root_) scene->addChild(root_.get());
    const vexel::engine::GuiRect& rect = preview->getRect();
    // Width over height, so that the picture is not stretched: a control of 200 by 100 gives 2,
    // and the view spans -2 to 2 across and -1 to 1 up. A height of 0 falls back to 1 to avoid
    // dividing by zero.
    aspect_ = rect.h > 0 ? float(rect.w) / float(rect.h) : 1.0f;
    camera_->getCamera().setOrtho(-aspect_, aspect_, -1.0f, 1.0f, 0.01f, 1000.0f);
    camera_->getCamera().lookAt(vec3(10.0f, 1.0f, 10.0f), vec3(0.0f, 1.1f, 0.0f), vec3(0.0f, 1.0f, 0.0f));
}

int32_t CDlgMobBook::bookCount() { return static_cast<int32_t>(g_MobDB.getBookCount()); }

// Tests one bit of the recorded set, lowest bit first: number 10 is bit 2 of byte 1. Numbers
// outside the set count as not recorded, so callers need not check the range.
bool CDlgMobBook::hasMonster(int32_t number) const {
    if (number < 0 || number >= kSetBytes * 8) return false;
    return (set_[size_t(number / 8)] >> (number % 8) & 1) != 0;
}

// Rounds up, so a partly filled last page counts: with 10 rows a page, 25 monsters need (25 + 9) /
// 10 = 3 pages. Mode 1 counts only recorded monsters that have a data record, the same test
// showPage uses, so that the two agree.
int32_t CDlgMobBook::getPageCount() const {
    const int32_t n = bookCount();
    if (mode_ != 1) return (n + kPerPage - 1) / kPerPage;
    int32_t recorded = 0;
    for (int32_t i = 1; i <= n; ++i)
        if (hasMonster(i) && g_MobDB.getMobInfoByBook(uint16_t(i)) != nullptr) ++recorded;
    return (recorded + kPerPage - 1) / kPerPage;
}

// Fills the rows for page p and returns false, changing nothing, when p is out of range. Page 0 is
// accepted even with no pages at all, so an empty list can still be cleared and labelled "1 of 1".
bool CDlgMobBook::showPage(int32_t p) {
    const int32_t pages = getPageCount();
    if (p < 0 || (p >= pages && p != 0)) return false;
    page_ = p;
    for (int32_t j = 0; j < kPerPage; ++j) {
        show(labels_[size_t(j)].get(), false);
        // Cleared for every row, so that a click on a row that mode 1 leaves empty finds -1 and
        // showMonster ignores it.
        remembered_[size_t(j)] = -1;
    }
    setText(pageLabel_.get(), pageText(p + 1, std::max(pages, 1)));
    const int32_t n = bookCount();
    char text[128];
    if (mode_ == 0) {
        for (int32_t j = 0; j < kPerPage; ++j) {
            Widget* label = labels_[size_t(j)].get();
            if (label == nullptr) continue;
            // Book numbers start at 1, whereas shown_ and remembered_ hold the number less 1.
            const int32_t i = p * kPerPage + 1 + j;
            const MobInfo* mob = g_MobDB.getMobInfoByBook(uint16_t(i));
            // The lookup takes 16 bits, so a larger number would wrap round and find the wrong
            // monster; the range test discards such a result.
            if (i <= 0xFFFF && mob != nullptr && hasMonster(i)) {
                std::snprintf(text, sizeof text, "%.3d. %s", i, mob->base.Name);
                label->setText(text);
                label->setShow(true);
                label->setEnable(true);
                if (j == shown_ % kPerPage && chosenPage_ == p && shown_ >= 0)
                    colour(label, 0, 0, 180);
                else
                    colour(label, 136, 46, 32);
            } else if (i < n) {
                std::snprintf(text, sizeof text, "%.3d. %s", i, g_StringRes.GetString("STRING_BOOK_NOMOB"));
                label->setText(text);
                label->setShow(true);
                label->setEnable(false);
                colour(label, 177, 153, 120);
            }
        }
        return true;
    }
    // Mode 1 has no fixed link between row and number, so it walks the book from the start and
    // passes over the recorded monsters of earlier pages. On page 2 with 10 rows a page, the first
    // 20 matches are skipped.
    int32_t skip = p * kPerPage;
    int32_t j = 0;
    for (int32_t i = 1; i <= n && j < kPerPage; ++i) {
        const MobInfo* mob = g_MobDB.getMobInfoByBook(uint16_t(i));
        if (mob == nullptr || !hasMonster(i)) continue;
        if (skip > 0) {
            --skip;
            continue;
        }
        Widget* label = labels_[size_t(j)].get();
        if (label != nullptr) {
            std::snprintf(text, sizeof text, "%.3d. %s", i, mob->base.Name);
            label->setText(text);
            label->setShow(true);
            label->setEnable(true);
            if (i - 1 == shown_ && chosenPage_ == p)
                colour(label, 0, 0, 180);
            else
                colour(label, 136, 46, 32);
        }
        // Keeps which monster the row holds, since showMonster cannot work it out from page and
        // row in this mode.
        remembered_[size_t(j)] = i - 1;
        ++j;
    }
    return true;
}

// Asking for the current mode does nothing, so the page is kept. A real change ticks the matching
// sort box, swaps the colours of the two counters and goes back to page 0, because a page number
// from one list means nothing in the other.
void CDlgMobBook::setListMode(int32_t mode) {
    if (mode == mode_) return;
    mode_ = mode;
    if (sort1_) sort1_->setChecked(mode == 0);
    if (sort2_) sort2_->setChecked(mode == 1);
    if (mode == 0) {
        colour(allCount_.get(), 136, 46, 32);
        colour(knownCount_.get(), 102, 45, 37);
    } else {
        colour(allCount_.get(), 102, 45, 37);
        colour(knownCount_.get(), 136, 46, 32);
    }
    showPage(0);
}

// Two rank points make a full star and an odd point adds a half: rank 5 gives two stars and a
// half, rank 0 an empty text.
std::string CDlgMobBook::stars(int32_t rank) {
    std::string out;
    for (int32_t k = 0; k < rank / 2; ++k) out += g_StringRes.GetString("STRING_BOOK_MOBSTAR");
    if (rank % 2 != 0) out += g_StringRes.GetString("STRING_BOOK_MOBSTARHALF");
    return out;
}

void CDlgMobBook::attachModel(bool on) {
    if (model_ != nullptr) model_->setParentGroup(on ? root_.get() : nullptr);
}

// Shows the monster in row j of the current page: highlights the row, loads the look into the
// preview and fills the texts. Nothing happens for an empty row of mode 1 or for the monster
// already shown.
void CDlgMobBook::showMonster(int32_t j) {
    if (j < 0 || j >= kPerPage) return;
    // c is the book number less 1. In mode 0 it follows from page and row; in mode 1 it is what
    // showPage stored for the row.
    const int32_t c = mode_ == 0 ? page_ * kPerPage + j : remembered_[size_t(j)];
    if (c == -1 || c == shown_) return;
    show(rotateLeftButton_.get(), true);
    show(rotateRightButton_.get(), true);
    for (int32_t k = 0; k < kPerPage; ++k) {
        const bool unrecorded = mode_ == 0 && !hasMonster(page_ * kPerPage + 1 + k);
        if (unrecorded)
            colour(labels_[size_t(k)].get(), 177, 153, 120);
        else
            colour(labels_[size_t(k)].get(), 136, 46, 32);
    }
    colour(labels_[size_t(j)].get(), 0, 0, 180);
    const MobInfo* mob = c + 1 <= 0xFFFF ? g_MobDB.getMobInfoByBook(uint16_t(c + 1)) : nullptr;
    if (mob == nullptr) return;
    shown_ = c;
    // The model is out of the scene while its look is replaced, and goes back in once the camera
    // fits the new size.
    attachModel(false);
    if (model_ != nullptr) {
        const bool async = vexel::kernel::l3Kernel_IsAsyncLoading();
        vexel::kernel::l3Kernel_SetAsyncLoading(false);
        model_->loadLook(static_cast<int32_t>(uint32_t(mob->base.lookId)), false);
        vexel::kernel::l3Kernel_SetAsyncLoading(async);
        // The view is scaled by the model's own size, so that small and large monsters fill the
        // window alike. With h = 2 and an aspect of 1.5 it spans 3.6 to each side and 2.4 up and
        // down, and both camera and target sit at height 1.6, which keeps the line of sight level.
        const float h = model_->getEffectScale();
        const float a = aspect_;
        if (camera_ != nullptr) {
            camera_->getCamera().setOrtho(-1.2f * a * h, 1.2f * a * h, -1.2f * h, 1.2f * h, 0.01f, 1000.0f);
            camera_->getCamera().lookAt(vec3(10.0f, 0.8f * h, 10.0f), vec3(0.0f, 0.8f * h, 0.0f),
                                        vec3(0.0f, 1.0f, 0.0f));
        }
        attachModel(true);
        if (vexel::engine::Node* node = model_->getModelNode()) {
            vexel::kernel::Value cycle(int32_t(0)), action(int32_t(1)), from(5.0f), to(10.0f);
            vexel::kernel::l3Kernel_SetObjectAttribute(node, "cycle", cycle);
            vexel::kernel::l3Kernel_SetObjectAttribute(node, "action", action);
            vexel::kernel::l3Kernel_SetObjectAttribute(node, "ActionRandomTimeFrom", from);
            vexel::kernel::l3Kernel_SetObjectAttribute(node, "ActionRandomTimeTo", to);
        }
        // Each newly chosen monster starts from the same direction, whatever turn the player gave
        // the last one.
        model_->setFaceDirXZ(0.0f, 1.0f);
    }
    setText(name_.get(), mob->base.Name);
    char text[32];
    std::snprintf(text, sizeof text, "%.3d", c + 1);
    setText(attributes_[0].get(), text);
    // For this type only the name, number and description are shown; every other field reads as
    // unknown.
    if (mob->base.Type == kUnknownType) {
        for (size_t k = 1; k < attributes_.size(); ++k)
            setText(attributes_[k].get(), g_StringRes.GetString("CHATTYPE_UNKNOW"));
    } else {
        setText(attributes_[1].get(), StringRes::getRaceString(mob->base.Race));
        setText(attributes_[2].get(), std::to_string(int32_t(mob->base.learnSkill)));
        setText(attributes_[3].get(), std::to_string(int32_t(uint16_t(mob->base.rare))));
        const uint8_t ranks[5] = {mob->strRank, mob->vitRank, mob->agiRank, mob->intRank, mob->resRank};
        for (size_t k = 0; k < 5; ++k) setText(attributes_[4 + k].get(), stars(ranks[k]));
    }
    setText(desc_.get(), mob->desc);
}

// Called each frame with the elapsed time. The animation always advances, but the model turns only
// while a rotate button is held; if both flags are set, left wins.
void CDlgMobBook::updatePreview(float frameTime) {
    if (model_ == nullptr) return;
    model_->update(frameTime, 0.0f, false);
    if (rotateLeft_ == 0 && rotateRight_ == 0) return;
    const float angle = frameTime * kTurnRate * (rotateLeft_ != 0 ? -1.0f : 1.0f);
    const vec3& facing = model_->getFaceDir();
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Rotates the facing about the vertical axis. From (0, 1), a right turn over 0.1 seconds is
    // 0.3 radians and gives about (0.30, 0.96). Both results are computed before the call, so
    // neither uses a half-updated direction.
    model_->setFaceDirXZ(facing[0] * c + facing[2] * s, facing[2] * c - facing[0] * s);
}

void CDlgMobBook::countKnown() {
    known_ = 0;
    const int32_t n = bookCount();
    for (int32_t i = 1; i <= n; ++i)
        if (hasMonster(i) && g_MobDB.getMobInfoByBook(uint16_t(i)) != nullptr) ++known_;
}

void CDlgMobBook::toggle() {
    if (IsShow()) {
        Hide();
        return;
    }
    CDlgMobBook* book = GetInstance();
    book->Show(true, true);
    // Show may refuse to open the book, so the window is raised only if it really appeared.
    if (book->IsShow()) book->BringToTop();
}

void CDlgMobBook::Show(bool show, bool playSound) {
    if (show) {
        // With no pages in the current mode the request to open is dropped here, before the base
        // class is told.
        if (getPageCount() == 0) return;
        OnResize(true);
        showPage(page_);
    }
    CDlgSingleton::Show(show, playSound);
    // The counters cover the whole book whatever the list mode, and are refreshed on hiding as
    // well as on showing.
    countKnown();
    setText(allCount_.get(), std::to_string(bookCount()));
    setText(knownCount_.get(), std::to_string(known_));
    if (show) toolbar()->setBookSelector(0);
    ::show(logBox_.get(), show && CQuestManage::GetInstance()->hasLogBookTask());
}

int32_t CDlgMobBook::ProcessMsg(const GuiQueuedEvent& event) {
    CDlgSingleton::ProcessMsg(event);
    const Widget* sender = event.sender.get();
    if (sender == nullptr) return kDlgNotHandled;
    const bool onLeft = sent(sender, rotateLeftButton_);
    const bool onRight = sent(sender, rotateRightButton_);
    switch (event.Type) {
    // Turning starts on the press and stops when the pointer leaves the button or, further down,
    // when the click completes. Without the leave case, a release outside the button would keep
    // the model turning.
    case vexel::engine::GUIEVENT_MOUSELEAVE:
    case vexel::engine::GUIEVENT_MOUSELEFTDOWN:
        if (!onLeft && !onRight) return kDlgNotHandled;
        setRotate(onLeft, event.Type == vexel::engine::GUIEVENT_MOUSELEFTDOWN);
        return kDlgHandled;
    case vexel::engine::GUIEVENT_MOUSECLICK:
        break;
    default:
        return kDlgNotHandled;
    }
    if (game::isCloseButtonClick(*this, event)) {
        Show(false, true);
        return kDlgHandled;
    }
    if (sent(sender, logBox_)) {
        if (logBox_) logBox_->setChecked(false);
        Show(false, true);
        CDlgLogBook::GetInstance()->Show(true, true);
        return kDlgHandled;
    }
    for (int32_t j = 0; j < kPerPage; ++j) {
        if (sent(sender, labels_[size_t(j)])) {
            showMonster(j);
            // Noted after showMonster, so that showPage highlights the row only on the page where
            // it was picked.
            chosenPage_ = page_;
            return kDlgHandled;
        }
    }
    if (sent(sender, sort1_) || sent(sender, sort2_)) {
        setListMode(sent(sender, sort1_) ? 0 : 1);
        return kDlgHandled;
    }
    if (onLeft || onRight) {
        setRotate(onLeft, false);
        return kDlgHandled;
    }
    if (sent(sender, prev_) || sent(sender, next_)) {
        // No clamping is needed: showPage refuses a page before the first or after the last and
        // leaves the list as it is.
        showPage(page_ + (sent(sender, prev_) ? -1 : 1));
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

int32_t CDlgMobBook::ProcessKeyDown(int32_t key) {
    if (key != kKeyEscape) return kDlgNotHandled;
    Show(false, true);
    return kDlgHandled;
}

int32_t CDlgMobBook::onA2CMobBookData(const uint8_t* message, uint32_t length) {
    // The copy below reads kSetBytes after two leading bytes, so a shorter record is refused and
    // the old set stays whole.
    if (message == nullptr || length < 2u + kSetBytes) {
        logError("[CDlgMobBook::onA2CMobBookData] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // Replaces the whole set rather than merging into it. The rows are not redrawn here; they pick
    // up the new set at the next showPage, which Show runs on opening.
    std::memcpy(set_.data(), message + 2, kSetBytes);
    return 0;
}

int32_t CDlgMobBook::onA2CMobBookAdd(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 4) {
        logError("[CDlgMobBook::onA2CMobBookAdd] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint16_t n = vexel::netio::getLE16(message + 2);
    // Sets one bit and keeps the others: number 10 adds the value 4 to byte 1, and a repeated
    // number changes nothing. A number beyond the set is not stored, but the hint and the script
    // event below still go out.
    if (n < kSetBytes * 8) set_[size_t(n / 8)] = uint8_t(set_[size_t(n / 8)] | (1u << (n % 8)));
    showPage(page_);
    // A number without a monster record still gets its hint, with an empty
    // name.
    const MobInfo* mob = g_MobDB.getMobInfoByBook(n);
    game::ShowHintM("STRING_MOB_BOOK_LOG", mob != nullptr ? static_cast<const char*>(mob->base.Name) : "",
                          int32_t(n) + 1);
    vexel::kernel::ScriptEventMgr::getInstance().postCustomEvent(kRecordedEvent, int32_t(n) + 1, 0);
    return 0;
}

// Clears everything tied to one character: the recorded set, the selection, the page and the
// texts. The model is only detached, not deleted, so the next chosen monster can reuse it.
void CDlgMobBook::reset() {
    shown_ = -1;
    page_ = 0;
    chosenPage_ = 0;
    // Must be emptied before setListMode below, which redraws the rows from it.
    set_.fill(0);
    rotateLeft_ = rotateRight_ = 0;
    // Mode 0, shown again even when it was the mode already.
    mode_ = -1;
    setListMode(0);
    setText(name_.get(), "");
    for (auto& attribute : attributes_) setText(attribute.get(), "");
    setText(desc_.get(), "");
    show(rotateLeftButton_.get(), false);
    show(rotateRightButton_.get(), false);
    attachModel(false);
}
