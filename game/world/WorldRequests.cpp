// Requests from other players: gifts, pets, trades, duels, party
// invitations, marriage, wedding invitations and vows, VIP summons. Each
// request that wants an answer opens a message box; the box carries a key
// under which the world keeps that box's own answer (requester and reply),
// so two open boxes of one kind each answer their own requester.
#include <algorithm>
#include <cstring>
#include <string>

#include "engine/gui/textboxes/EditBox.h"
#include "engine/gui/popups/MsgBox.h"
#include "game/app/CGameHint.h"
#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/data/ItemTexts.h"
#include "game/data/StringRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/InputBox.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"
#include "platform/Clock.h"

using namespace vexel;
using game::records::readInt;
using game::records::readMpid;
using kernel::rvMPID;

namespace {

constexpr const char* kCaller = "[CGame]";
constexpr size_t kBoxText = 1024;

// Request records: their fixed sizes.
constexpr uint32_t kGiveSize = 22;          // id, giver, item id, count, gold
// Two bytes of record id followed by the eight bytes that readMpid takes, so 10 in all. Handlers
// whose record names one player and carries nothing else share this size.
constexpr uint32_t kIdRecordSize = 10;      // id, object id
constexpr uint32_t kDuelSize = 14;          // id, requester, kind
constexpr uint32_t kDuelResultSize = 44;    // id, two 21-byte names
constexpr uint32_t kWeddingSize = 48;       // id, time, two 21-byte names
// Only the head has a fixed size. The giver's name fills whatever is left of the record, so its
// length is the record length minus 3.
constexpr uint32_t kGiftSize = 3;           // id, size, then the giver's name
constexpr uint32_t kEnounceHead = 5;        // id, speaker, length, then the text
constexpr uint32_t kVipSummonSize = 92;
constexpr uint32_t kNameField = 21;
// The give dialog's slot for "no item".
constexpr uint8_t kNoGiveSlot = 255;

// Reply ids and sizes.
constexpr uint16_t kReplyGive = 342;
constexpr uint16_t kReplyGivePet = 345;
constexpr uint16_t kReplyTrade = 174;
constexpr uint16_t kReplyDuel = 273;
constexpr uint16_t kReplyTeam = 88;
constexpr uint16_t kReplyMarriage = 500;
constexpr uint16_t kReplyVow = 522;
constexpr uint16_t kReplyVipSummon = 803;
// Two bytes of reply id, eight of requester id and one of answer. The order of the last two
// differs between kinds; answerRequest chooses it.
constexpr uint32_t kAnswerSize = 11;
// One byte more than the other answers, because a party reply carries a two-byte code, kTeamAccept
// or kTeamDecline, instead of a flag.
constexpr uint32_t kTeamAnswerSize = 12;
constexpr uint16_t kTeamAccept = 40;
constexpr uint16_t kTeamDecline = 41;
// Two bytes of reply id, kVowText bytes of text and one last byte that stays 0, so even a vow of
// 256 bytes is terminated.
constexpr uint32_t kVowSize = 259;
constexpr uint32_t kVowText = 256;
constexpr uint32_t kVipReplySize = 72;

// Box styles and countdown.
constexpr uint32_t kStyleInfo = 0;
constexpr uint32_t kStyleTwoAnswers = 4;
constexpr uint32_t kStyleMarriage = 5;
constexpr uint32_t kCountdown = 10;

// A duel is answered only while the requester stands this near.
constexpr int32_t kDuelCells = 10;
// NPCs of these kinds keep their contact when a trade starts.
constexpr int32_t kTradeKeepsContactFirst = 101;
// Both ends belong to the range: kinds 101 and 107 keep the contact, 100 and 108 lose it.
constexpr int32_t kTradeKeepsContactLast = 107;
// The vow's fixed hint: opaque magenta for two minutes.
constexpr uint32_t kVowColour = 0xFFFF00FF;
constexpr float kVowSeconds = 120.0f;
// The input box refuses a text as long as its maximum: one more than the
// longest vow lets a vow of 256 bytes through.
constexpr int32_t kVowInputMaximum = kVowText + 1;

std::string text(const char* key, std::initializer_list<game::FormatArg> args = {}) {
    return itemtexts::formatKey(kCaller, kBoxText, key, args);
}

// Returns true when the handler has to stop. It must run before the first read from the message,
// since the handlers read at fixed offsets. Longer records pass; handlers that need an exact
// length compare it themselves.
bool refuseShort(const char* operation, uint32_t length, uint32_t size) {
    if (length >= size) return false;
    kernel::logError("[CGame::%s] a record of %u bytes is refused.\r\n", operation, length);
    return true;
}

void send(const uint8_t* record, uint32_t length) { CClientNetIO_M::GetInstance().Send(record, length); }

// The world's answer for a box key; the key is the box's user value.
void answerBox(intptr_t key, bool accept) {
    CGame* world = theView().peekGame();
    if (world == nullptr) return;
    // A key with no entry is ignored, so a second answer from the same box, or one from a box of
    // an earlier world, sends nothing.
    auto it = world->m_mapPendingAnswers.find(key);
    if (it == world->m_mapPendingAnswers.end()) return;
    // The answer is moved out and its entry erased before answerRequest runs. The iterator is dead
    // after the erase, so only the local copy may be used from there on, and each key is answered
    // at most once.
    const CGame::PendingAnswer pending = std::move(it->second);
    world->m_mapPendingAnswers.erase(it);
    world->answerRequest(pending, accept);
}
void acceptBox(intptr_t key) { answerBox(key, true); }
void declineBox(intptr_t key) { answerBox(key, false); }

// Keys never repeat in a process, so a box of an earlier world finds
// nothing in a later one.
intptr_t nextKey() {
    // Counting starts at 1, so 0 is never handed out as a key. The counter belongs to the process
    // and not to a CGame, which is what keeps keys unique from one world to the next.
    static intptr_t key = 0;
    return ++key;
}

// Joins a box to its pending answer. The caller says what to reply and to whom; the box itself
// knows only the key, and acceptBox or declineBox leads from there through answerBox to
// answerRequest.
engine::CMsgBox* openRequestBox(CGame& world, const std::string& boxText, uint32_t style, bool flag,
                                uint32_t countdown, CGame::PendingAnswer pending) {
    const intptr_t key = nextKey();
    // Stored before the box opens, so that the entry exists whenever a callback comes. Both
    // callbacks get the same key and differ only in the answer they pass on.
    world.m_mapPendingAnswers[key] = std::move(pending);
    return engine::CMsgBox::MsgBox(boxText.c_str(), nullptr, style, &acceptBox, key, &declineBox, key, flag,
                                   countdown);
}

const char* playerName(const CClientCharBase* player) { return player->getName().c_str(); }

// Null and characters that are no NPC give 0, which lies outside the kinds 101 to 107. The type
// test has to come before the cast, because a static_cast checks nothing.
int32_t npcKindOf(const CClientCharBase* character) {
    return character != nullptr && character->GetCharType() == CHARTYPE_NPC
               ? static_cast<const CClientCharNPC*>(character)->getNPCType()
               : 0;
}

// A zero-terminated copy of a text field into a field of the same size:
// the last byte is always 0.
void copyField(uint8_t* to, const uint8_t* from, size_t field) {
    // The search stops at field - 1, so a source without a terminator loses its last byte instead
    // of running on. With a field of 21, a 5-byte name is copied and followed by 16 zeros, and a
    // full 21-byte one keeps 20 bytes.
    const size_t n = strnlen(reinterpret_cast<const char*>(from), field - 1);
    std::memcpy(to, from, n);
    std::memset(to + n, 0, field - n);
}

}  // namespace

