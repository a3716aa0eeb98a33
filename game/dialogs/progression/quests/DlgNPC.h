#pragma once
// CDlgNPC ("npcdialog.xml"): a conversation with an NPC, or with an item
// that opened a scripted conversation: a portrait, a title and a hypertext
// content whose links are the conversation's choices. It turns clicked
// links into actions and runs the built-in menus of the composite-box NPC
// (kind 18), the pet-service NPC (kind 19) and the guild NPC (kind 20).
// Main thread only.
#include <cstdint>
#include <string>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"
#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/textboxes/LogBox.h"

class CClientCharBase;
struct CharLookInfo;

class CDlgNPC : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgNPC)

public:
    static constexpr uint16_t kGuildRequest = 441;
    static constexpr int32_t kGuildNameChars = 21;

    CDlgNPC();
    ~CDlgNPC() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    // The base dialog's operation after a resize, filled here: the contact
    // is closed and the dialog stays as it is.
    void OnEscape() override;

    void setTitle(const char* name);
    // The title as the caller formatted it.
    void setTitleText(const char* text);
    void setContent(const char* text);
    void refreshContent();
    void SetPortrait(CClientCharBase* npc);
    void SetPortrait(int32_t lookId);
    void closeContact();
    // Shown with a title, a portrait (an NPC, or null with a look id) and
    // its markup text.
    static void showTalk(const char* title, CClientCharBase* npc, int32_t portraitLook, const char* text);
    // Hidden without ending the contact, when it exists.
    static void hideKeepingContactIfCreated();
    // A cancelled service dialog returns to the NPC's talk: the content
    // shown again and the dialog shown.
    static void backToTalk();
    void OnDlgNPCClickMenu(uint32_t value);
    // A clicked link's value as its text gives it (read with strtol and
    // clamped to the 32-bit range).
    void onLinkValue(const char* text);
    // The guild NPC's opening text.
    std::string guildOpeningText();

    const std::u16string& lastContent() const { return content_; }
    vexel::engine::Widget* control(const char* name) { return GetDlgCtrl(name); }
    vexel::engine::GUI_edit* guildNameBox() const { return guildName_.get(); }
    vexel::engine::GUI_editlog* contentLog() const { return log_.get(); }

private:
    void showPortrait(const CharLookInfo* look, const char* caller);
    // True when the built-in menu of the NPC kind took the value.
    bool builtInMenu(int32_t npcKind, uint32_t value);
    void hideKeepingContact();
    void sendGuildRequest(uint8_t mode);

    vexel::utils::AutoRef<vexel::engine::Widget> portrait_;
    vexel::utils::AutoRef<vexel::engine::GUI_editlog> log_;
    vexel::utils::AutoRef<vexel::engine::GUI_edit> guildName_;
    vexel::utils::AutoRef<vexel::engine::Widget> title_;
    std::u16string content_;
};
