/*
 * Runs a conversation window. Callers fill in a title, a portrait and a text, and a clicked link
 * comes back through ProcessMsg as a number that is turned into closing, returning to the NPC's
 * choices, a built-in service menu or a call to the task script. Two ways of hiding must be kept
 * apart: closeContact() also ends the user's NPC contact, while the hideKeepingContact pair only
 * hides the window, so a service dialog can go on with the same contact and backToTalk() can bring
 * the stored text back.
 */
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/progression/quests/DlgNPC.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/widgets/Window.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/HintFormat.h"
#include "game/data/MissionText.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "game/dialogs/progression/quests/QuestText.h"
#include "glrender/device/IRenderDevice.h"
#include "kernel/server/KernelApi.h"
#include "kernel/runtime/Log.h"
#include "platform/Text.h"

using vexel::engine::GuiQueuedEvent;
using vexel::kernel::logError;

namespace {

constexpr int32_t kNpcComposite = 18;
constexpr int32_t kNpcPetService = 19;
constexpr int32_t kNpcGuild = 20;
// The rank CDlgGuild::userRank() must equal for the dismissal answer, and for the opening text to
// skip the level and gold test.
constexpr int32_t kChairman = 5;

void showOnTop(vexel::engine::CDlgBase* dialog) {
    dialog->Show(true, true);
    dialog->BringToTop();
}

// The mode is set before anything is shown, and the box is raised after the inventory has been
// opened.
void openComposite(int32_t mode, bool withPet) {
    CDlgCompositeBox::GetInstance()->setMode(mode);
    game::showShortcut(game::kShortcutInventory, true);
    showOnTop(CDlgCompositeBox::GetInstance());
    if (withPet) game::showShortcut(game::kShortcutPet, true);
}

}  // namespace

CDlgNPC::CDlgNPC() = default;
CDlgNPC::~CDlgNPC() = default;

// The caller's show flag is ignored: the window is created with true in its place, and only modal
// is passed on.
bool CDlgNPC::Create(bool, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("npcdialog.xml").c_str(), true, modal, false);
}

void CDlgNPC::onInitDlg() {
    portrait_ = GetDlgCtrl("npcdialog.label.image");
    if (game::bindControl(*this, "npcdialog.edit.content", log_)) log_->setAutoScroll(false);
    if (game::bindControl(*this, "npcdialog.edit.guildNameInput", guildName_)) {
        // The name box starts hidden; menu value 312 is what shows it.
        guildName_->setShow(false);
        guildName_->bringToTop();
        guildName_->setMaxLength(kGuildNameChars);
    }
    title_ = GetDlgCtrl("npcdialog.label.title");
    vexel::engine::CDlgMgr::getInstance()->registerDlg(this);
}

// The name is put into the NPC_DIALOG_NAME pattern. When the pattern cannot be filled within its
// limit of 256, the bare name becomes the title, so the window still says who is speaking.
void CDlgNPC::setTitle(const char* name) {
    const game::FormatArg list[] = {game::FormatArg(name != nullptr ? name : "")};
    std::string text;
    if (game::formatChecked(g_StringRes.GetString("NPC_DIALOG_NAME"), list, 256, text) != game::FormatResult::Ok)
        text = name != nullptr ? name : "";
    setTitleText(text.c_str());
}

void CDlgNPC::setTitleText(const char* text) {
    // The text goes through "%s" so that a percent sign in a name is not read as a format.
    if (title_) title_->setCaption("%s", text != nullptr ? text : "");
}

// Null counts as an empty text. The transformed result is kept in content_, so refreshContent()
// repeats it with the facts as they stood here and does not work them out again.
void CDlgNPC::setContent(const char* text) {
    if (log_) log_->clear();
    const char16_t* wide = g_StringTransform.TransformStr(text != nullptr ? text : "", questTextFacts());
    content_ = wide != nullptr ? std::u16string(wide) : std::u16string();
    if (log_) log_->addLine(content_.c_str(), true, nullptr, -1, -1, -1);
    if (auto* root = dynamic_cast<vexel::engine::GUI_window*>(getRootWindow())) root->setMovable(false);
}