// --- answers --------------------------------------------------------------------

void CGame::answerRequest(const PendingAnswer& pending, bool accept) {
    // Sized for the longest reply built here, the party one of 12 bytes; the other kinds send only
    // the first 11. The VIP reply does not use this buffer, as it was prepared when the box
    // opened.
    uint8_t record[kTeamAnswerSize] = {};
    netio::putLE16(record, pending.reply);
    switch (pending.reply) {
        case kReplyGive:
        case kReplyGivePet:
        case kReplyMarriage:
        case kReplyTrade:
            // Only an accepted trade touches the contact, and it does so before the reply goes
            // out. An NPC that FindNPC no longer knows counts as kind 0, so its contact is closed
            // as well.
            if (pending.reply == kReplyTrade && accept) {
                // A trade closes the user's NPC contact, except with the
                // kinds that trade themselves.
                if (m_pUser != nullptr && m_pUser->getContactNPC() != rvMPID()) {
                    const int32_t kind = npcKindOf(FindNPC(m_pUser->getContactNPC()));
                    if (kind < kTradeKeepsContactFirst || kind > kTradeKeepsContactLast) m_pUser->closeNPCContact();
                }
            }
            // A refusal also takes down the quest dialog on this side, as
            // onA2CMarriageOtherDisagree does when the other player refuses.
            if (pending.reply == kReplyMarriage && !accept) {
                CDlgQuest::hideIfShown();
            }
            if (pending.reply == kReplyMarriage) {
                // Its layout puts the answer last.
                netio::putLE32(record + 2, pending.requester.Key);
                netio::putLE32(record + 6, pending.requester.Index);
                record[10] = accept ? 1 : 0;
            } else {
                // Gift, pet and trade replies put the answer at byte 2 and the requester at bytes
                // 3 to 10. Marriage and duel replies put the requester at bytes 2 to 9 and the
                // answer at byte 10. The total is 11 either way, so a mix-up would not show in the
                // length.
                record[2] = accept ? 1 : 0;
                netio::putLE32(record + 3, pending.requester.Key);
                netio::putLE32(record + 7, pending.requester.Index);
            }
            send(record, kAnswerSize);
            return;
        case kReplyDuel: {
            const CClientCharBase* requester = FindPlayer(pending.requester);
            // Distance is measured when the box is answered, not when it opens, because both
            // players can move in between. The test covers a refusal as well as an acceptance; if
            // it fails, the user sees the hint and no reply is sent.
            if (requester == nullptr || m_pUser == nullptr || !m_pUser->isGridNear(requester, kDuelCells)) {
                game::ShowHint("OUT_OF_RANGE");
                return;
            }
            netio::putLE32(record + 2, pending.requester.Key);
            netio::putLE32(record + 6, pending.requester.Index);
            record[10] = accept ? 1 : 0;
            send(record, kAnswerSize);
            return;
        }
        case kReplyTeam:
            netio::putLE32(record + 2, pending.requester.Key);
            netio::putLE32(record + 6, pending.requester.Index);
            netio::putLE16(record + 10, accept ? kTeamAccept : kTeamDecline);
            send(record, kTeamAnswerSize);
            return;
        case kReplyVipSummon: {
            std::vector<uint8_t> reply = pending.record;
            // The other kinds are stored with an empty record, so the size is tested before byte 2
            // is written.
            if (reply.size() != kVipReplySize) return;
            // The coding is the reverse of the other replies: here 0 accepts and 1 declines.
            // Accepting during a battle shows a hint and is sent as a refusal, so the requester
            // still gets an answer.
            uint8_t answer = accept ? 0 : 1;
            if (accept && CBattle::current() != nullptr) {
                game::ShowHint("SITUATION_NO_BATTLE");
                answer = 1;
            }
            reply[2] = answer;
            send(reply.data(), kVipReplySize);
            return;
        }
        default:
            return;
    }
}

