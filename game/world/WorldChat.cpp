// Lines spoken by players, NPCs, pets and combatants: into the chat log,
// and for speech in the world as a bubble over the speaker. Also the
// user's speaking ban, the new-mail sign, the short-message settings and
// the short message itself.
#include <algorithm>
#include <cstring>
#include <string>

#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/battle/Battle.h"
#include "game/characters/ClientCharBase.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/MobLevelRes.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/world/RecordFields.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/ChatBleb.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "kernel/runtime/Log.h"
#include "netio/Wire.h"
#include "platform/Clock.h"

using namespace vexel;
using game::records::readInt;
using game::records::readMpid;
using game::records::readText;
using kernel::rvMPID;

namespace {

// Player chat: id, kind, speaker, name (21), mark value, text length, text.
constexpr uint32_t kChatKind = 2;
// The offsets follow from the field sizes: the speaker id takes 8 bytes (3 + 8 = 11), the name 21
// (11 + 21 = 32) and the mark 4 (32 + 4 = 36); the length byte at 36 puts the text at 37. Resizing
// a field moves all those behind it.
constexpr uint32_t kChatSpeaker = 3;
constexpr uint32_t kChatName = 11;
constexpr uint32_t kChatMark = 32;
constexpr uint32_t kChatLength = 36;
constexpr uint32_t kChatText = 37;
constexpr uint32_t kNameField = 21;
// NPC chat: id, speaker kind, speaker, name source, chat kind, talk group
// and number.
constexpr uint32_t kNpcChatSize = 24;
// Byte 2 holds the speaker kind. The speaker field is 8 bytes wide (3 + 8 = 11), then come 4 for
// the name source, 1 for the chat kind and 4 each for group and number: 11 + 4 = 15, 16, 20, 24.
constexpr uint32_t kNpcSpeaker = 3;
constexpr uint32_t kNpcNameSource = 11;
constexpr uint32_t kNpcChatKind = 15;
constexpr uint32_t kNpcTalkGroup = 16;
constexpr uint32_t kNpcTalkNumber = 20;
constexpr uint8_t kSpeakerNpc = 0;
constexpr uint8_t kSpeakerPet = 1;
constexpr uint8_t kSpeakerCombatant = 3;
constexpr uint32_t kNoSpeakingSize = 6;
constexpr uint32_t kNewMailSize = 8;
constexpr uint32_t kSmsSetupSize = 1266;
// The short message: id, number, length, text; the length counts the
// terminating zero and is at most 140.
constexpr uint16_t kMsgSms = 776;
// 2 bytes of id, 4 of number and 1 of length.
constexpr uint32_t kSmsHead = 7;
constexpr size_t kSmsText = 140;

bool battleRuns() { return CBattle::current() != nullptr; }

// Goes through theBattle(), so the caller asks battleRuns() first; OnA2CPlayerChat does so by the
// order of its || test.
bool inRunningBattle(const CClientCharBase* character) { return theBattle().worldCharFlag(character) == 1; }

// The slot is 0 for a speaker in the world and the battle slot for a combatant.
void bubble(const char* text, CClientCharBase* speaker, int32_t slot) {
    ChatBleb::getInstance().addBleb(text, speaker, slot);
}

void chatLog(int32_t kind, const char* text, const char* name, int32_t mark, int32_t fromNpc) {
    CDlgChatLog::GetInstance()->AddChatLog(kind, text, name, uint32_t(mark), fromNpc != 0);
}

}  // namespace

