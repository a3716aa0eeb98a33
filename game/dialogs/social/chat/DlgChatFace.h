#pragma once
// The two pickers of the chat bar.
//
// CDlgChatFace: the emoticon picker. Its grid shows the faces of the
// emoticon table "face.xml" (configuration folder); a click appends "#" and
// the face's code to the target edit box, and every log box draws such a
// code as the face's image once the face is registered.
//
// CDlgFace: the action faces of "actionicon.xml". A click (or the action
// bar, or a "/" chat line naming one) asks the server to play a facial
// expression or a body action on the user's character (request 414); the
// server's 415 plays it on the character that did it.
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/dlg/DlgSingleton.h"

namespace vexel::netio {
struct NetInfo;
}
struct ActionBarInfo;

namespace game::chat {

struct FaceRecord {
    std::string code;
    int32_t icon = 0;
    std::string file;
    float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    int32_t width = 32;
    int32_t height = 32;
};

struct FaceActionInfo {
    uint8_t action = 0;
    uint8_t flags = 0;  // bit 0 body action (else facial expression), bit 1 VIP
    uint16_t icon = 0;
    int32_t sound = 0;  // the sound table's id, 0 for none
    std::string prompt;
    std::string prompt2;
};

// The faces of an emoticon table's text, in file order (duplicates kept:
// the caller decides which wins). False when the text has no "root".
bool parseFaceTable(const std::string& bytes, std::vector<FaceRecord>& out);
// The entries of an action table's text, in file order. False when the
// text has no "root" or an entry lacks a required attribute; the entries
// before that one are kept.
enum class ActionTableResult { kRead, kNoRoot, kBadEntry };
ActionTableResult parseActionTable(const std::string& bytes, std::vector<FaceActionInfo>& out);

// Puts the scripts' "ShowChatFace" among the game's free functions.
void installChatFunctionsLua();

}  // namespace game::chat

class CDlgChatFace : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgChatFace)

public:
    CDlgChatFace() = default;
    ~CDlgChatFace() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    void Show(bool show, bool playSound = true) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // The target edit box (null: the chat bar's input) and shown or hidden.
    void showFor(vexel::engine::Widget* target, bool show);
    // Reads the emoticon table into the grid and the face registry.
    void loadFaces();

    const std::vector<std::string>& getCodes() const { return m_codes; }
    const std::map<std::string, game::chat::FaceRecord>& getFaces() const { return m_faces; }
    vexel::engine::Widget* getTarget() const { return m_pTarget.get(); }
    vexel::engine::GUI_cell* getGrid() const { return m_pGrid.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGrid;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pPreview;
    std::vector<std::string> m_codes;
    vexel::utils::AutoRef<vexel::engine::Widget> m_pTarget;
    std::map<std::string, game::chat::FaceRecord> m_faces;
};

class CDlgFace : public vexel::engine::CDlgSingleton {
    DLG_SINGLETON(CDlgFace)

public:
    // The drag kind of an action face on the action bar.
    static constexpr int32_t kDragKind = 5;
    static constexpr uint8_t kNone = 255;

    CDlgFace() = default;
    ~CDlgFace() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // Reads "actionicon.xml" (the records are cleared first).
    void loadIcon();
    void doAction(uint8_t index);
    void doActionByName(const char* text);
    // For the grid and an index of a record: kind 5 and the index twice.
    struct DragInfo {
        int32_t kind = 0;
        int32_t first = 0;
        int32_t second = 0;
    };
    bool getDragInfo(vexel::engine::Widget* widget, int32_t index, DragInfo& out) const;
    // The action record of an index, null outside the table.
    const game::chat::FaceActionInfo* GetAction(uint32_t index) const {
        return index < m_records.size() ? &m_records[index] : nullptr;
    }
    // A drop from the picker onto the speed bar: 0 when the dragged widget
    // is the picker's grid (-1 otherwise or without the picker), and the
    // entry of action `argument` (kind 5); false outside the table.
    static int32_t speedBarCell(const vexel::engine::Widget* widget);
    static bool speedBarEntry(int32_t argument, ActionBarInfo& entry);
    // The body of the handler of 415: a character's expression and action.
    int32_t onFaceAction(const uint8_t* message, uint32_t length);

    const std::vector<game::chat::FaceActionInfo>& getRecords() const { return m_records; }
    vexel::engine::GUI_cell* getGrid() const { return m_pGrid.get(); }

private:
    vexel::utils::AutoRef<vexel::engine::GUI_cell> m_pGrid;
    std::vector<game::chat::FaceActionInfo> m_records;
};
