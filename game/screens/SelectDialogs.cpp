/*
 * Turns GUI clicks, keys and characters into actions on the character select screen, which owns
 * the role summaries, previews and rotation flags that these dialogs change. The role list and
 * role creation dialogs each live behind a file-level pointer that GetInstance fills on first use
 * and Release or the destructor clears. In role creation, sex leads to body model, body model to
 * the option lists, and both body model and profession end in Redress, which dresses the preview
 * again. SetSlot must come before these setters, because without a valid slot preview() returns
 * null and they change only the dialog's own state. OnOk turns that state into a CreateRoleRequest
 * and locks the buttons until EnableOkAndBack is called.
 */
#include "game/screens/SelectDialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/popups/MsgBox.h"
#include "engine/scene/config/Config.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/GameClock.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/data/ServerEventMgr.h"
#include "game/data/ScriptCalls.h"
#include "game/data/StringRes.h"
#include "game/data/TextUtils.h"
#include "game/screens/ScreenBoxes.h"
#include "game/screens/Select.h"
#include "kernel/luahost/LuaManager.h"
#include "kernel/runtime/Log.h"
#include "kernel/util/Random.h"
#include "netio/Wire.h"
#include "platform/Text.h"

using namespace vexel;
using namespace vexel::engine;
using game::screens::kBoxOk;
using game::screens::openKeyBox;
using game::screens::openTextBox;

namespace {

// Character codes, compared in OnChar. The values on the next line are key codes for
// ProcessKeyDown and ProcessKeyUp, a separate numbering that must not be mixed with these.
constexpr uint16_t kCharEnter = 13, kCharEscape = 27;
constexpr int32_t kKeyUp = 88, kKeyDown = 89, kKeyDelete = 70;
// Counts code page 936 bytes, not characters. A Chinese character takes two bytes there, so ten of
// them fill the limit.
constexpr int32_t kNameBytes = 20;

// Non-null only while the dialog exists. The static IsShown and Hide test these pointers directly,
// so asking about a dialog never creates it.
CDlgSelect_Operate* g_operate = nullptr;
CDlgSelect_NewChar* g_newChar = nullptr;

// Plain concatenation with nothing put in between, so guiFolder has to end with its own path
// separator.
std::string layoutPath(const char* file) { return Config::getInstance().guiFolder + file; }

// Peeks rather than creates, so the result may be null when no select screen exists. Callers fetch
// it again for each action instead of keeping it.
CSelect* selectScreen() { return theView().peekSelect(); }

void postBackToLogin() { ServerEventMgr::getInstance().postEvent(1, 0, 0); }

// The edit's text in code page 936, whatever the edit holds it in.
std::string cp936Text(GUI_edit* edit) {
    if (edit == nullptr) return {};
    // Has to run before getCaptionW, so that the wide caption read on the next line is ready.
    edit->prepareCaption();
    // Characters that code page 936 lacks are replaced instead of failing the conversion. If it
    // fails all the same, the result is an empty string, which both OnOk methods refuse.
    const auto bytes = platform::fromUtf16(edit->getCaptionW(), platform::CodePage::Cp936, platform::Unmappable::Replace);
    return bytes ? *bytes : std::string();
}

// Rotation buttons: held from the left button's press until the click or
// the mouse leaving them.
bool rotateEvent(const GuiQueuedEvent& event, Widget* left, Widget* right) {
    // Returns true for every event type from either button, not just those that change a flag, so
    // the caller stops there. A button missing from the layout is null and can't match, because a
    // null sender has already been turned away.
    CSelect* screen = selectScreen();
    Widget* sender = event.sender.get();
    if (screen == nullptr || sender == nullptr || (sender != left && sender != right)) return false;
    // A reference into the screen, so the writes below change the screen's own flag for the side
    // that sent the event.
    bool& flag = sender == left ? screen->rotateLeft : screen->rotateRight;
    if (event.Type == GUIEVENT_MOUSELEFTDOWN) flag = true;
    if (event.Type == GUIEVENT_MOUSELEAVE || event.Type == GUIEVENT_MOUSECLICK) flag = false;
    return true;
}

}  // namespace