void CDlgNPC::refreshContent() {
    if (!log_) return;
    log_->clear();
    log_->addLine(content_.c_str(), true, nullptr, -1, -1, -1);
}

void CDlgNPC::SetPortrait(CClientCharBase* npc) {
    // Hidden before the lookup, so a failure leaves no picture instead of the previous speaker's.
    if (portrait_) portrait_->setShow(false);
    if (npc == nullptr) {
        logError("[CDlgNPC::SetPortrait]: !pNPC \r\n");
        return;
    }
    showPortrait(npc->getLookInfo(), "[CDlgNPC::SetPortrait(pNPC)]");
}

void CDlgNPC::SetPortrait(int32_t lookId) {
    if (portrait_) portrait_->setShow(false);
    const CharLookInfo* look = CClientCharBase::getCharLookInfo(lookId);
    if (look == nullptr) {
        logError("[CDlgNPC::SetPortrait(LookID)]: not find lookid(%d)! \r\n", lookId);
        return;
    }
    showPortrait(look, "[CDlgNPC::SetPortrait(LookID)]");
}

// The look's portrait picture in the portrait button, all four states from
// the look's rectangle; a look without one leaves the button hidden.
void CDlgNPC::showPortrait(const CharLookInfo* look, const char* caller) {
    // The caller string serves only the log line below, to tell the two SetPortrait forms apart.
    if (look == nullptr || look->portrait.empty() || !portrait_) return;
    auto* device = dynamic_cast<vexel::glrender::IRenderDevice*>(vexel::kernel::l3Kernel_FindObject("$RenderDevice"));
    vexel::glrender::ITexture* texture =
        device != nullptr ? vexel::engine::Widget::loadTexture(device, look->portrait.c_str()) : nullptr;
    // A missing render device ends here too, since the texture then stays null.
    if (texture == nullptr) {
        logError("%s: Pic(%s) not find! \r\n", caller, look->portrait.c_str());
        return;
    }
    const int32_t* r = look->portraitRect;
    portrait_->setImageTexture(texture);
    portrait_->setRenderMode(vexel::engine::kSkinNormal);
    portrait_->setNormalImageRect(r[0], r[1], r[2], r[3]);
    portrait_->setMouseOnImageRect(r[0], r[1], r[2], r[3]);
    portrait_->setDisableImageRect(r[0], r[1], r[2], r[3]);
    portrait_->setMouseDownImageRect(r[0], r[1], r[2], r[3]);
    portrait_->setShow(true);
}

// The NPC's own look wins; portraitLook is read only when npc is null. Everything is filled in
// before Show(true), which also closes an open quest manager window.
void CDlgNPC::showTalk(const char* title, CClientCharBase* npc, int32_t portraitLook, const char* text) {
    CDlgNPC* dialog = GetInstance();
    dialog->setTitleText(title);
    if (npc != nullptr)
        dialog->SetPortrait(npc);
    else
        dialog->SetPortrait(portraitLook);
    dialog->setContent(text);
    dialog->Show(true);
}

void CDlgNPC::hideKeepingContactIfCreated() {
    // The base Show is called directly because this class's own Show(false) would empty and hide
    // the guild name box. Testing IsCreated() first leaves a window that was never made alone.
    if (IsCreated()) GetInstance()->CDlgBase::Show(false);
}

void CDlgNPC::backToTalk() {
    CDlgNPC* dialog = GetInstance();
    dialog->refreshContent();
    dialog->CDlgBase::Show(true);
}

// Without a user in the world there is no contact to end, and the window is only hidden.
void CDlgNPC::closeContact() {
    if (CClientCharUser* user = worldUser()) user->closeNPCContact();
    CDlgBase::Show(false);
}

void CDlgNPC::OnEscape() {
    if (CClientCharUser* user = worldUser()) user->closeNPCContact();
}

void CDlgNPC::hideKeepingContact() { CDlgBase::Show(false); }