// --- gifts and pets ---------------------------------------------------------------

int32_t CGame::OnA2CPlayerGive(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The reads below end at byte 22: giver at 2, item at 10, count at 14, gold at 18.
    if (refuseShort("OnA2CPlayerGive", length, kGiveSize)) return -1;
    const rvMPID giverId = readMpid(message + 2);
    const CClientCharBase* giver = FindPlayer(giverId);
    if (giver == nullptr) {
        kernel::logError("[CGame::OnA2CPlayerGive]Can't find giver id=%d. \n", static_cast<int32_t>(giverId.Key));
        return -1;
    }
    const int32_t itemId = readInt(message + 10);
    const int32_t count = readInt(message + 14);
    const int32_t gold = readInt(message + 18);
    std::string itemName;
    // The name stays empty if the item table is absent or does not know the id; the box still
    // opens, with an empty name. Nothing is looked up for a gift of gold alone.
    if (count != 0 && g_ItemDB != nullptr)
        if (const ItemInfoClient* info = g_ItemDB->getItemInfo(static_cast<uint32_t>(itemId))) itemName = info->sName;
    // Count and gold choose the wording: 3 items with 500 gold name both, 0 items with 500 gold
    // name the gold, 3 items with 0 gold name the items. Two zeros or a negative gold amount match
    // no case, and the record is refused without a box.
    std::string boxText;
    if (count > 0 && gold > 0)
        boxText = text("GIVE_ITEM_GOLD", {playerName(giver), count, itemName, gold});
    else if (count == 0 && gold > 0)
        boxText = text("GIVE_GOLD", {playerName(giver), gold});
    else if (count != 0 && gold == 0)
        boxText = text("GIVE_ITEM", {playerName(giver), count, itemName});
    else
        return -1;
    openRequestBox(*this, boxText, kStyleTwoAnswers, false, kCountdown, {kReplyGive, giverId, {}});
    return 0;
}

