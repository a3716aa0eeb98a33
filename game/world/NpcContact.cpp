// Talking to NPCs: the walk to an NPC and its contact, the text of the NPC
// dialog, the cursor over NPCs, and the server's NPC records (state,
// goods and teaching lists, the end of a dialog and the NPCs' actions).
//
// Every record is checked against its fixed size, and a counted part
// against the record's length, before anything is read: the receive buffer
// is reused, so bytes past the length are stale bytes of earlier messages.
#include <algorithm>
#include <cstring>
#include <string>

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/EffectRes.h"
#include "game/data/HintFormat.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMap.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/progression/quests/TaskCalls.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"

using game::records::readInt;
using game::records::readMpid;
using vexel::kernel::logError;
using vexel::kernel::logInfo;
using vexel::kernel::rvMPID;

namespace {

constexpr int32_t kStateNpcDialog = 2;
constexpr uint8_t kContactNpc = 0;
constexpr uint8_t kContactItem = 1;
// Passed to showTalk as the look for item dialogs, which have no character to use as a portrait.
constexpr int32_t kItemPortraitLook = 2000;
constexpr int32_t kKindPlain = 2;
constexpr int32_t kKindGlassball = 17;
constexpr int32_t kKindTeachRecipe = 22;
constexpr int32_t kTitleBytes = 256;

// Record sizes and fields.
constexpr uint32_t kIdRecordBytes = 10;  // id and NPC object id
// Each size is the end of the last field read. The object id starts at byte 2 and the next field
// at byte 10, so a state byte there makes 11.
constexpr uint32_t kStateBytes = 11;
// List kind at byte 10, a 16-bit count at 11 and price mode at 13; the entries start at 14.
constexpr uint32_t kGoodsFixed = 14;
constexpr uint32_t kGoodsEntryBytes = 12;
constexpr uint32_t kTeachSkillBytes = 7;   // u16 skill, u8 level, i32 price
constexpr uint32_t kTeachRecipeBytes = 8;  // u16 recipe, u16 profession, i32 price
// The 16-bit count sits at byte 10, so the entries start at 12.
constexpr uint32_t kTeachFixed = 12;
constexpr uint32_t kActionFixed = 11;
constexpr uint32_t kActionPlayBytes = 12;
// Three 32-bit values at bytes 11, 15 and 19, which ends the record at 23.
constexpr uint32_t kActionMoveBytes = 23;
// The last value read is the 32-bit one at byte 15, so the record ends at 19.
constexpr uint32_t kActionSpeakBytes = 19;

// Returns null for a kind without a label; the caller then adds no label text.
const char* kindKey(int32_t kind) {
    switch (kind) {
        case 3: return "NPCTYPE_BANK";
        case 4: return "NPCTYPE_BOX";
        case 8: return "NPCTYPE_GATEPOINT";
        case 12: case 14: return "NPCTYPE_NORMALTRADE";
        case 13: case 15: return "NPCTYPE_WEAPONTRADE";
        case 16: return "NPCTYPE_GAMBLE";
        case 18: return "NPCTYPE_ITEM";
        case 19: return "NPCTYPE_PET";
        case 20: return "NPCTYPE_GUILD";
        case 21: return "NPCTYPE_TEACHSKILL";
        case 22: return "NPCTYPE_TEACHRECIPE";
        default: return nullptr;
    }
}

// Maps an NPC kind to the cursor number for SetCursor. Kinds 101 to 107 map in order to cursors 20
// to 26, so kind 104 gives 23; kinds not named here get cursor 1.
int32_t hoverCursor(int32_t kind) {
    if (kind >= 101 && kind <= 107) return kind - 81;
    if (kind >= 211 && kind <= 213) return 10;
    switch (kind) {
        case 2: case 14: case 15: case 18: case 19: case 20: return 4;
        case 3: return 19;
        case 4: return 14;
        case 8: return 18;
        case 12: case 13: return 3;
        case 21: case 22: return 8;
        case 23: return 34;
        default: return 1;
    }
}

// A default-constructed id on the user means no contact. When the result is false, out is left as
// it was.
bool contactNpc(rvMPID& out) {
    const CClientCharUser* user = worldUser();
    if (user == nullptr || user->getContactNPC() == rvMPID()) return false;
    out = user->getContactNPC();
    return true;
}

// Without a current contact this is false even for a default-constructed id, so an empty id never
// counts as the contact.
bool isContact(const rvMPID& id) {
    rvMPID contact;
    return contactNpc(contact) && contact == id;
}

void clearContact() {
    if (CClientCharUser* user = worldUser()) user->setContactNPC(rvMPID(), 0);
}

// Falls back to the bare name when the format string fails the check or the result exceeds the
// byte limit, so a bad text resource still yields a title.
std::string titleWith(const char* key, const std::string& name) {
    std::string title;
    const game::FormatArg args[] = {game::FormatArg(name)};
    if (game::formatChecked(g_StringRes.GetString(key), args, kTitleBytes, title) != game::FormatResult::Ok)
        title = name;
    return title;
}

// Checks the type before the static cast and passes null through, so callers can hand it a lookup
// result directly and test only once.
CClientCharNPC* asNpc(CClientCharBase* character) {
    return character != nullptr && character->GetCharType() == CHARTYPE_NPC ? static_cast<CClientCharNPC*>(character)
                                                                            : nullptr;
}

}  // namespace