int32_t CGame::OnA2CPlayerChat(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The length byte sits at offset 36, so the first half of the test has to pass before the
    // second may read it. A text of 10 bytes needs a record of at least 47; surplus bytes behind
    // the text are accepted.
    if (length < kChatText || kChatText + message[kChatLength] > length) {
        kernel::logError("[CGame::OnA2CPlayerChat] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint8_t kind = message[kChatKind];
    // The text (at most 255 bytes) and the name field, terminated, on the stack.
    char text[256];
    std::memcpy(text, message + kChatText, message[kChatLength]);
    // The length is a single byte, so the highest index written is 255, the last one of the
    // buffer.
    text[message[kChatLength]] = '\0';
    char name[kNameField + 1];
    // A name that fills all 21 bytes has no terminator in the record; strnlen stops at the field's
    // end and the extra byte of the buffer takes the zero.
    const size_t nameBytes = strnlen(reinterpret_cast<const char*>(message + kChatName), kNameField);
    std::memcpy(name, message + kChatName, nameBytes);
    name[nameBytes] = '\0';
    // These three kinds are speech in the world and get a bubble; other kinds go to the log alone.
    if (kind == 0 || kind == 5 || kind == 12) {
        CClientCharBase* speaker = FindPlayer(readMpid(message + kChatSpeaker));
        // In a battle only its own combatants speak in bubbles.
        if (speaker != nullptr && (!battleRuns() || inRunningBattle(speaker))) bubble(text, speaker, 0);
    }
    // Logged whether or not the speaker was found, since the name comes from the record and not
    // from the character.
    chatLog(kind, text, name, readInt(message + kChatMark), 0);
    return 0;
}

int32_t CGame::OnA2CNPCChat(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (length < kNpcChatSize) {
        kernel::logError("[CGame::OnA2CNPCChat] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint32_t group = netio::getLE32(message + kNpcTalkGroup);
    const int32_t number = readInt(message + kNpcTalkNumber);
    // The record carries no text, just the two numbers that find the line in the string resources.
    const std::string text(g_StringRes.getTalk(group, number));
    const int32_t nameSource = readInt(message + kNpcNameSource);
    std::string name;
    switch (message[2]) {
        case kSpeakerNpc: {
            // An NPC present in the world gives its own name. During a battle its bubble is held
            // back, but the line is still logged.
            if (CClientCharBase* npc = FindNPC(readMpid(message + kNpcSpeaker))) {
                if (!battleRuns()) bubble(text.c_str(), npc, 0);
                name = npc->getName();
            } else if (const NPCInfo* row = nameSource != 0 ? GetNPCInfo(nameSource) : nullptr;
                       row != nullptr && row->nID == nameSource) {
                // The speaker is not in the world, so there is nothing to put a bubble over; the
                // catalogue row still supplies a name for the log.
                name = readText(reinterpret_cast<const uint8_t*>(row->szName), sizeof row->szName);
            } else {
                // Not in the catalogue (its row is the all-zero one).
                name = g_StringRes.GetString("NAME_NULL");
            }
            break;
        }
        case kSpeakerPet: {
            // The id is the owner's, not the pet's: the pet is reached through the player who
            // shows it.
            const CClientCharBase* owner = FindPlayer(readMpid(message + kNpcSpeaker));
            CClientCharBase* pet = owner != nullptr ? owner->GetPetShow() : nullptr;
            // Without a shown pet the whole line is dropped, the log entry included, yet the
            // record counts as handled.
            if (pet == nullptr) return 0;
            if (!battleRuns()) bubble(text.c_str(), pet, 0);
            name = pet->getName();
            // A pet without a name of its own is logged under its kind's name; the name source is
            // then a key into the mob table.
            if (name.empty()) {
                const tarrow::MobBaseInfo& mob = g_MobDB.getMobInfo(static_cast<uint32_t>(nameSource)).base;
                name = readText(reinterpret_cast<const uint8_t*>(mob.Name), sizeof mob.Name);
            }
            break;
        }
        case kSpeakerCombatant: {
            // For a combatant the first 4 bytes of the speaker field are a battle slot, not an id.
            const int32_t slot = readInt(message + kNpcSpeaker);
            if (CBattle* battle = CBattle::current()) {
                CClientCharBase* combatant = battle->getCharBySlot(slot);
                if (combatant == nullptr) return 0;
                bubble(text.c_str(), combatant, slot);
                name = combatant->getName();
                break;
            }
            // Said just before a battle: spoken when it starts.
            if (m_nPendingAction == kBattleStart) {
                // The group and number are queued rather than the text looked up above.
                theBattle().queueTalk(slot, static_cast<int32_t>(group), number);
            }
            // Outside a battle nothing is logged here, queued or not.
            return 0;
        }
        default:
            return 0;
    }
    chatLog(message[kNpcChatKind], text.c_str(), name.c_str(), 0, 1);
    return 0;
}

int32_t CGame::OnA2CNoSpeaking(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (length < kNoSpeakingSize) {
        kernel::logError("[CGame::OnA2CNoSpeaking] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    if (data == nullptr) return 0;
    // The record gives the ban's length in minutes, stored as an end time on the wall clock: 10
    // minutes end 600 seconds from now. The value is widened to 64 bits before the multiplication,
    // so a large count cannot overflow.
    data->noSpeakingEnd = platform::wallTimeSeconds() + static_cast<int64_t>(readInt(message + 2)) * 60;
    return 0;
}

int32_t CGame::OnA2CMailNewMailSign(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (length < kNewMailSize) {
        kernel::logError("[CGame::OnA2CMailNewMailSign] a record of %u bytes is refused.\r\n", length);
        return -1;
    }
    CDlgChat::GetInstance()->setNewMail(readInt(message + 4));
    return 0;
}

int32_t CGame::onA2CSmsSetup(netio::NetInfo*, const uint8_t* message, uint32_t length) {
    // The size must match exactly, unlike the other records here, which may be longer than their
    // minimum.
    if (length != kSmsSetupSize) {
        kernel::logError("[CGame::onA2CSmsSetup]:length of GMA2C_Player_SMS_Setup is wrong\r\n");
        return -1;
    }
    // The settings start behind the 2-byte id. Without a user they are dropped and the record
    // still counts as handled.
    if (m_pUser != nullptr) m_pUser->storeSmsSettings(message + 2);
    return 0;
}

void CGame::SendSms(int32_t number, const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    // Counts the terminating zero: "hello" gives 6, while a text of 200 characters gives 140,
    // which is 139 characters and the zero.
    const size_t bytes = std::min(std::strlen(text) + 1, kSmsText);
    uint8_t record[kSmsHead + kSmsText] = {};
    netio::putLE16(record, kMsgSms);
    netio::putLE32(record + 2, static_cast<uint32_t>(number));
    record[6] = static_cast<uint8_t>(bytes);
    // The last byte stays 0: a longer text is cut.
    std::memcpy(record + kSmsHead, text, bytes - 1);
    // Sends the used part of the buffer and not its full size: "hello" goes out as 7 + 6 = 13
    // bytes.
    CClientNetIO_M::GetInstance().Send(record, static_cast<uint32_t>(kSmsHead + bytes));
}