int32_t CGame::OnA2CItemGivePet(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CItemGivePet", length, kIdRecordSize)) return -1;
    // The giver is not looked up here, unlike in OnA2CPlayerGive: the text takes no name, so the
    // box opens even if that player is not known to this world. The id is only kept for the reply.
    openRequestBox(*this, g_StringRes.GetString("GIVE_PET"), kStyleTwoAnswers, false, kCountdown,
                   {kReplyGivePet, readMpid(message + 2), {}});
    return 0;
}

// Opens the give dialog on the target, with the selected inventory item already in place if it may
// be given. An item that fails a test does not stop the dialog; it merely opens with kNoGiveSlot.
void CGame::openGiveDialog(CClientCharBase* target) {
    if (target == nullptr || target == m_pUser) return;
    uint8_t slot = kNoGiveSlot;
    const int32_t selectedSlot = CDlgItem::GetInstance()->getSelectedSlot();
    // A negative selection means no slot and must not be narrowed to a byte, where -1 would turn
    // into 255. The item pointer then stays null, and the later tests stop there.
    const uint8_t selected = selectedSlot >= 0 ? uint8_t(selectedSlot) : CDlgItem::kNoSlot;
    const CDlgItem* inventory = CDlgItem::GetInstance();
    const tarrow::Item* item = selectedSlot >= 0 ? inventory->getItem(selected) : nullptr;
    const bool locked = item != nullptr && inventory->isSlotLocked(selected);
    const ItemInfoClient* info = item != nullptr && g_ItemDB != nullptr ? g_ItemDB->getItemInfo(item->_nID) : nullptr;
    // The item must be unlocked, known to the item table and tradable by its own data, and the
    // user must be allowed to trade that slot. The null tests stand first because the later ones
    // dereference what they check.
    if (item != nullptr && !locked && info != nullptr && info->isTrade() && m_pUser != nullptr &&
        m_pUser->canItemTrade(selected))
        slot = selected;
    // The give mouse mode picked a target: an NPC, else a player.
    CDlgGive::GetInstance()->openGiveItem(target->MPID(), slot, FindNPC(target->MPID()) != nullptr);
}

