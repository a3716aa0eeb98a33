/*
 * Turns two XML tables into two clickable grids: one inserts emoticon codes into an edit box, the
 * other asks the server for a facial expression or body action. In both dialogs a row's position
 * in the loaded list is also its cell number, so clicks, tooltips and drags all resolve through
 * that index, and the lists must keep file order. Loading happens in onInitDlg, after the grid is
 * bound, because the icons are drawn onto it. An action click only sends a request; the character
 * moves when the server's message reaches onFaceAction.
 */
#include "game/dialogs/social/chat/DlgChatFace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <tinyxml.h>

#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/popups/Prompt.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"
#include "game/data/TableXml.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "game/dialogs/GameDialog.h"
#include "game/dialogs/social/chat/ChatText.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "kernel/runtime/Log.h"

using namespace vexel::engine;
using namespace game::chat;

namespace game::chat {

namespace {

// Leaves out untouched when the attribute is missing, so the caller's default survives: a face
// without "width" stays 32 wide. False means missing only; text that does not start with a number
// still returns true and stores 0, and "12px" gives 12.
bool readInt(const TiXmlElement* e, const char* name, int32_t& out) {
    const char* value = e->Attribute(name);
    if (value == nullptr) return false;
    out = int32_t(std::strtol(value, nullptr, 10));
    return true;
}

}  // namespace

bool parseFaceTable(const std::string& bytes, std::vector<FaceRecord>& out) {
    TiXmlDocument document;
    parseTableXml(bytes, document);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "root") != 0) {
        game::logNoRoot("ItemDBClient::loadItemInfo", "no root itme. ", game::configFile("face.xml"), document);
        return false;
    }
    // No attribute is required here: whatever is absent keeps the default of FaceRecord, and the
    // row is still added so that later rows keep their order.
    for (const TiXmlElement* e = root->FirstChildElement("face"); e != nullptr; e = e->NextSiblingElement("face")) {
        FaceRecord face;
        readInt(e, "id", face.icon);
        if (const char* code = e->Attribute("str")) face.code = code;
        if (const char* file = e->Attribute("file")) face.file = file;
        if (const char* uv = e->Attribute("uv")) {
            // The rectangle is first read into a scratch array, so a "uv" with fewer than four
            // numbers leaves the full-texture default whole instead of half overwritten.
            float v[4];
            if (std::sscanf(uv, "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) == 4) std::copy(v, v + 4, face.uv);
        }
        readInt(e, "width", face.width);
        readInt(e, "height", face.height);
        out.push_back(std::move(face));
    }
    return true;
}

ActionTableResult parseActionTable(const std::string& bytes, std::vector<FaceActionInfo>& out) {
    TiXmlDocument document;
    parseTableXml(bytes, document);
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || std::strcmp(root->Value(), "root") != 0) {
        game::logNoRoot("CDlgFace::loadIcon", "no root . ", game::configFile("actionicon.xml"), document);
        return ActionTableResult::kNoRoot;
    }
    for (const TiXmlElement* e = root->FirstChildElement("actionicon"); e != nullptr;
         e = e->NextSiblingElement("actionicon")) {
        int32_t icon = 0, action = 0, type = 0, vip = 0, sound = 0;
        const char* prompt = e->Attribute("prompt");
        const char* prompt2 = e->Attribute("prompt2");
        // These five attributes are mandatory and the first entry lacking one ends the parse
        // before anything of it is stored; "vip" and "sound" below may be absent and then stay 0.
        if (!readInt(e, "icon", icon) || !readInt(e, "action", action) || !readInt(e, "type", type) ||
            prompt == nullptr || prompt2 == nullptr)
            return ActionTableResult::kBadEntry;
        readInt(e, "vip", vip);
        readInt(e, "sound", sound);
        FaceActionInfo record;
        record.action = uint8_t(action);
        // Only the lowest bit of each attribute counts: type 1 with vip 1 gives 3, type 0 with vip
        // 1 gives 2, and type 2 with vip 0 gives 0, a facial expression.
        record.flags = uint8_t((type & 1) | ((vip & 1) << 1));
        record.icon = uint16_t(icon);
        record.sound = sound;
        record.prompt = prompt;
        record.prompt2 = prompt2;
        out.push_back(std::move(record));
    }
    return ActionTableResult::kRead;
}

}  // namespace game::chat