// A fixed id that stands for the VIP shop. OnA2CNPCGoodsList compares against it before it looks
// for an NPC.
rvMPID CGame::vipShopId() { return rvMPID(0, 0x80000000u); }

void CGame::NPCContact(CClientCharBase* character) {
    CClientCharNPC* npc = asNpc(character);
    if (npc == nullptr || m_pUser == nullptr) return;
    // Another click on the NPC already in contact must not open its dialog again.
    if (isContact(npc->MPID())) return;
    // Out of range, this call only starts the walk; the contact itself needs another call once the
    // user is near.
    if (!m_pUser->isGridNear(npc, npc->getContactRange())) {
        moveToChar(npc, 0, true);
        return;
    }
    // The line between the two grid cells must be clear unless the NPC can be contacted through
    // obstacles. A blocked line ends the attempt without a message.
    if (!npc->contactsThroughObstacles() &&
        !m_Level.testLine(m_pUser->GetGridX(), m_pUser->GetGridZ(), npc->GetGridX(), npc->GetGridZ(), nullptr,
                          nullptr))
        return;
    clickNPCSelectDialog(npc->MPID(), false);
    npc->playGreetingSound();
    m_pUser->stopMove();
    if (CDlgMap::IsCreated()) CDlgMap::GetInstance()->SetClickMoving(false, 0, false);
}

// Takes one of two routes. Kinds other than 0 and 2 without a Lua contact are handed to clickNPC,
// and no dialog is built here; the others get their text assembled and shown through LuaNPCDialog.
// A renewed dialog must belong to the current contact.
bool CGame::clickNPCSelectDialog(const rvMPID& id, bool renew) {
    if (m_pUser == nullptr) return false;
    m_pUser->stopMove();
    if (CDlgStall::IsShow()) CDlgStall::Hide();
    CClientCharNPC* npc = asNpc(FindNPC(id));
    if (npc == nullptr) {
        logError("[CGame::clickNPCSelectDialog]: NPC not find! \r\n");
        return false;
    }
    if (renew) {
        // Renewing needs both the same contact and the dialog state. A first contact asks
        // canContactNpcNow instead, because neither condition holds yet.
        if (!isContact(id) || m_pUser->getState() != kStateNpcDialog) {
            logError("[CGame::clickNPCSelectDialog]: Renew dialog, but contact NPC not last one! or player state not "
                     "PLAYER_STATE_DIALOGNPC! \r\n");
            return false;
        }
    } else if (!m_pUser->canContactNpcNow()) {
        logError("[CGame::clickNPCSelectDialog]: IsCanContactNPC() return false! \r\n");
        return false;
    }
    const int32_t kind = npc->getNPCType();
    const int32_t dbid = npc->GetDBID();
    // Kind 3, for example, goes to clickNPC unless luaIsNPCLuaContact accepts its database id,
    // while kinds 0 and 2 continue below in either case.
    if (kind != 0 && kind != kKindPlain && !luaIsNPCLuaContact(dbid)) {
        m_pUser->clickNPC(npc->MPID(), renew ? 1 : 0);
        return true;
    }
    std::string text = "|c0|";
    std::string hello;
    if (CQuestManage::GetInstance()->getNPCHello(dbid, hello)) text += hello;
    // Every kind but the plain one gets a line for its kind. Kind 8 shows the text of
    // NPCTYPE_GATEPOINT; kind 0 has no key, so its line carries the markup without a label.
    if (kind != kKindPlain) {
        text += "|c7||s1|";
        if (const char* key = kindKey(kind)) text += g_StringRes.GetString(key);
        text += "|\\n";
    }
    std::string quests;
    if (npc->onNPCClick(quests)) text += quests;
    // Contact id and type must be set before LuaNPCDialog, which reads both back from the user to
    // find the NPC and compare its database id. If the dialog is refused, clearContact takes the
    // contact back.
    m_pUser->setContactNPC(id, dbid);
    m_pUser->setContactType(kContactNpc);
    if (!LuaNPCDialog(dbid, text)) {
        clearContact();
        return false;
    }
    // Reached only after the dialog was shown, so a refused dialog never gets this far.
    m_pUser->contactNPC(id, kStateNpcDialog, renew ? 1 : 0, 1);
    return true;
}