// Sorts a link number by its two 16-bit halves. 0 closes the conversation, a low half of 0xFFFF is
// reserved for navigation, other values above 65535 go straight to the task script, and the rest,
// negative ones included, go to OnDlgNPCClickMenu().
void CDlgNPC::onLinkValue(const char* text) {
    // strtol and a clamp: a value past the 32-bit range must not wrap into
    // another choice.
    errno = 0;
    // Null or text without a leading number reads as 0 and so closes the conversation; "12abc"
    // reads as 12.
    const long long read = std::strtoll(text != nullptr ? text : "", nullptr, 10);
    const int64_t clamped = read > INT32_MAX ? INT32_MAX : (read < INT32_MIN ? INT32_MIN : read);
    const int32_t v = static_cast<int32_t>(clamped);
    if (v == 0) {
        closeContact();
        return;
    }
    CGame* game = theView().peekGame();
    CClientCharUser* user = worldUser();
    // 65535 (0x0000FFFF) asks for the NPC's choices again, and -1 (0xFFFFFFFF) clicks the NPC
    // anew. Any other high half is an error: 131071 is 0x1FFFF and is logged with index 1. A
    // number clamped to INT32_MAX also lands here, so an oversized link runs nothing.
    if ((static_cast<uint32_t>(v) & 0xFFFFu) == 0xFFFFu) {
        if (v == 65535) {
            if (game != nullptr && user != nullptr) game->clickNPCSelectDialog(user->getContactNPC(), true);
        } else if (v == -1) {
            CDlgBase::Show(false);
            if (user != nullptr) user->clickNPC(user->getContactNPC(), 1);
        } else {
            logError("[CDlgNPC::ProcessMsg]: hypertext index(-1, %d) error!", v >> 16);
        }
        return;
    }
    // The low half is the first argument and the high half the second: 131077 is 0x20005 and calls
    // the script with 5 and 2.
    if (v > 65535) {
        luaTaskWidgetDoExe_c(v & 0xFFFF, static_cast<int32_t>(static_cast<uint32_t>(v) >> 16), 0, 0);
        return;
    }
    OnDlgNPCClickMenu(static_cast<uint32_t>(v));
}

// Contact type 0 needs its NPC in the world and offers the value to the built-in menus first; type
// 1 skips them. Both end at the script call unless a menu or the value 1 has dealt with the click.
void CDlgNPC::OnDlgNPCClickMenu(uint32_t value) {
    CClientCharUser* user = worldUser();
    // 255 stands for a missing user. It falls into the error branch, so the branch for contact 0
    // may use user without testing it.
    const uint8_t contact = user != nullptr ? user->getContactType() : 255;
    if (contact == 0) {
        CGame* game = theView().peekGame();
        CClientCharBase* npc = game != nullptr ? game->FindNPC(user->getContactNPC()) : nullptr;
        if (npc == nullptr) {
            logError("[CDlgNPC::OnDlgNPCClickMenu]: CurrContactNPC not find! \r\n");
            return;
        }
        // Has the same effect as the link value -1: the window goes, the contact stays and the NPC
        // is clicked again.
        if (value == 1) {
            hideKeepingContact();
            user->clickNPC(user->getContactNPC(), 1);
            return;
        }
        // The cast is valid only for CHARTYPE_NPC; other characters get kind 0, which matches no
        // built-in menu.
        const int32_t kind =
            npc->GetCharType() == CHARTYPE_NPC ? static_cast<CClientCharNPC*>(npc)->getNPCType() : 0;
        if ((kind == kNpcComposite || kind == kNpcPetService || kind == kNpcGuild) && builtInMenu(kind, value)) return;
    } else if (contact != 1) {
        logError("[CDlgNPC::OnDlgNPCClickMenu]: contact type(%d) error! \r\n", static_cast<int32_t>(contact));
        return;
    }
    if (!luaTaskWidgetDoExe_c(static_cast<int32_t>(value & 0xFFFFu), static_cast<int32_t>(value >> 16), 0, 0))
        logError("[CDlgNPC::OnDlgNPCClickMenu]: luaTaskWidgetDoExe_c return false! \r\n");
}