namespace {

// An icon of the icon table on one cell of a grid.
void showIcon(GUI_cell* grid, int32_t index, int32_t iconId) {
    // Without a grid the drawing is skipped, which lets loadFaces go on filling the codes and the
    // face registry even if the layout has no such control.
    if (grid == nullptr) return;
    IconInfo& icon = g_IconRes.getIconInfo(iconId);
    grid->setItemImage(icon.texture.get(), GuiRect{icon.x, icon.y, icon.width, icon.height}, 0, false, index);
}

// An event of the grid itself or of one of its cells.
bool fromGrid(GUI_cell* grid, const GuiQueuedEvent& event) {
    // A click may name the grid or a single cell as its sender, so both are accepted; a negative
    // hovered index means the widget is not one of the cells.
    return grid != nullptr &&
           (event.sender.get() == grid || game::hoveredItemIndex(grid, event.sender.get()) >= 0);
}

// The prompt box at a grid's cell.
void promptAtCell(GUIPrompt& prompt, Widget* cell) {
    if (cell != nullptr) prompt._Rect = cell->getScreenRect();
}


}  // namespace

// --- the emoticon picker -----------------------------------------------------------

CDlgChatFace::~CDlgChatFace() = default;

bool CDlgChatFace::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("chatface.xml").c_str(), show, modal, false);
}

void CDlgChatFace::onInitDlg() {
    game::bindControl(*this, "chatface.cell.icon", m_pGrid);
    game::bindControl(*this, "chatface.label.roomin", m_pPreview);
    if (m_pGrid) m_pGrid->unlockAll();
    // The preview stays hidden until createPromptInfo has a face to put in it.
    if (m_pPreview) m_pPreview->setShow(false);
    loadFaces();
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgChatFace::loadFaces() {
    const std::string path = game::configFile("face.xml");
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        vexel::kernel::logInfo("[FaceResource::loadFaceResource]open(%s) failed\n", path.c_str());
        return;
    }
    std::vector<FaceRecord> faces;
    if (!parseFaceTable(bytes, faces)) return;  // the parser said why
    for (FaceRecord& face : faces) {
        // The size of m_codes before the push is the cell number of this face, so the icon must be
        // placed first; the first face goes to cell 0.
        showIcon(m_pGrid.get(), int32_t(m_codes.size()), face.icon);
        m_codes.push_back(face.code);
        // The texture rectangle (left, top, right, bottom) goes to the
        // registry in pixels of the face's drawn size.
        const GuiRect source{int32_t(face.uv[0] * float(face.width)), int32_t(face.uv[1] * float(face.height)),
                             int32_t((face.uv[2] - face.uv[0]) * float(face.width)),
                             int32_t((face.uv[3] - face.uv[1]) * float(face.height))};
        FaceTable::getInstance().registerFace(face.code.c_str(), face.file.c_str(), source, face.width, face.height);
        // The key is looked up before the assignment moves the record's contents, so face.code is
        // still intact here. For a code that occurs twice the later record replaces the earlier
        // one in the map, while m_codes keeps both cells.
        m_faces[face.code] = std::move(face);
    }
    // The grid only grows: with 100 cells in the layout, 60 faces leave it at 100 and 120 faces
    // raise it to 120.
    if (m_pGrid) m_pGrid->setCount(std::max(m_pGrid->getCount(), int32_t(m_codes.size())));
}

void CDlgChatFace::showFor(Widget* target, bool show) {
    // The target has to be set before Show, which positions the dialog by it and falls back to the
    // chat input when it is null. When hiding, Show clears it again.
    m_pTarget = target;
    Show(show);
}

// Opens the picker next to its target and makes it the active popup, or drops both roles on
// hiding. Because hiding forgets the target, a later plain Show(true) goes back to the chat bar's
// input.
void CDlgChatFace::Show(bool show, bool playSound) {
    CDlgMgr* manager = CDlgMgr::getInstance();
    GUI_window* root = getRootWindow();
    if (show) {
        if (!m_pTarget && CDlgChat::IsCreated()) m_pTarget = CDlgChat::GetInstance()->getInput();
        GUIManager* gui = GUIManager::peekInstance();
        if (m_pTarget && root != nullptr && gui != nullptr) {
            const GuiRect target = m_pTarget->getScreenRect();
            const GuiRect desktop = gui->getRect();
            const GuiRect& box = root->getRect();
            // Left edges are aligned unless the box would pass the right side of the desktop. On a
            // 1024 wide desktop a 300 wide box for a target at x 800 moves to 724; the clamp to 0
            // matters when the box is wider than the desktop.
            int32_t x = target.x;
            if (x + box.w > desktop.w) x = desktop.w - box.w;
            x = std::max(x, 0);
            // The box sits 5 pixels below the target, or directly above it if it would pass the
            // bottom. On a 768 high desktop, a target at y 700 with height 20 and a 200 high box
            // give 725, which overflows, so y becomes 500.
            int32_t y = target.y + target.h + 5;
            if (y + box.h > desktop.h) y = target.y - box.h;
            setPosition(x, y);
        }
        manager->setActivePopup(this);
    } else {
        m_pTarget = nullptr;
        // Another popup may have become the active one in the meantime; its entry must not be
        // cleared by this dialog closing.
        if (manager->_pActivePopup == this) manager->setActivePopup(nullptr);
    }
    CDlgSingleton::Show(show, playSound);
}