// --- trade --------------------------------------------------------------------------

int32_t CGame::OnA2CTradePlayerRequest(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CTradePlayerRequest", length, kIdRecordSize)) return -1;
    const rvMPID requesterId = readMpid(message + 2);
    const CClientCharBase* requester = requesterId != rvMPID() ? FindPlayer(requesterId) : nullptr;
    // An empty id or a player unknown to this world drops the request quietly with 0; -1 is kept
    // for a record that is too short.
    if (requester == nullptr) return 0;
    engine::CMsgBox* box = openRequestBox(*this, text("TRADEPLAYER_REQUEST", {playerName(requester)}),
                                          kStyleTwoAnswers, false, kCountdown, {kReplyTrade, requesterId, {}});
    // The trade dialog is given the box as well, which no other request here does with its own
    // dialog.
    CDlgTradePlayer::GetInstance()->setRequestBox(box);
    return 0;
}

int32_t CGame::OnA2CTradePlayerStart(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CTradePlayerStart", length, kIdRecordSize)) return -1;
    const rvMPID partnerId = readMpid(message + 2);
    const CClientCharBase* partner = partnerId != rvMPID() ? FindPlayer(partnerId) : nullptr;
    // Checked before anything changes, so a missing partner or user leaves both the dialog and the
    // trading flag as they were.
    if (partner == nullptr || m_pUser == nullptr) return 0;
    CDlgTradePlayer* trade = CDlgTradePlayer::GetInstance();
    // The names and the partner id go in before the dialog is shown, so it does not appear with
    // the data of an earlier trade.
    trade->start(playerName(m_pUser), playerName(partner), partnerId);
    trade->Show(true, false);
    m_pUser->setTrading(true);
    return 0;
}

// --- duel ---------------------------------------------------------------------------

int32_t CGame::OnA2CRequestDuel(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CRequestDuel", length, kDuelSize)) return -1;
    const rvMPID requesterId = readMpid(message + 2);
    const CClientCharBase* requester = FindPlayer(requesterId);
    if (requester == nullptr) return -1;
    // The kind only selects the wording, 4 or 8. It is not stored with the pending answer, so the
    // reply carries the requester and the answer but no kind.
    const int32_t kind = readInt(message + 10);
    std::string boxText;
    const std::string job = StringRes::getJobString(requester->getJob());
    if (kind == 4)
        boxText = text("STRING_REQUEST_DUEL", {requester->Level(), job, playerName(requester)});
    else if (kind == 8)
        boxText = text("STRING_REQUEST_DUEL_VERBAL", {requester->Level(), job, playerName(requester)});
    openRequestBox(*this, boxText, kStyleTwoAnswers, true, kCountdown, {kReplyDuel, requesterId, {}});
    return 0;
}

int32_t CGame::OnA2CDuelResult(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CDuelResult", length, kDuelResultSize)) return -1;
    // The two names lie back to back at bytes 2 and 23, each 21 bytes wide, and end at byte 44,
    // the size tested above.
    const std::string first = game::records::readText(message + 2, kNameField);
    const std::string second = game::records::readText(message + 2 + kNameField, kNameField);
    game::ShowHintM("STRING_DUEL_RESULT", first, first, second, second);
    return 0;
}

// --- party invitation ---------------------------------------------------------------