// The meaning of id depends on the user's contact type: the NPC's database id for an NPC contact,
// an item id for an item contact. Any type but these two is refused.
bool CGame::LuaNPCDialog(int32_t id, const std::string& text) {
    const uint8_t type = m_pUser != nullptr ? m_pUser->getContactType() : CClientCharUser::kNoContact;
    std::string title;
    CClientCharBase* portrait = nullptr;
    int32_t look = 0;
    if (type == kContactNpc) {
        rvMPID contact;
        CClientCharNPC* npc = contactNpc(contact) ? asNpc(FindNPC(contact)) : nullptr;
        if (npc == nullptr) {
            clearContact();
            logError("[CGame::LuaNPCDialog]: player not contact npc! \r\n");
            return false;
        }
        // The id from the script must match the current contact; otherwise one NPC's text would
        // appear under another's name and portrait. A mismatch also ends the contact.
        if (npc->GetDBID() != id) {
            clearContact();
            logError("[CGame::LuaNPCDialog]: player contact npc(%d) != lua return npc(%d)! \r\n", npc->GetDBID(), id);
            return false;
        }
        title = titleWith("NPC_DIALOG_NAME", npc->getName());
        portrait = npc;
    } else if (type == kContactItem) {
        const ItemInfoClient* item = ItemDBClient::getInstance().getItemInfo(static_cast<uint32_t>(id));
        // An item missing from the database is shown with an empty name instead of being refused.
        title = titleWith("NPC_DIALOG_NAME", item != nullptr ? item->sName : std::string());
        look = kItemPortraitLook;
    } else {
        logError("[CGame::LuaNPCDialog]: contact type(%d) error! \r\n", type);
        return false;
    }
    CDlgNPC::showTalk(title.c_str(), portrait, look, text.c_str());
    return true;
}

void CGame::setNPCHoverCursor(CClientCharBase* character) {
    CClientCharNPC* npc = asNpc(character);
    // While a mouse operation is active, its cursor is left alone.
    if (m_nMouseOperation != 0 || npc == nullptr) return;
    g_IconRes.SetCursor(hoverCursor(npc->getNPCType()));
}

// --- records ---------------------------------------------------------------------