int32_t CDlgChatFace::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgSingleton::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK || !m_pGrid) return kDlgNotHandled;
    const int32_t index = event.Data1;
    // Cells beyond the last code are left unhandled, since the grid can have more cells than there
    // are faces.
    if (!fromGrid(m_pGrid.get(), event) || index < 0 || index >= int32_t(m_codes.size())) return kDlgNotHandled;
    if (m_pTarget) {
        m_pTarget->prepareCaption();
        // The code is added at the end of the text, not at the caret. Focus then returns to the
        // edit box so the player can go on typing; without a target the click is still consumed.
        const std::string text = m_pTarget->getCaption() + "#" + m_codes[size_t(index)];
        m_pTarget->setText(text.c_str());
        if (GUIManager* gui = GUIManager::peekInstance()) gui->setFocus(m_pTarget.get());
    }
    return kDlgHandled;
}

bool CDlgChatFace::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    CDlgSingleton::createPromptInfo(widget, prompt);
    const int32_t index = game::hoveredItemIndex(m_pGrid.get(), widget);
    if (index < 0 || index >= int32_t(m_codes.size())) return false;
    promptAtCell(prompt, widget);
    prompt.clear();
    const std::string code = "#" + m_codes[size_t(index)];
    prompt.addLine(code.c_str());
    // The cell gives the code and the code gives the record, so two cells sharing a code preview
    // the same image, that of the later record.
    auto face = m_faces.find(m_codes[size_t(index)]);
    if (m_pPreview && face != m_faces.end()) {
        const TexRect uv{face->second.uv[0], face->second.uv[1], face->second.uv[2], face->second.uv[3]};
        const TexRect rects[4] = {uv, uv, uv, uv};
        m_pPreview->setCustomImage(face->second.file.c_str(), rects);
        m_pPreview->setShow(true);
    }
    return true;
}

// --- the action faces -------------------------------------------------------------

CDlgFace::~CDlgFace() = default;

bool CDlgFace::Create(bool show, bool modal) {
    return CDlgBase::Create(game::dialogLayoutPath("face.xml").c_str(), show, modal, false);
}

void CDlgFace::onInitDlg() {
    game::bindControl(*this, "face.cell.action", m_pGrid);
    loadIcon();
    if (m_pGrid) {
        // The count follows the table exactly and is set before the icons are placed. m_records is
        // already filled by then, including the entries read before a bad one.
        m_pGrid->setCount(int32_t(m_records.size()));
        for (size_t i = 0; i < m_records.size(); ++i) showIcon(m_pGrid.get(), int32_t(i), m_records[i].icon);
    }
    CDlgMgr::getInstance()->registerDlg(this);
}

void CDlgFace::loadIcon() {
    const std::string path = game::configFile("actionicon.xml");
    m_records.clear();
    std::string bytes;
    if (!game::readTableFile(path.c_str(), bytes)) {
        vexel::kernel::logInfo("[CDlgFace::loadIcon]Create failed, open %s failed\n", path.c_str());
        return;
    }
    switch (parseActionTable(bytes, m_records)) {
        case ActionTableResult::kNoRoot: break;  // the parser said why
        // A bad entry ends the table; the client goes on with the entries
        // before it.
        case ActionTableResult::kBadEntry:
            vexel::kernel::logError("[CDlgFace::loadIcon] error in xml file <%s>.\r\n", path.c_str());
            break;
        case ActionTableResult::kRead: break;
    }
}

// Checks the index, then the character, then sends. While an action is still running the call ends
// silently, whereas a bad index or state 6 tells the player with a hint. With no user character
// both character checks are skipped and the request still goes out.
void CDlgFace::doAction(uint8_t index) {
    if (index >= m_records.size()) {
        game::ShowHint("STRING_ERROR_FACE");
        return;
    }
    CClientCharBase* user = chatWorld().user();
    if (user != nullptr && user->getCurrentAction() >= 0) return;
    if (user != nullptr && user->getState() == 6) {
        game::ShowHint("CURRENT_STATE_CANNT_USE_ACTION");
        return;
    }
    const FaceActionInfo& record = m_records[index];
    const bool body = (record.flags & 1) != 0;
    // One record fills one of the two request fields, expression first and action second; the
    // other carries kNone. Body action 3 is sent as (255, 3), expression 3 as (3, 255).
    sendRequest(faceActionRequest(body ? kNone : record.action, body ? record.action : kNone));
    // The sound plays at once on this client, without waiting for the server's answer that starts
    // the animation.
    if (record.sound != 0) {
        PlaySoundRequest request;
        request.id = record.sound;
        request.hasPosition = user != nullptr;
        SoundDB::getInstance().playSound(request);
    }
}