int32_t CGame::OnA2CPlayerTeamRequest(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The length must match exactly, whereas refuseShort would let a longer record through.
    if (length != kIdRecordSize) {
        kernel::logError("[CGame::OnA2CPlayerTeamRequest] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const rvMPID requesterId = readMpid(message + 2);
    const CClientCharBase* requester = FindPlayer(requesterId);
    if (requester == nullptr) return 0;
    const char* name = playerName(requester);
    int32_t databaseId = 0;
    // DBID is read through a static_cast to CClientCharPlayer, so the type has to be tested first.
    // Any other character is shown with the number formatted from 0.
    if (requester->GetCharType() == CHARTYPE_PLAYER || requester->GetCharType() == CHARTYPE_USER)
        databaseId = static_cast<const CClientCharPlayer*>(requester)->DBID();
    std::string boxText = text("TEAM_REQUEST2JOIN_SYS", {name});
    // The second line holds the level label, the level and the student number; level 35 adds "(35)
    // " between label and number.
    boxText += "\n";
    boxText += g_StringRes.GetString("STRING_PRO_LVL");
    boxText += "(" + std::to_string(requester->Level()) + ") ";
    boxText += formatStudentNumber(static_cast<uint32_t>(databaseId));
    // Party boxes pass 0 as the countdown where the other requests pass kCountdown. OnTeamButton
    // does the same for queued requests.
    openRequestBox(*this, boxText, kStyleTwoAnswers, false, 0, {kReplyTeam, requesterId, {}});
    game::ShowHintM("TEAM_REQUEST2JOIN", name, name);
    game::ShowHintM("TEAM_REQUEST2JOIN_SYS", name);
    return 0;
}

// --- marriage and wedding -----------------------------------------------------------

namespace {

// The partner of a marriage record, or null after the log line and the hint.
const CClientCharBase* marriagePartner(const CGame& world, const char* operation, const uint8_t* message) {
    // Reads the id at bytes 2 to 9, so the caller must have checked the length against
    // kIdRecordSize first.
    const rvMPID id = readMpid(message + 2);
    const CClientCharBase* partner = world.FindPlayer(id);
    if (partner == nullptr) {
        kernel::logError("[CGame::%s] :Player(MPID: %d) not find!", operation, static_cast<int32_t>(id.Key));
        game::ShowHint("MARRIAGE_PLAYER_NOT_FIND");
    }
    return partner;
}

}  // namespace

int32_t CGame::onA2CMarriageConfirm(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("onA2CMarriageConfirm", length, kIdRecordSize)) return -1;
    const CClientCharBase* proposer = marriagePartner(*this, "onA2CMarriageConfirm", message);
    if (proposer == nullptr) return 0;
    // The reply kind stored here makes answerRequest use the marriage layout, with the answer
    // last.
    openRequestBox(*this, text("MARRIAGE_CONFIRM", {playerName(proposer)}), kStyleMarriage, true, kCountdown,
                   {kReplyMarriage, proposer->MPID(), {}});
    return 0;
}

int32_t CGame::onA2CMarriageOtherDisagree(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("onA2CMarriageOtherDisagree", length, kIdRecordSize)) return -1;
    const CClientCharBase* partner = marriagePartner(*this, "onA2CMarriageOtherDisagree", message);
    if (partner == nullptr) return 0;
    CDlgQuest::hideIfShown();
    const char* name = playerName(partner);
    game::ShowHintM("MARRIAGE_OTHER_DISAGREE", name, name);
    game::ShowHintM("MARRIAGE_OTHER_DISAGREE_SYS", name, name);
    return 0;
}

int32_t CGame::onA2CMarriageOtherAgree(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("onA2CMarriageOtherAgree", length, kIdRecordSize)) return -1;
    // Called for its log line and hint when the partner is not found. The result is ignored, since
    // agreement changes nothing else here.
    marriagePartner(*this, "onA2CMarriageOtherAgree", message);
    return 0;
}

namespace {

std::string weddingDate(int32_t seconds) {
    // The record's time is a 32-bit count of seconds; widened before the
    // calendar conversion.
    const platform::CalendarTime local = platform::localTime(static_cast<int64_t>(seconds));
    // "%d年%d月%d日%d点" in code page 936.
    static const char kFormat[] = "%d\xC4\xEA%d\xD4\xC2%d\xC8\xD5%d\xB5\xE3";
    // Four numbers of at most 11 characters, 8 bytes of text and the terminator come to 53, so 64
    // is enough. Minutes are left out of the text.
    char date[64];
    std::snprintf(date, sizeof date, kFormat, local.year, local.month, local.day, local.hour);
    return date;
}

}  // namespace