// Fixed layout: message number in bytes 0-1 (349 is 0x015D, stored as 5D 01), slot in 2, name in
// 3-22, profession bit in 24, looks in 25-28. The last index, 28, is what makes kCreateRoleSize
// 29.
void CreateRoleRequest::write(uint8_t out[kCreateRoleSize]) const {
    // Clearing first pads a short name with zeros and leaves byte 23 zero, so even a name of the
    // full 20 bytes is followed by a zero.
    std::memset(out, 0, kCreateRoleSize);
    netio::putLE16(out, kMsgCreateRole);
    out[2] = slot;
    std::memcpy(out + 3, name.data(), name.size() < 20 ? name.size() : 20);
    // The index travels as a single bit: profession 0 gives 1, 3 gives 8, 5 gives 32. An index
    // outside 0-5 gives 0 rather than an invalid shift. Redress maps the same bits back to
    // indices.
    out[24] = static_cast<uint8_t>(profession >= 0 && profession < 6 ? 1u << profession : 0);
    out[25] = bodyModel;
    out[26] = hairStyle;
    out[27] = hairColour;
    out[28] = faceStyle;
}

void releaseSelectDialogs() {
    CDlgSelect_RoleShow::Release();
    CDlgSelect_Operate::Release();
    CDlgSelect_NewChar::Release();
}

// --- role commands ------------------------------------------------------------------

bool CDlgSelect_RoleShow::Create(bool show, bool modal) {
    const std::string path = layoutPath("select_roleshow.xml");
    return CDlgBase::Create(path.c_str(), show, modal, false);
}

int32_t CDlgSelect_RoleShow::ProcessMsg(const GuiQueuedEvent& event) {
    // Must come before the click filter below, which would drop the press and leave events that
    // rotation depends on.
    if (rotateEvent(event, GetDlgCtrl("select_roleshow.button.rotateleft"),
                    GetDlgCtrl("select_roleshow.button.rotateright")))
        return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    Widget* sender = event.sender.get();
    CSelect* screen = selectScreen();
    if (sender == GetDlgCtrl("select_roleshow.button.entergame")) {
        if (screen != nullptr) screen->EnterGame();
    } else if (sender == GetDlgCtrl("select_roleshow.button.returnlogin")) {
        postBackToLogin();
    } else if (sender == GetDlgCtrl("select_roleshow.button.createrole")) {
        // Slots are limited, so creation starts only while the count is below kRoleSlots.
        // Otherwise the player gets the message box and the screen is left as it was.
        if (screen != nullptr && screen->roleCount() < kRoleSlots)
            screen->BeginCreateRole();
        else
            openKeyBox("ERROR_ROLEFULL", kBoxOk);
    } else if (sender == GetDlgCtrl("select_roleshow.button.deleterole")) {
        // Nothing is deleted here. The dialog opened calls ConfirmDelete on the screen once the
        // player has typed the expected text.
        CDlgSelect_DelConfirm::Open();
    } else {
        return kDlgNotHandled;
    }
    return kDlgHandled;
}

// Leaves the create button alone. The two methods below pair create with delete instead, so the
// delete button follows whichever of the three was called last.
void CDlgSelect_RoleShow::EnableEnterAndDelete(bool enable) {
    for (const char* name : {"select_roleshow.button.entergame", "select_roleshow.button.deleterole"})
        if (Widget* w = GetDlgCtrl(name)) w->setEnable(enable);
}

void CDlgSelect_RoleShow::DisableCreateAndDelete() {
    for (const char* name : {"select_roleshow.button.createrole", "select_roleshow.button.deleterole"})
        if (Widget* w = GetDlgCtrl(name)) w->setEnable(false);
}

void CDlgSelect_RoleShow::EnableCreateAndDelete() {
    for (const char* name : {"select_roleshow.button.createrole", "select_roleshow.button.deleterole"})
        if (Widget* w = GetDlgCtrl(name)) w->setEnable(true);
}

// --- role list ------------------------------------------------------------------------

CDlgSelect_Operate* CDlgSelect_Operate::GetInstance() {
    if (g_operate == nullptr) {
        g_operate = new CDlgSelect_Operate();
        // Created hidden and non-modal. Callers make it visible with Show.
        g_operate->Create(false, false);
    }
    return g_operate;
}
CDlgSelect_Operate* CDlgSelect_Operate::peekInstance() { return g_operate; }
void CDlgSelect_Operate::Release() {
    // The dialog manager destroys the object, so the pointer must not be used past this line.
    if (g_operate != nullptr) CDlgMgr::getInstance()->DestroyDlg(g_operate);
    g_operate = nullptr;
}
bool CDlgSelect_Operate::IsShown() { return g_operate != nullptr && g_operate->IsShow(); }
void CDlgSelect_Operate::Hide() {
    if (g_operate != nullptr) g_operate->Show(false);
}
CDlgSelect_Operate::~CDlgSelect_Operate() {
    // Covers destruction that doesn't come through Release, so peekInstance can't return a
    // dangling pointer. The comparison keeps the end of one object from clearing the pointer to
    // another.
    if (g_operate == this) g_operate = nullptr;
}