void CDlgFace::doActionByName(const char* text) {
    if (text == nullptr || *text == '\0') return;
    // Either prompt may match, and it must match exactly, case included. If several records share
    // a name, the first in file order is used.
    for (size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].prompt == text || m_records[i].prompt2 == text) {
            doAction(uint8_t(i));
            return;
        }
    }
    game::ShowHint("STRING_ERROR_FACE");
}

bool CDlgFace::getDragInfo(Widget* widget, int32_t index, DragInfo& out) const {
    // Only the grid itself counts as the drag source, not one of its cells. On failure out is left
    // as it was.
    if (widget == nullptr || widget != m_pGrid.get() || index < 0 || index >= int32_t(m_records.size())) return false;
    out = DragInfo{kDragKind, index, index};
    return true;
}

int32_t CDlgFace::speedBarCell(const Widget* widget) {
    if (!IsCreated() || widget == nullptr) return -1;
    return widget == GetInstance()->getGrid() ? 0 : -1;
}

bool CDlgFace::speedBarEntry(int32_t argument, ActionBarInfo& entry) {
    if (!IsCreated()) return false;
    CDlgFace* picker = GetInstance();
    DragInfo drag;
    // Passing the picker's own grid makes the widget test hold whenever the grid exists, so what
    // remains is the range check on argument. The entry is written only after that check succeeds.
    if (!picker->getDragInfo(picker->getGrid(), argument, drag)) return false;
    entry._cType = uint8_t(drag.kind);
    entry.setValue(uint32_t(drag.first));
    return true;
}

int32_t CDlgFace::ProcessMsg(const GuiQueuedEvent& event) {
    if (CDlgSingleton::ProcessMsg(event) == kDlgHandled) return kDlgHandled;
    if (event.Type != GUIEVENT_MOUSECLICK || !m_pGrid) return kDlgNotHandled;
    if (!fromGrid(m_pGrid.get(), event)) return kDlgNotHandled;
    // The range is tested before the cast, because 256 would otherwise wrap to 0 and play the
    // first action. Indices below 256 but past the table are caught in doAction.
    if (event.Data1 >= 0 && event.Data1 < 256) doAction(uint8_t(event.Data1));
    else game::ShowHint("STRING_ERROR_FACE");
    return kDlgHandled;
}

bool CDlgFace::createPromptInfo(Widget* widget, GUIPrompt& prompt) {
    CDlgSingleton::createPromptInfo(widget, prompt);
    const int32_t index = game::hoveredItemIndex(m_pGrid.get(), widget);
    if (index < 0 || index >= int32_t(m_records.size())) return false;
    const FaceActionInfo& record = m_records[size_t(index)];
    promptAtCell(prompt, widget);
    prompt.clear();
    const game::FormatArg args[] = {game::FormatArg(record.prompt.c_str())};
    // Bit 0 picks the wording for a body action or an expression. If formatting fails the prompt
    // stays without a line, yet the cell still counts as having one.
    std::string text;
    if (game::formatChecked(g_StringRes.GetString((record.flags & 1) != 0 ? "STRING_ACTION" : "STRING_FACE"), args,
                            512, text) == game::FormatResult::Ok)
        prompt.addLine(text.c_str());
    return true;
}

// Reads a key at offset 2, an index at 6, the expression at 10 and the action at 11, hence the
// minimum of 12 bytes. Returns -1 for a shorter message and 0 otherwise, also when the character
// is not known here.
int32_t CDlgFace::onFaceAction(const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < 12) {
        vexel::kernel::logError("[CDlgFace::onFaceAction] A face record of %u bytes is too short.\r\n", length);
        return -1;
    }
    uint32_t key, index;
    // Copied bytewise because offsets 2 and 6 need not be aligned for a 32-bit read.
    std::memcpy(&key, message + 2, 4);
    std::memcpy(&index, message + 6, 4);
    // Read as signed, a byte of 255, the value of kNone, becomes -1 and fails the tests below, so
    // that half of the message changes nothing. Expressions outside 0 to 6 are ignored as well.
    const int8_t expression = int8_t(message[10]);
    const int8_t action = int8_t(message[11]);
    CClientCharBase* character = chatWorld().player(vexel::kernel::rvMPID(key, index));
    if (character == nullptr) return 0;
    if (action >= 0) character->setAction(action, true);
    if (expression >= 0 && expression <= 6) {
        character->setExpression(expression);
    }
    return 0;
}