int32_t CGame::OnA2CWeddingRequest(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CWeddingRequest", length, kWeddingSize)) return -1;
    const std::string date = weddingDate(readInt(message + 2));
    const std::string first = game::records::readText(message + 6, kNameField);
    const std::string second = game::records::readText(message + 6 + kNameField, kNameField);
    // A notice, not a question: both callbacks are null and no pending answer is stored, so
    // closing the box sends nothing.
    engine::CMsgBox::MsgBox(text("WEDDING_REQUEST", {date, first, second}).c_str(), "", kStyleInfo, nullptr, 0,
                            nullptr, 0, true, kCountdown);
    return 0;
}

int32_t CGame::OnA2CWeddingGift(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CWeddingGift", length, kGiftSize)) return -1;
    static const char* const kSizes[] = {"WEDDING_GIFT_NULL", "WEDDING_GIFT_SMALL", "WEDDING_GIFT_MIDDLING",
                                         "WEDDING_GIFT_BIG"};
    const uint8_t size = message[2];
    // The length test above keeps this subtraction from wrapping below zero. A record of exactly 3
    // bytes leaves no bytes for the name.
    const std::string giver = game::records::readText(message + kGiftSize, length - kGiftSize);
    // Without a table no slot names the user's couple: nothing to mark.
    if (CDlgWeddingTimeTable::IsCreated()) CDlgWeddingTimeTable::GetInstance()->onGift(giver.c_str(), size);
    // Sizes 0 to 3 pick a text; 4 and above give an empty one instead of reading past the table.
    // The time table above receives the size as it came.
    const char* sizeText = size < std::size(kSizes) ? g_StringRes.GetString(kSizes[size]) : "";
    game::ShowHintM("WEDDING_GIFT_NOTIFY", giver, std::string(sizeText));
    return 0;
}

// The record is only a signal to ask for the vow. Its content is not read, so its length needs no
// test.
int32_t CGame::OnA2CWeddingEnounce(netio::NetInfo*, const uint8_t*, uint32_t) {
    CInputBox* box = CInputBox::GetInstance();
    // The input box is shared, so its OK handler is set on each use, and before the box is shown.
    // The typed text comes back through onWeddingEnounceInput.
    box->m_funcOnOk.make(this, &CGame::onWeddingEnounceInput);
    box->ShowInput(g_StringRes.GetString("WEDDING_ENOUNCE"), "", 0, kVowInputMaximum, nullptr, nullptr);
    box->BringToTop();
    return 0;
}

void CGame::onWeddingEnounceInput() {
    engine::GUI_edit* edit = CInputBox::IsCreated() ? CInputBox::GetInstance()->getEdit() : nullptr;
    if (edit == nullptr) return;
    edit->prepareCaption();
    const std::string vow = edit->getCaption();
    // An empty or overlong vow is dropped without a reply. The upper bound also protects the
    // record below: 2 + 256 bytes fill it up to the last one, which stays 0.
    if (vow.empty() || vow.size() > kVowText) return;
    uint8_t record[kVowSize] = {};
    netio::putLE16(record, kReplyVow);
    std::memcpy(record + 2, vow.data(), vow.size());
    // The full 259 bytes go out however short the vow is; the unused rest is zeros.
    send(record, kVowSize);
}