int32_t CGame::OnA2CNPCState(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The record handlers share a pattern: -1 for a refused record and 0 for a handled one. Here 1
    // means that no such NPC is known.
    if (message == nullptr || length < kStateBytes) {
        logError("[CGame::OnA2CNPCState] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CClientCharNPC* npc = asNpc(FindNPC(readMpid(message + 2)));
    if (npc == nullptr) return 1;
    npc->setNPCState(message[10]);
    return 0;
}

int32_t CGame::OnA2CNPCGoodsList(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kGoodsFixed) {
        logError("[CGame::OnA2CNPCGoodsList] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // Read as signed, so the bytes FF FF give -1 and are refused below instead of turning into a
    // huge count.
    const int32_t count = static_cast<int16_t>(vexel::netio::getLE16(message + 11));
    // Three goods need 14 + 3 * 12 = 50 bytes. The negative test must come first because the count
    // is cast to unsigned; the largest count, 32767, gives 393218, which still fits 32 bits.
    if (count < 0 || kGoodsFixed + kGoodsEntryBytes * static_cast<uint32_t>(count) > length) {
        logError("[CGame::OnA2CNPCGoodsList] %d goods do not fit a record of %u bytes.\r\n", count, length);
        return -1;
    }
    const rvMPID id = readMpid(message + 2);
    const uint8_t listKind = message[10];
    const uint8_t priceMode = message[13];
    const uint8_t* goods = message + kGoodsFixed;
    const uint32_t bytes = kGoodsEntryBytes * static_cast<uint32_t>(count);
    // Has to come before the lookup, because the shop is opened without any NPC. The user is put
    // in contact with the shop's id, with 0 as database id.
    if (id == vipShopId()) {
        if (m_pUser != nullptr) {
            m_pUser->setContactNPC(id, 0);
            m_pUser->setState(kStateNpcDialog);
        }
        CDlgTradeNPC::openWithGoods(true, g_StringRes.GetString("VIP_SHOP"), priceMode, goods, count, bytes);
        return 0;
    }
    CClientCharNPC* npc = asNpc(FindNPC(id));
    // Goods from an NPC that is not the current contact, such as a list arriving after the player
    // has moved on, open no shop.
    if (npc == nullptr || m_pUser == nullptr || !isContact(id)) return 1;
    m_pUser->setState(kStateNpcDialog);
    const int32_t kind = npc->getNPCType();
    // This kind has its own dialog, so the list kind and price mode are not used for it.
    if (kind == kKindGlassball) {
        DlgTradeGlassball::openWithGoods(goods, count, bytes);
        return 0;
    }
    // 0: the shop, 1: the repair shop.
    int32_t shop = -1;
    // The record's list kind decides first: 2 means repair shop, any other nonzero value the shop.
    // Only for 0 does the NPC's kind decide, so kind 15 opens the repair shop, while kind 3 leaves
    // -1 and the record is refused.
    if (listKind == 2)
        shop = 1;
    else if (listKind != 0)
        shop = 0;
    else if (kind == 12 || kind == 14)
        shop = 0;
    else if (kind == 13 || kind == 15)
        shop = 1;
    if (shop < 0) {
        logError("[CGame::OnA2CNPCGoodsList] \xb7\xc7\xbd\xbb\xd2\xd7NPC\xbb\xf1\xb5\xc3\xc1\xcb"
                 "GMA2C_NPC_GoodsList\xca\xfd\xbe\xdd\xb0\xfc\r\n");
        return -1;
    }
    CDlgTradeNPC::openWithGoods(shop == 1, npc->getName().c_str(), priceMode, goods, count, bytes);
    return 0;
}

int32_t CGame::OnA2CNPCDialogClose(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kIdRecordBytes) {
        logError("[CGame::OnA2CNPCDialogClose] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // A close for an NPC that is no longer the contact must not end the current dialog, so it
    // counts as handled.
    if (!isContact(readMpid(message + 2))) return 0;
    if (m_pUser != nullptr) m_pUser->closeNPCContact();
    CDlgNPC::hideKeepingContactIfCreated();
    return 0;
}

namespace {

// The teaching lists: fixed part, a signed count, entries the dialog reads.
int32_t teachList(CGame& world, const char* caller, const uint8_t* message, uint32_t length, bool recipes) {
    if (message == nullptr || length < kTeachFixed) {
        logError("[%s] a record of %u bytes is refused.\r\n", caller, length);
        return -1;
    }
    // Signed like the goods count, so a value with the top bit set is refused as negative.
    const int32_t count = static_cast<int16_t>(vexel::netio::getLE16(message + 10));
    if (count < 0) {
        logError("[%s] a count of %d is refused.\r\n", caller, count);
        return -1;
    }
    // Every entry the count names must be in the record.
    const uint32_t entryBytes = recipes ? kTeachRecipeBytes : kTeachSkillBytes;
    // The product is taken in 64 bits, and the subtraction cannot wrap because the length was
    // checked against the fixed part above. Five recipes need 5 * 8 = 40 bytes after the first 12,
    // five skills only 35.
    if (uint64_t(count) * entryBytes > length - kTeachFixed) {
        logError("[%s] %d entries do not fit a record of %u bytes.\r\n", caller, count, length);
        return -1;
    }
    const rvMPID id = readMpid(message + 2);
    CClientCharNPC* npc = asNpc(world.FindNPC(id));
    if (npc == nullptr || !isContact(id)) return -1;
    // Only the recipe list is tied to an NPC kind; a skill list is accepted from whichever NPC is
    // the current contact.
    if (recipes && npc->getNPCType() != kKindTeachRecipe) {
        logError("[CGame::OnA2CNPCTeachRecipesList]: \xb7\xc7\xbc\xbc\xc4\xdc\xb5\xbc\xca\xa6\xbb\xf1\xb5\xc3"
                 "GMA2C_NPC_TeachRecipesList\xca\xfd\xbe\xdd\xb0\xfc\xa3\xa1\r\n");
        return -1;
    }
    // The entries are passed as a pointer into the receive buffer, which is reused, so the dialog
    // has to copy whatever it keeps beyond this call.
    CDlgTeach::showTeachList(recipes, message + kTeachFixed, count);
    return 0;
}

}  // namespace

int32_t CGame::OnA2CNPCTeachSkillsList(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return teachList(*this, "CGame::OnA2CNPCTeachSkillsList", message, length, false);
}

int32_t CGame::OnA2CNPCTeachRecipesList(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    return teachList(*this, "CGame::OnA2CNPCTeachRecipesList", message, length, true);
}

int32_t CGame::OnA2CNPCAction(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kActionFixed) {
        logError("[CGame::OnA2CNPCAction] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint8_t sub = message[10];
    // The length needed depends on the sub-kind, so it is settled before any field behind byte 10
    // is read. An unknown sub-kind needs only the fixed part and ends in the default case, with no
    // effect and a result of 0.
    const uint32_t needed = sub == 0   ? kActionPlayBytes
                            : sub == 2 ? kActionSpeakBytes
                            : sub == 1 || sub == 3 ? kActionMoveBytes
                                                   : kActionFixed;
    if (length < needed) {
        logError("[CGame::OnA2CNPCAction] sub-kind %u needs %u bytes, the record has %u.\r\n", sub, needed, length);
        return -1;
    }
    CClientCharNPC* npc = asNpc(FindNPC(readMpid(message + 2)));
    if (npc == nullptr) return 1;
    switch (sub) {
        case 0:
            npc->setAction(message[11], true);
            break;
        case 1:
        case 3:
            // The target cell is checked before the move mode changes, so a refused record leaves
            // the NPC as it was.
            if (!game::records::cellsOnGrid(m_Level, "CGame::OnA2CNPCAction",
                                            {{readInt(message + 11), readInt(message + 15)}}))
                return -1;
            // Sub-kinds 1 and 3 share one layout and differ only in the move mode, 0 for the first
            // and 1 for the second.
            npc->setMoveMode(sub == 1 ? 0 : 1);
            npc->moveToGridTimed(readInt(message + 11), readInt(message + 15), readInt(message + 19));
            break;
        case 2: {
            std::string text;
            // The value at byte 15 selects the text together with the NPC's database id. If there
            // is none, nothing is shown, yet the record still counts as handled.
            if (!CQuestManage::GetInstance()->getNPCHelloS(npc->GetDBID(), text, readInt(message + 15))) break;
            const bool inBattle = theBattle().isInBattle();
            // During a battle the bubble over the NPC is left out, but the line still goes to the
            // chat log.
            if (!inBattle) ChatBleb::getInstance().addBleb(text.c_str(), npc, 0);
            CDlgChatLog::GetInstance()->AddChatLog(0, text.c_str(), npc->getName().c_str(), 0, true);
            break;
        }
        default:
            break;
    }
    return 0;
}

// --- the NPC records' slots -------------------------------------------------------


using game::records::worldCall;
using game::records::worldOwner;

// Enters the NPC handlers in the shared message table, where the index is the message number. Each
// slot pairs worldOwner with a worldCall wrapper around a CGame method. Until this has run, none
// of these handlers is reachable through the table; running it again writes the same entries.
bool installNpcConsumers() {
    game::GameTables& tables = game::gameTables();
    game::MsgConsumer* slots = tables.msgConsumers;
    slots[241] = {&worldOwner, worldCall<&CGame::OnA2CNPCState>};
    slots[244] = {&worldOwner, worldCall<&CGame::OnA2CNPCDialog>};
    slots[248] = {&worldOwner, worldCall<&CGame::OnA2CNPCGoodsList>};
    slots[251] = {&worldOwner, worldCall<&CGame::OnA2CNPCDialogClose>};
    slots[252] = {&worldOwner, worldCall<&CGame::OnA2CNPCTeachSkillsList>};
    slots[254] = {&worldOwner, worldCall<&CGame::OnA2CNPCTeachRecipesList>};
    slots[617] = {&worldOwner, worldCall<&CGame::OnA2CNPCAction>};
    return true;
}