void CDlgNPC::sendGuildRequest(uint8_t mode) {
    // The message number goes low byte first: 441 is 0x01B9, so the record is B9 01 followed by
    // the mode.
    const uint8_t record[3] = {kGuildRequest & 0xFF, kGuildRequest >> 8, mode};
    CClientNetIO_M::GetInstance().Send(record, sizeof record);
}

// Returning false passes the value on to the task script. The caller must have checked the kind,
// because whatever is neither composite nor pet service is treated as the guild NPC.
bool CDlgNPC::builtInMenu(int32_t npcKind, uint32_t value) {
    if (npcKind == kNpcComposite) {
        if (value >= 11 && value <= 14) {
            // Values 11, 12, 13 and 14 open modes 0, 1, 2 and 4; mode 3 has no entry here.
            static const int32_t modes[4] = {0, 1, 2, 4};
            openComposite(modes[value - 11], false);
            hideKeepingContact();
            return true;
        }
        if (value == 15) {
            showOnTop(CDlgGemRemove::GetInstance());
            game::showShortcut(game::kShortcutInventory, true);
            hideKeepingContact();
            return true;
        }
        if (value == 16) {
            closeContact();
            return true;
        }
        return false;
    }
    if (npcKind == kNpcPetService) {
        if (value >= 21 && value <= 26) {
            // Values 21 to 26 become modes 5 to 10, and the pet window is opened as well.
            openComposite(static_cast<int32_t>(value) - 16, true);
            hideKeepingContact();
            return true;
        }
        if (value == 27) {
            closeContact();
            return true;
        }
        return false;
    }
    const bool hasGuild = CDlgGuild::userHasGuild();
    switch (value) {
        case 11:
            setContent(guildOpeningText().c_str());
            // Coming back to the opening text from the creation page must also remove the name box
            // and what was typed in it.
            if (guildName_) {
                guildName_->setShow(false);
                guildName_->setCaption("%s", "");
            }
            return true;
        case 311: setContent(g_StringRes.GetString("GUILD_NPC_INTRO")); return true;
        case 312:
            setContent(g_StringRes.GetString("GUILD_NPC_CREATE_GUILD"));
            // The page that asks for a guild name: the box is shown and given the keyboard focus,
            // if a GUI manager exists.
            if (guildName_) {
                guildName_->setShow(true);
                if (vexel::engine::GUIManager* gui = vexel::engine::GUIManager::peekInstance())
                    gui->setFocus(guildName_.get());
            }
            return true;
        case 313: {
            // The first reason that applies picks the text: no guild, then not the chairman, then
            // a dismissal already waiting. Only the text changes here; nothing is sent.
            const char* key = "GUILD_NPC_CAN_DISMISS";
            if (!hasGuild)
                key = "GUILD_NPC_NOT_JOINED";
            else if (CDlgGuild::userRank() != kChairman)
                key = "GUILD_NPC_NOT_MASTER";
            else if (CDlgGuild::dismissalWaits())
                key = "GUILD_NPC_WAIT_DISMISS";
            setContent(g_StringRes.GetString(key));
            return true;
        }
        case 314: setContent(g_StringRes.GetString("GUILD_NPC_CAN_REPAIR")); return true;
        case 341:
            // Opens the box in the same mode as composite value 14, but without the inventory
            // beside it.
            CDlgCompositeBox::GetInstance()->setMode(4);
            showOnTop(CDlgCompositeBox::GetInstance());
            hideKeepingContact();
            return true;
        case 361:
            sendGuildRequest(2);
            closeContact();
            return true;
        case 362:
            sendGuildRequest(0);
            closeContact();
            return true;
        case 12:
        case 315: closeContact(); return true;
        case 381: {
            std::string name;
            // The typed name is converted to code page 936. If that fails, or there is no name
            // box, an empty name is handed to onCreateGuild(). The talk window and the contact
            // stay as they are.
            if (guildName_) name = platform::fromUtf16(guildName_->getCaptionW(), platform::CodePage::Cp936).value_or("");
            CDlgGuild::GetInstance()->onCreateGuild(name.c_str());
            return true;
        }
        default: return false;
    }
}