bool CDlgSelect_Operate::Create(bool show, bool modal) {
    const std::string path = layoutPath("select_operate.xml");
    return CDlgBase::Create(path.c_str(), show, modal, false);
}

void CDlgSelect_Operate::Show(bool show, bool playSound) {
    CSelect* screen = selectScreen();
    // Drops a remembered row that no longer has a role, for example row 2 after the count fell to
    // 2. With -1 stored, a later SelectRow(-1) starts again at row 0.
    if (show && screen != nullptr && currentRow_ >= screen->roleCount()) currentRow_ = -1;
    CDlgBase::Show(show, playSound);
}

// Fills one row of the layout, whose control names end in the row number. Each control is
// optional, and a row outside 0 to kRoleSlots - 1 is ignored.
void CDlgSelect_Operate::SetRow(int32_t row, const char* name, uint16_t level, uint8_t professionBits, uint16_t mapId) {
    if (row < 0 || row >= kRoleSlots) return;
    char control[48];
    // Every call rewrites the shared buffer, which works because the widget is looked up before
    // the next name is formatted.
    auto ctrl = [&](const char* pattern) {
        std::snprintf(control, sizeof control, pattern, row);
        return GetDlgCtrl(control);
    };
    if (Widget* panel = ctrl("select_operate.window%d")) panel->setShow(true);
    if (Widget* label = ctrl("select_operate.labelname%d")) label->setText(name);
    if (Widget* label = ctrl("select_operate.labellvl%d")) {
        std::string text;
        // If the localized pattern can't be formatted, the label falls back to the bare number, so
        // level 35 shows as "35".
        if (game::formatChecked(g_StringRes.GetString("STRING_PLAYER_LVL"),
                                std::vector<game::FormatArg>{game::FormatArg(static_cast<int32_t>(level))}, 256,
                                text) != game::FormatResult::Ok)
            text = std::to_string(level);
        label->setText(text.c_str());
    }
    if (Widget* label = ctrl("select_operate.labeljob%d")) label->setText(StringRes::getJobString(professionBits));
    if (Widget* label = ctrl("select_operate.labelmap%d")) label->setText(g_LevelRes.getMapName(mapId));
}

// Hides the row panels only. The label texts and currentRow_ stay as they are, and SetRow shows a
// panel again when it fills the row.
void CDlgSelect_Operate::ClearRows() {
    char control[48];
    for (int32_t row = 0; row < kRoleSlots; ++row) {
        std::snprintf(control, sizeof control, "select_operate.window%d", row);
        if (Widget* panel = GetDlgCtrl(control)) panel->setShow(false);
    }
}

// Passing -1 means "keep the current row, or take row 0 if there is none". The screen is told
// first, then the checkboxes are made to agree, and last the row is remembered for the arrow keys.
void CDlgSelect_Operate::SelectRow(int32_t row) {
    if (row == -1) row = currentRow_ >= 0 ? currentRow_ : 0;
    if (CSelect* screen = selectScreen()) screen->SelectRow(row);
    char control[48];
    for (int32_t r = 0; r < kRoleSlots; ++r) {
        std::snprintf(control, sizeof control, "select_operate.select%d", r);
        if (auto* box = dynamic_cast<GUI_checkbox*>(GetDlgCtrl(control))) {
            box->setChecked(r == row);
            // The chosen box is disabled so that a click can't uncheck it. Exactly the other boxes
            // stay clickable, which makes the set behave like radio buttons.
            box->setEnable(r != row);
        }
    }
    currentRow_ = row;
}

int32_t CDlgSelect_Operate::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    char control[48];
    for (int32_t r = 0; r < kRoleSlots; ++r) {
        std::snprintf(control, sizeof control, "select_operate.select%d", r);
        if (event.sender.get() == GetDlgCtrl(control)) {
            SelectRow(r);
            return kDlgHandled;
        }
    }
    return kDlgNotHandled;
}