int32_t CGame::OnA2CChangeWeddingEnounce(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (refuseShort("OnA2CChangeWeddingEnounce", length, kEnounceHead)) return -1;
    const uint16_t textLength = netio::getLE16(message + 3);
    // The stated length must fit both the longest vow and the bytes that arrived. In a record of
    // 20 bytes, a length of 15 passes, while 16 would end at byte 21 and is refused.
    if (textLength > kVowText || kEnounceHead + textLength > length) {
        kernel::logError("[CGame::OnA2CChangeWeddingEnounce] a vow of %u bytes in a record of %u is refused.\r\n",
                         static_cast<uint32_t>(textLength), length);
        return -1;
    }
    // Built from pointer and length, because the text in the record need not end with a zero.
    const std::string vow(reinterpret_cast<const char*>(message + kEnounceHead), textLength);
    // Speaker 1 is the bridegroom; every other value is shown as the bride.
    const char* key = message[2] == 1 ? "WEDDING_BRIDEGROOM_ENOUNCE" : "WEDDING_BRIDE_ENOUNCE";
    const std::string hint = text(key, {vow.c_str()});
    CGameHint::getInstance().AddFixHint(hint.c_str(), kVowColour, kVowSeconds);
    return 0;
}

// --- VIP summon -------------------------------------------------------------------------

int32_t CGame::OnC2AVipSummonRequest(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The length must be exactly 92: the last copy below reads bytes 88 to 91.
    if (length != kVipSummonSize) {
        kernel::logError("[CGame::OnC2AVipSummonRequest] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    // This box's own reply: the summon's values and texts echoed.
    std::vector<uint8_t> reply(kVipReplySize, 0);
    // Byte 2 stays 0 here, and answerRequest fills it in when the box is answered. Everything else
    // in the reply is fixed now, so the pending answer needs nothing more from the message.
    netio::putLE16(reply.data(), kReplyVipSummon);
    std::memcpy(reply.data() + 3, message + 2, 4);
    // The offsets differ between the two records, since the summoner's name at bytes 6 to 26 is
    // not echoed: request bytes 27 to 47 become reply bytes 7 to 27. Text fields go through
    // copyField to stay terminated; the others are copied raw.
    copyField(reply.data() + 7, message + 27, kNameField);
    std::memcpy(reply.data() + 28, message + 48, 24);
    copyField(reply.data() + 52, message + 72, 16);
    std::memcpy(reply.data() + 68, message + 88, 4);
    const std::string summoner = game::records::readText(message + 6, kNameField);
    // The requester is left empty, because the reply is sent from the prepared record and not
    // built from an id.
    openRequestBox(*this, text("SUMMON_REQUEST", {summoner}), kStyleTwoAnswers, true, kCountdown,
                   {kReplyVipSummon, rvMPID(), std::move(reply)});
    return 0;
}

// --- the toolbar's team button ------------------------------------------------------

void CGame::OnTeamButton() {
    if (m_pUser == nullptr) return;
    // With a team, the button serves waiting join requests first, one per press and oldest first.
    // Only when none wait does it toggle the team dialog.
    if (m_pUser->GetTeam() != nullptr) {
        if (m_listTeamJoinRequests.empty()) {
            CDlgTeam* dialog = CDlgTeam::GetInstance();
            dialog->Show(!dialog->IsShow(), true);
            return;
        }
        // The binding copies the entry, and it has to: pop_front destroys the original, while name
        // and requester are still used below.
        const auto [requester, name] = m_listTeamJoinRequests.front();
        m_listTeamJoinRequests.pop_front();
        // Uses the stored name and does not look the player up, so the box opens even if the
        // requester is no longer near. It lacks the level line of OnA2CPlayerTeamRequest, but the
        // reply is the same.
        openRequestBox(*this, text("TEAM_REQUEST2JOIN_SYS", {name}), kStyleTwoAnswers, false, 0,
                       {kReplyTeam, requester, {}});
        // Set after the pop, so the button goes on flashing only while more requests wait.
        CDlgMainToolbar::GetInstance()->SetTeamFlash(!m_listTeamJoinRequests.empty());
        return;
    }
    // Reached only without a team: a stall keeper gets a hint, anyone else gets the mouse mode for
    // joining a team.
    if (m_pUser->isStallKeeper()) {
        game::ShowHint("TEAM_CANNOT_IN_STALL");
        return;
    }
    SetMouseOperation(kMouseOpJoinTeam, true);
}