// Everyone but a chairman must reach both the level and the gold for founding a guild, or gets the
// refusal text instead of the menu. Missing player data counts as level 0 with 0 gold.
std::string CDlgNPC::guildOpeningText() {
    const bool hasGuild = CDlgGuild::userHasGuild();
    const bool chairman = hasGuild && CDlgGuild::userRank() == kChairman;
    if (!chairman) {
        const tarrow::PlayerData* player = CDlgEquip::ownPlayerData();
        const int32_t level = player != nullptr ? player->Level.get() : 0;
        const int32_t gold = player != nullptr ? player->dwGold.get() : 0;
        const int32_t needGold = CDlgGuild::GetInstance()->creatMoney();
        const int32_t needLevel = CDlgGuild::GetInstance()->creatLevel();
        if (level < needLevel || gold < needGold) {
            // The pattern takes the gold first and the level second.
            const game::FormatArg list[] = {game::FormatArg(needGold), game::FormatArg(needLevel)};
            std::string text;
            if (game::formatChecked(g_StringRes.GetString("GUILD_NPC_NOT_AVAILABLE"), list, 512, text) !=
                game::FormatResult::Ok)
                text = g_StringRes.GetString("GUILD_NPC_NOT_AVAILABLE");
            return text;
        }
    }
    std::string text = g_StringRes.GetString("GUILD_NPC_START_BEGIN");
    text += g_StringRes.GetString("GUILD_NPC_START_INTRO");
    // Membership decides which link block goes in the middle; the other three parts are the same
    // for everyone.
    text += g_StringRes.GetString(hasGuild ? "GUILD_NPC_START_DISMISS" : "GUILD_NPC_START_CREATE");
    text += g_StringRes.GetString("GUILD_NPC_START_END");
    return text;
}

int32_t CDlgNPC::ProcessMsg(const GuiQueuedEvent& event) {
    vexel::engine::Widget* sender = event.sender.get();
    if (event.Type == vexel::engine::GUIEVENT_MOUSECLICK && game::isCloseButtonClick(*this, event)) {
        closeContact();
        return vexel::engine::kDlgHandled;
    }
    if (event.Type == vexel::engine::GUIEVENT_MOUSERIGHTCLICK && sender != nullptr) {
        vexel::engine::Widget* root = getRootWindow();
        bool ours = false;
        // Walks up the parents, so a right click on any control inside the window closes the
        // conversation, while one elsewhere is left to others.
        for (vexel::engine::Widget* w = sender; !ours && w != nullptr; w = w->getParent())
            ours = w == root;
        if (ours) {
            closeContact();
            return vexel::engine::kDlgHandled;
        }
        return vexel::engine::kDlgNotHandled;
    }
    if (sender != nullptr && sender == log_.get()) {
        if (event.Type == vexel::engine::GUIEVENT_HYPERTEXT) {
            onLinkValue(sender->getHyperText().c_str());
            return vexel::engine::kDlgHandled;
        }
        if (event.Type == 11) return vexel::engine::kDlgHandled;
    }
    return vexel::engine::kDlgNotHandled;
}

// Showing closes the quest manager window. Hiding clears the guild name box, except while the game
// has its dialogs hidden, so a name being typed survives that. The calls to CDlgBase::Show in this
// class pass all of this by.
void CDlgNPC::Show(bool show, bool playSound) {
    if (show) {
        if (CQuestManage::IsShow()) CQuestManage::GetInstance()->Show(false);
    } else {
        CGame* game = theView().peekGame();
        const bool hidden = game != nullptr && game->m_bDialogsHidden != 0;
        if (!hidden && worldUser() != nullptr && guildName_) {
            guildName_->setShow(false);
            guildName_->setCaption("%s", "");
        }
    }
    CDlgBase::Show(show, playSound);
}