int32_t CDlgSelect_Operate::ProcessKeyDown(int32_t key) {
    // Other keys go to the base class. The two arrow keys count as handled even when there is no
    // role to move to.
    if (key != kKeyUp && key != kKeyDown) return CDlgBase::ProcessKeyDown(key);
    CSelect* screen = selectScreen();
    const int32_t count = screen != nullptr ? screen->roleCount() : 0;
    if (count <= 0) return kDlgHandled;
    int32_t row = 0;
    // Wraps at both ends. With 3 roles, down from row 2 gives (2 + 1) % 3 = 0, and up from row 0
    // gives (0 + 3 - 1) % 3 = 2. Adding count keeps the left operand from going negative. With no
    // current row, either key picks row 0.
    if (currentRow_ >= 0) row = key == kKeyDown ? (currentRow_ + 1) % count : (currentRow_ + count - 1) % count;
    SelectRow(row);
    return kDlgHandled;
}

// Acts when the key is released, unlike the arrows, which act on the press.
int32_t CDlgSelect_Operate::ProcessKeyUp(int32_t key) {
    if (key != kKeyDelete) return CDlgBase::ProcessKeyUp(key);
    CDlgSelect_DelConfirm::Open();
    return kDlgHandled;
}

int32_t CDlgSelect_Operate::OnChar(uint16_t code, uint16_t second) {
    if (code != second) return kDlgNotHandled;
    if (code == kCharEnter) {
        // While a message box is open, Enter is swallowed: it counts as handled but doesn't enter
        // the game.
        if (CMsgBox::openCount() == 0)
            if (CSelect* screen = selectScreen()) screen->EnterGame();
        return kDlgHandled;
    }
    if (code == kCharEscape) {
        postBackToLogin();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// --- role creation ----------------------------------------------------------------------

CDlgSelect_NewChar* CDlgSelect_NewChar::GetInstance() {
    if (g_newChar == nullptr) {
        g_newChar = new CDlgSelect_NewChar();
        g_newChar->Create(false, false);
    }
    return g_newChar;
}
CDlgSelect_NewChar* CDlgSelect_NewChar::peekInstance() { return g_newChar; }
void CDlgSelect_NewChar::Release() {
    if (g_newChar != nullptr) CDlgMgr::getInstance()->DestroyDlg(g_newChar);
    g_newChar = nullptr;
}
bool CDlgSelect_NewChar::IsShown() { return g_newChar != nullptr && g_newChar->IsShow(); }
void CDlgSelect_NewChar::Hide() {
    if (g_newChar != nullptr) g_newChar->Show(false);
}
CDlgSelect_NewChar::~CDlgSelect_NewChar() {
    if (g_newChar == this) g_newChar = nullptr;
}

bool CDlgSelect_NewChar::Create(bool show, bool modal) {
    const std::string path = layoutPath("select_newchar.xml");
    return CDlgBase::Create(path.c_str(), show, modal, false);
}

// Professions 3 and 5 each depend on a version flag; the others are always open. The answer
// decides both whether the checkbox is enabled and whether OK is.
bool CDlgSelect_NewChar::professionAllowed(int32_t profession) const {
    if (profession == 3) return CVerFlag::GetInstance().IsFlagOn(0);
    if (profession == 5) return CVerFlag::GetInstance().IsFlagOn(1);
    return true;
}

void CDlgSelect_NewChar::onInitDlg() {
    // The controls are looked up once here and kept as plain pointers. One that is absent, or of
    // another type where a cast is used, stays null, which is why later code tests before using
    // them.
    name_ = dynamic_cast<GUI_edit*>(GetDlgCtrl("select_newchar.edit.name"));
    description_ = GetDlgCtrl("select_newchar.edit.char");
    ok_ = GetDlgCtrl("select_newchar.button.ok");
    cancel_ = GetDlgCtrl("select_newchar.button.cancel");
    left_ = GetDlgCtrl("select_newchar.button.left");
    right_ = GetDlgCtrl("select_newchar.button.right");
    char control[64];
    for (int32_t p = 0; p < 6; ++p) {
        std::snprintf(control, sizeof control, "select_newchar.checkbox.department%d", p);
        professions_[p] = dynamic_cast<GUI_checkbox*>(GetDlgCtrl(control));
        if (professions_[p] != nullptr) {
            professions_[p]->setShow(true);
            professions_[p]->setEnable(professionAllowed(p));
        }
    }
    maleBox_ = dynamic_cast<GUI_checkbox*>(GetDlgCtrl("select_newchar.checkbox.male"));
    femaleBox_ = dynamic_cast<GUI_checkbox*>(GetDlgCtrl("select_newchar.checkbox.female"));
    // Rows follow the list order used throughout the class: 0 face, 1 hair style, 2 hair colour.
    // Column 0 steps back and column 1 forward, which ProcessMsg relies on when it turns the side
    // into -1 or 1.
    static const char* const kButtons[3][2] = {
        {"select_newchar.button.facestyleprev", "select_newchar.button.facestylenext"},
        {"select_newchar.button.hairstyleprev", "select_newchar.button.hairstylenext"},
        {"select_newchar.button.haircolorprev", "select_newchar.button.haircolornext"}};
    static const char* const kLabels[3] = {"select_newchar.facestyledesc", "select_newchar.hairstyledesc",
                                           "select_newchar.haircolordesc"};
    for (int32_t list = 0; list < 3; ++list) {
        optionButtons_[list][0] = GetDlgCtrl(kButtons[list][0]);
        optionButtons_[list][1] = GetDlgCtrl(kButtons[list][1]);
        optionLabels_[list] = GetDlgCtrl(kLabels[list]);
    }
    random_ = GetDlgCtrl("select_newchar.button.random");
    // The face style controls are hidden, yet list 0 is still filled and its value still goes into
    // the request.
    for (Widget* w : {optionLabels_[0], optionButtons_[0][0], optionButtons_[0][1]})
        if (w != nullptr) w->setShow(false);
    if (name_ != nullptr) {
        name_->setMaxLength(kNameBytes);
        if (GUIManager* gui = GUIManager::peekInstance()) gui->setFocus(name_);
    }
}

// Asks the screen each time instead of caching the pointer, since OnBack can delete the preview.
// Null means no screen, no valid slot, or no preview in that slot.
RolePreview* CDlgSelect_NewChar::preview() const {
    CSelect* screen = selectScreen();
    return screen != nullptr && slot_ >= 0 && slot_ < kRoleSlots ? screen->preview(slot_) : nullptr;
}

void CDlgSelect_NewChar::SetSlot(int32_t slot) { slot_ = slot; }

// Puts the dialog's state back on the controls and the preview, and empties the name. Sex and
// profession keep their previous values, while the look options return to their first entries,
// because SetSex leads to SetBodyModel.
void CDlgSelect_NewChar::Reset() {
    SetSex(male_);
    SetProfession(profession_);
    if (name_ != nullptr) {
        name_->setText("");
        if (GUIManager* gui = GUIManager::peekInstance()) gui->setFocus(name_);
    }
}

void CDlgSelect_NewChar::SetSex(bool male) {
    male_ = male;
    GUI_checkbox* chosen = male ? maleBox_ : femaleBox_;
    GUI_checkbox* other = male ? femaleBox_ : maleBox_;
    if (chosen != nullptr) {
        chosen->setChecked(true);
        // Same radio-button scheme as in the role list: the chosen box is disabled so it can't be
        // unchecked.
        chosen->setEnable(false);
    }
    if (other != nullptr) {
        other->setChecked(false);
        other->setEnable(true);
    }
    // Models 1 and 2 are the male and female pair and follow the sex. Any other model is kept.
    // SetBodyModel runs in either case, so the options are reloaded.
    if (bodyModel_ == 1 || bodyModel_ == 2) bodyModel_ = male ? 1 : 2;
    SetBodyModel(bodyModel_);
    // Stops a turn still in progress from carrying on after the change.
    if (CSelect* screen = selectScreen()) screen->rotateLeft = screen->rotateRight = false;
}

void CDlgSelect_NewChar::showOption(int32_t list) {
    const auto& options = options_[list];
    const int32_t index = optionIndex_[list];
    // An empty list ends here even for index 0, so the option value keeps the 0 that SetBodyModel
    // has just stored.
    if (index < 0 || index >= static_cast<int32_t>(options.size())) return;
    optionValue_[list] = options[static_cast<size_t>(index)].value;
    if (optionLabels_[list] != nullptr) optionLabels_[list]->setText(options[static_cast<size_t>(index)].name.c_str());
}

// Appends to the lists without clearing them, so the caller must pass empty ones. On failure
// nothing has been added.
bool CDlgSelect_NewChar::lookOptions(int32_t bodyModel, std::vector<LookOption> lists[3]) {
    const CharLookInfo* info = CClientCharBase::getCharLookInfo(bodyModel);
    if (info == nullptr) return false;
    const std::vector<CharLookDetailEntry>* sources[3] = {&info->heads, &info->hairStyles, &info->hairColors};
    for (int list = 0; list < 3; ++list) {
        for (const CharLookDetailEntry& e : *sources[list])
            lists[list].push_back({static_cast<uint8_t>(std::strtoul(e.show.c_str(), nullptr, 10)), e.desc});
    }
    return true;
}

// Option indices belong to one body model, so a change discards all three lists and starts each at
// entry 0. The values must be settled by showOption before the preview reads them below.
void CDlgSelect_NewChar::SetBodyModel(int32_t model) {
    bodyModel_ = model;
    for (auto& list : options_) list.clear();
    if (!lookOptions(model, options_)) {
        for (auto& list : options_) list.clear();
    }
    for (int32_t list = 0; list < 3; ++list) {
        optionIndex_[list] = 0;
        optionValue_[list] = 0;
        showOption(list);
    }
    if (RolePreview* p = preview()) {
        p->setBodyModel(static_cast<uint8_t>(model));
        p->setHairStyle(optionValue_[1]);
        p->setFaceStyle(optionValue_[0]);
        p->setAction(0, false);
    }
    Redress();
}

void CDlgSelect_NewChar::SetProfession(int32_t profession) {
    // An invalid index leaves the previous profession, description and clothes untouched.
    if (profession < 0 || profession >= 6) return;
    profession_ = profession;
    for (int32_t p = 0; p < 6; ++p)
        if (professions_[p] != nullptr) professions_[p]->setChecked(p == profession);
    if (description_ != nullptr) {
        char key[32];
        std::snprintf(key, sizeof key, "JOBDESC_%d", profession);
        description_->setText(g_StringRes.GetString(key));
    }
    Redress();
    // A disallowed profession can be displayed but not submitted, because both OnOk and the Enter
    // key respect the disabled button.
    if (ok_ != nullptr) ok_->setEnable(professionAllowed(profession));
}

void CDlgSelect_NewChar::StepOption(int32_t list, int32_t step) {
    if (list < 0 || list >= 3) return;
    const int32_t count = static_cast<int32_t>(options_[list].size());
    if (count == 0) return;
    // The inner % can be negative in C++, so count is added before the second %. With 5 options at
    // index 0, a step of -1 gives (-1 + 5) % 5 = 4, and a step of 1 from index 4 gives 0.
    optionIndex_[list] = ((optionIndex_[list] + step) % count + count) % count;
    showOption(list);
    if (RolePreview* p = preview()) {
        if (list == 0) p->setFaceStyle(optionValue_[0]);
        if (list == 1) p->setHairStyle(optionValue_[1]);
        if (list == 2) p->setHairColour(optionValue_[2]);
    }
}

void CDlgSelect_NewChar::RandomLooks() {
    for (int32_t list = 0; list < 3; ++list) {
        const uint32_t count = static_cast<uint32_t>(options_[list].size());
        // An empty list is skipped, as the % below would otherwise divide by zero.
        if (count == 0) continue;
        optionIndex_[list] = static_cast<int32_t>(kernel::randomInt(65536) % count);
        showOption(list);
    }
    if (RolePreview* p = preview()) {
        p->setHairColour(optionValue_[2]);
        p->setHairStyle(optionValue_[1]);
    }
}

// Rebuilds the preview's clothes from the starting equipment text for the current profession. Does
// nothing until the screen, the preview and that text are all available.
void CDlgSelect_NewChar::Redress() {
    CSelect* screen = selectScreen();
    RolePreview* p = preview();
    if (screen == nullptr || p == nullptr || !screen->bornEquipment()) return;
    // The scripts may turn the new character another way.
    float fx = -1.0f, fz = 1.0f;
    luaGetSelectCharDirection(fx, fz);
    p->setFaceDirXZ(fx, fz);
    p->showSuit(0);
    // Must come before the loop, or pieces of the previously chosen profession would stay on where
    // the new one has nothing for that slot.
    p->takeAllOff();
    // One " %b|%b|%d" line per piece: profession bit, equipment slot, item.
    const std::string& text = *screen->bornEquipment();
    size_t start = 0;
    while (start < text.size()) {
        // Either line-ending character ends a line, so "\r\n" yields an extra empty line, which
        // the blank test below skips. The last line needs no terminator.
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        // Preset to zero for each line, so a field that isn't parsed can't carry over a value from
        // the line before.
        int8_t bit = 0, slot = 0;
        int32_t item = 0;
        mySScanf(line, " %b|%b|%d", &bit, &slot, &item);
        const uint8_t bits = static_cast<uint8_t>(bit);
        // Turns the profession bit back into an index: 4 gives 2 and 16 gives 4. Whatever isn't
        // one of the first five bits, including 32, counts as 5.
        const int32_t profession = bits == 1 ? 0 : bits == 2 ? 1 : bits == 4 ? 2 : bits == 8 ? 3 : bits == 16 ? 4 : 5;
        const uint8_t equipmentSlot = static_cast<uint8_t>(slot);
        if (profession != profession_) continue;
        // The preview wears the item's display number from the item database, not the item number
        // read from the line.
        p->wear(equipmentSlot, ItemDBClient::getInstance().getItemInfo(static_cast<uint32_t>(item))->wShow);
    }
    p->setVisible(true);
}

// Checks run from cheap to specific: length, permitted characters, then the word filter. Each
// failure returns before anything is sent, leaving the dialog open with the typed name in place.
void CDlgSelect_NewChar::OnOk() {
    if (ok_ != nullptr && !ok_->isEnabled()) return;
    const std::string name = cp936Text(name_);
    // Lengths count code page 936 bytes, as the server does.
    if (name.empty() || name.size() > static_cast<size_t>(kNameBytes)) {
        std::string text;
        if (game::formatChecked(g_StringRes.GetString("NAME_LEN_VALID"),
                                std::vector<game::FormatArg>{game::FormatArg(g_StringRes.GetString("NAME")),
                                                             game::FormatArg(kNameBytes)},
                                512, text) != game::FormatResult::Ok)
            text = g_StringRes.GetString("NAME_LEN_VALID");
        openTextBox(text.c_str(), kBoxOk);
        return;
    }
    if (!g_StringRes.checkNameChars(name.c_str())) {
        std::string text;
        if (game::formatChecked(g_StringRes.GetString("NEW_NAME_FIND_KEYWORD"),
                                std::vector<game::FormatArg>{game::FormatArg(g_StringRes.GetString("NAME"))}, 512,
                                text) != game::FormatResult::Ok)
            text = g_StringRes.GetString("NEW_NAME_FIND_KEYWORD");
        openTextBox(text.c_str(), kBoxOk);
        return;
    }
    if (g_StringRes.checkFilter(name, true, true, true, true)) return;  // it showed what it found
    CreateRoleRequest request;
    request.slot = static_cast<uint8_t>(slot_);
    request.name = name;
    request.profession = profession_;
    request.bodyModel = static_cast<uint8_t>(bodyModel_);
    // The lists are numbered face, hair style, hair colour, so the indices here don't follow the
    // order of the record's fields.
    request.hairStyle = optionValue_[1];
    request.hairColour = optionValue_[2];
    request.faceStyle = optionValue_[0];
    uint8_t record[kCreateRoleSize];
    request.write(record);
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
    // Both buttons stay locked while the request is pending. As OnOk, OnBack and the character
    // keys all test them, the player can neither send twice nor leave before EnableOkAndBack.
    if (ok_ != nullptr) ok_->setEnable(false);
    if (cancel_ != nullptr) cancel_->setEnable(false);
}

void CDlgSelect_NewChar::EnableOkAndBack() {
    // Goes through professionAllowed again, so unlocking doesn't open OK for a profession whose
    // flag is off.
    if (ok_ != nullptr) ok_->setEnable(professionAllowed(profession_));
    if (cancel_ != nullptr) cancel_->setEnable(true);
}

// Abandons the role being created: its summary is marked, its preview deleted and the screen's
// note of it dropped, all before Close brings the role list back.
void CDlgSelect_NewChar::OnBack() {
    if (cancel_ != nullptr && !cancel_->isEnabled()) return;
    if (CSelect* screen = selectScreen(); screen != nullptr && slot_ >= 0 && slot_ < kRoleSlots) {
        screen->summary(slot_).bytes[0] = 255;
        screen->deletePreview(slot_);
        screen->forgetNewRole();
    }
    Close();
}

// Returns to the role list without touching the role in the slot; undoing it is left to OnBack.
// GetInstance is used on purpose, so the two dialogs are created if they don't exist yet.
void CDlgSelect_NewChar::Close() {
    CSelect* screen = selectScreen();
    if (RolePreview* p = preview()) p->playDefault();
    CDlgSelect_Operate::GetInstance()->Show(true);
    CDlgSelect_RoleShow::GetInstance()->Show(true);
    Show(false);
    if (screen != nullptr) {
        const int32_t selected = screen->selectedSlot();
        // The selected slot need not be the one used for creation, and it may be out of range, so
        // it is checked separately.
        if (selected >= 0 && selected < kRoleSlots)
            if (RolePreview* p = screen->preview(selected)) p->setVisible(true);
    }
}

int32_t CDlgSelect_NewChar::ProcessMsg(const GuiQueuedEvent& event) {
    // Comes first because rotation also needs press and leave events, which the click test below
    // rejects.
    if (rotateEvent(event, left_, right_)) return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    Widget* sender = event.sender.get();
    if (sender == ok_) {
        OnOk();
        return kDlgHandled;
    }
    if (sender == cancel_) {
        OnBack();
        return kDlgHandled;
    }
    for (int32_t p = 0; p < 6; ++p) {
        if (sender == professions_[p]) {
            SetProfession(p);
            return kDlgHandled;
        }
    }
    if (sender == maleBox_ || sender == femaleBox_) {
        // The sender decides the sex, not the box's own check state; SetSex then sets both boxes.
        SetSex(sender == maleBox_);
        return kDlgHandled;
    }
    for (int32_t list = 0; list < 3; ++list) {
        for (int32_t side = 0; side < 2; ++side) {
            if (sender == optionButtons_[list][side]) {
                StepOption(list, side == 0 ? -1 : 1);
                return kDlgHandled;
            }
        }
    }
    if (sender == random_) {
        RandomLooks();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

int32_t CDlgSelect_NewChar::OnChar(uint16_t code, uint16_t second) {
    if (code != second) return kDlgNotHandled;
    if (code == kCharEnter) {
        // A missing button doesn't block the key, but a disabled one does. The key counts as
        // handled either way.
        if (ok_ == nullptr || ok_->isEnabled()) OnOk();
        return kDlgHandled;
    }
    if (code == kCharEscape) {
        if (cancel_ == nullptr || cancel_->isEnabled()) OnBack();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}

// --- deletion confirmation --------------------------------------------------------------

CDlgSelect_DelConfirm* CDlgSelect_DelConfirm::Open() {
    // There is no instance pointer: each call makes a new modal dialog. If Create fails it is
    // deleted here; otherwise it lives until OnOk or OnCancel has the dialog manager destroy it.
    auto* dialog = new CDlgSelect_DelConfirm();
    if (!dialog->Create(true, true)) {
        delete dialog;
        return nullptr;
    }
    return dialog;
}

bool CDlgSelect_DelConfirm::Create(bool show, bool modal) {
    const std::string path = layoutPath("select_delchar_confirm.xml");
    return CDlgBase::Create(path.c_str(), show, modal, false);
}

void CDlgSelect_DelConfirm::onInitDlg() {
    field_ = dynamic_cast<GUI_edit*>(GetDlgCtrl("select_delchar_confirm.edit"));
    if (field_ == nullptr) return;
    // The text that the layout puts in the field is the phrase the player must type. It has to be
    // saved before the field is emptied on the next line.
    confirmation_ = cp936Text(field_);
    field_->setText("");
}

void CDlgSelect_DelConfirm::OnOk() {
    // Both sides went through cp936Text, so they compare byte for byte. A mismatch leaves the
    // dialog open for another try, and an empty phrase never confirms, so an untouched field can't
    // delete a role.
    if (field_ == nullptr || confirmation_.empty() || cp936Text(field_) != confirmation_) return;
    if (CSelect* screen = selectScreen()) screen->ConfirmDelete();
    // Destroys this object, so it has to be the last step; ProcessMsg touches no members after
    // OnOk or OnCancel returns.
    CDlgMgr::getInstance()->DestroyDlg(this);
}

void CDlgSelect_DelConfirm::OnCancel() { CDlgMgr::getInstance()->DestroyDlg(this); }

int32_t CDlgSelect_DelConfirm::ProcessMsg(const GuiQueuedEvent& event) {
    if (event.Type != GUIEVENT_MOUSECLICK || !event.sender) return kDlgNotHandled;
    if (event.sender.get() == GetDlgCtrl("select_delchar_confirm.ok")) {
        OnOk();
        return kDlgHandled;
    }
    if (event.sender.get() == GetDlgCtrl("select_delchar_confirm.cancel")) {
        OnCancel();
        return kDlgHandled;
    }
    return kDlgNotHandled;
}
