// The user's chat lines: the channel prefix, the checks in their order and
// the chat request. A line that starts with "/" and is no prefix is a GM
// command or an emote, never chat.
#include "game/world/ChatSend.h"

#include <cstring>

#include "game/app/Hints.h"
#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharUser.h"
#include "game/data/PlayerData.h"
#include "game/data/StringRes.h"
#include "game/hud/SmallHud.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "kernel/runtime/Log.h"
#include "kernel/runtime/Time.h"
#include "platform/Clock.h"

namespace game::chat_send {

namespace {

uint32_t kernelMs() { return static_cast<uint32_t>(l3Kernel_GetTimeMs()); }
uint32_t systemTicks() { return platform::tickCount(); }

// Never null, since the setters put the real clock back for a null argument; SendChat calls them
// unchecked.
Clock32 g_floodClock = &kernelMs;
Clock32 g_tickClock = &systemTicks;

// Low byte first, written singly because the request's fields are not aligned.
void put16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    out[at] = uint8_t(value);
    out[at + 1] = uint8_t(value >> 8);
}
void put32(std::vector<uint8_t>& out, size_t at, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

}  // namespace

void setFloodClock(Clock32 clock) { g_floodClock = clock != nullptr ? clock : &kernelMs; }
void setTickClock(Clock32 clock) { g_tickClock = clock != nullptr ? clock : &systemTicks; }

// Hands out the variable itself, so SendChat both reads and stores the flood time through it.
uint32_t& lastAcceptedLine() {
    static uint32_t last = 0;
    return last;
}

bool& portrait3D() {
    static bool on = false;
    return on;
}

// Both results that are no channel are negative, so a caller can test for a channel with >= 0,
// which takes in kNormal's 0.
int32_t ChatTypeFromLetter(char letter) {
    switch (letter) {
    case 'S': case 's': return kNormal;
    case 'M': case 'm': return kPlayer;
    case 'T': case 't': return kTeam;
    case 'G': case 'g': return kGuild;
    case 'W': case 'w': return kPublic;
    case 'Q': case 'q': return kGameManager;
    case 'A': case 'a': return kCurMap;
    case 'R': case 'r': return -2;
    default: return -1;
    }
}

// Moves text past the prefix when the rest is to be sent: "/w hello" sets channel 5 and leaves
// "hello". "/w" alone only switches the chat bar. "/who" and "/w " with nothing after the space
// are kPrefixSlash, left to the GM commands and emotes.
int32_t ParseChatPrefix(int32_t& channel, const char*& text, std::string& target) {
    if (text == nullptr || text[0] != '/') return kPrefixSend;
    const size_t length = std::strlen(text);
    // A lone "/" goes out as ordinary chat.
    if (length < 2) return kPrefixSend;
    const int32_t chosen = ChatTypeFromLetter(text[1]);
    if (length == 2) {
        if (chosen >= 0) {
            CDlgChat::GetInstance()->setChatType(chosen);
        } else if (chosen == -2) {
            // The reply target's lookup adds the "nobody to reply to" line
            // itself when there is none.
            const char* name = CDlgChatLog::GetInstance()->getReplyTarget();
            if (name != nullptr) {
                CDlgChat::GetInstance()->setTarget(name);
                CDlgChat::GetInstance()->setChatType(kPlayer);
            }
        } else {
            game::ShowHint("CHAT_IN_SPECIAL_CHANNEL");
        }
        return kPrefixHandled;
    }
    // Four bytes are the letter prefix, its space and at least one byte of text, so a prefix never
    // yields an empty line.
    if (length >= 4 && text[2] == ' ') {
        if (chosen >= 0) {
            channel = chosen;
            text += 3;
            return kPrefixSend;
        }
        if (chosen == -2) {
            const char* name = CDlgChatLog::GetInstance()->getReplyTarget();
            if (name == nullptr) return kPrefixHandled;
            // Kept in the caller's string, because SendChat goes on using the name after this
            // function returns.
            target = name;
            channel = kPlayer;
            text += 3;
            return kPrefixSend;
        }
        game::ShowHint("CHAT_IN_SPECIAL_CHANNEL");
        return kPrefixHandled;
    }
    return kPrefixSlash;
}

// The 0 means the line was taken as an emote, not that an emote of that name was found.
int32_t TryChatEmote(const char* text) {
    if (text == nullptr || text[0] != '/') return 2;
    // The emote dialog shows its own hint when no emote has that name.
    CDlgFace::GetInstance()->doActionByName(text + 1);
    return 0;
}

std::vector<uint8_t> chatRecord(int32_t channel, std::string_view text, std::string_view target) {
    // Counts the terminator when it fits: 5 bytes of text give 6 and a record of 39 bytes, 254
    // give 255. From 255 bytes on, the text is cut to 255 and has no terminator. The vector's zero
    // fill supplies the terminator in the shorter case.
    const size_t n = text.size() >= kChatTextMax ? kChatTextMax : text.size() + 1;
    std::vector<uint8_t> out(kChatHead + n, 0);
    put16(out, 0, kMsgChat);
    out[2] = uint8_t(channel);
    // The name starts after the id, the channel and 8 zero bytes. At most 20 bytes reach offset
    // 30, so byte 31 stays 0 as the terminator ahead of the length at 32.
    if (channel == kPlayer && !target.empty())
        std::memcpy(out.data() + 11, target.data(), std::min(target.size(), kNameMax));
    out[32] = uint8_t(n);
    if (!text.empty()) std::memcpy(out.data() + kChatHead, text.data(), std::min(text.size(), n));
    return out;
}

std::vector<uint8_t> broadcastRecord(std::string_view text) {
    // Unlike chatRecord, the length counts no terminator: 5 bytes of text give 5 and a record of
    // 38 bytes.
    const size_t n = std::min(text.size(), kChatTextMax);
    std::vector<uint8_t> out(kChatHead + n, 0);
    put16(out, 0, kMsgChat);
    out[2] = uint8_t(kBroadcast);
    out[32] = uint8_t(n);
    if (n > 0) std::memcpy(out.data() + kChatHead, text.data(), n);
    return out;
}

// The code sits at byte 2, the three words at 3, 7 and 11, the role's length at 15 and the role
// itself, without a terminator, from 19.
std::vector<uint8_t> gmRecord(uint8_t code, int32_t a, int32_t b, int32_t c, std::string_view role) {
    std::vector<uint8_t> out(kGMRecord + role.size(), 0);
    put16(out, 0, kMsgGMCommand);
    out[2] = code;
    put32(out, 3, a);
    put32(out, 7, b);
    put32(out, 11, c);
    put32(out, 15, int32_t(role.size()));
    if (!role.empty()) std::memcpy(out.data() + kGMRecord, role.data(), role.size());
    return out;
}

// Bytes 11 to 18 stay zero and the text's length is not written here: a caller has to pass it as
// one of the two words.
std::vector<uint8_t> gmTextRecord(uint8_t code, int32_t first, int32_t second, std::string_view text) {
    std::vector<uint8_t> out(kGMRecord + text.size(), 0);
    put16(out, 0, kMsgGMCommand);
    out[2] = code;
    put32(out, 3, first);
    put32(out, 7, second);
    if (!text.empty()) std::memcpy(out.data() + kGMRecord, text.data(), text.size());
    return out;
}

}  // namespace game::chat_send

using namespace game::chat_send;

// True means the line was sent or used up as a prefix, command or emote; false means a check
// refused it or the public channel's hint box was shown instead. The line enters the history
// before any check, so a refused one can be recalled.
bool CGame::SendChat(int32_t channel, const char* text, const char* target, bool confirmed) {
    if (text == nullptr) return false;
    CDlgChat::GetInstance()->addHistory(text);
    std::string replyTarget;
    // Done ahead of the ban and flood checks, so those apply to real chat only; switching the
    // channel, commands and emotes pass without them.
    const int32_t parsed = ParseChatPrefix(channel, text, replyTarget);
    if (parsed == kPrefixHandled) return true;
    if (parsed == kPrefixSlash) {
        // 0 also covers a command that was recognised but denied, so only an unknown word goes on
        // to the emotes.
        if (OnDlgChatBtnSend(text) == 0) return true;
        TryChatEmote(text);
        return true;
    }
    // Points into replyTarget, which lives until the function ends and so outlasts the building of
    // the record.
    if (!replyTarget.empty()) target = replyTarget.c_str();

    const tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    // The ban's end is compared with wall clock seconds, not with either clock of the flood
    // limits. Without player data the check is passed.
    if (data != nullptr && int64_t(data->noSpeakingEnd) > platform::wallTimeSeconds()) {
        game::ShowHint("CHAT_BAN");
        return false;
    }
    CClientCharUser* user = GetUser();
    if (channel == kPlayer) {
        // The target field holds 20 bytes: a longer name can be no player's.
        if (target == nullptr || *target == '\0' || std::strlen(target) > kNameMax) {
            game::ShowHint("CHATLOG_PRIVATE_FILLTARGET");
            return false;
        }
        if (user != nullptr && user->getName() == target) {
            game::ShowHint("CHAT_WISPER_SELF");
            return false;
        }
    } else if (channel == kTeam) {
        if (user == nullptr || user->GetTeam() == nullptr) {
            game::ShowHint("CHAT_NOTEAM");
            return false;
        }
    } else if (channel == kGuild) {
        if (!CDlgGuild::userHasGuild()) {
            game::ShowHint("CHAT_NOGUILD");
            return false;
        }
    }
    const uint32_t now = g_floodClock();
    // Unsigned subtraction carries the limit over a wrap of the clock: from 0xFFFFFF00 to 0x100 is
    // 512 ms, which passes.
    if (now - lastAcceptedLine() < kFloodMs) {
        game::ShowHint("CHATLOG_OVER_QUICK");
        return false;
    }
    // Stored before the channel intervals and the keyword filter, so a line they refuse also
    // starts a new 400 ms wait.
    lastAcceptedLine() = now;
    if (channel == kPublic) {
        const uint64_t switches = user != nullptr ? user->getSwitches() : 0;
        // The first attempt only shows the hint box. The line gets past here when the caller sets
        // confirmed or the user's switch bit is on; without a user the bit counts as off.
        if (!confirmed && (switches & kSwitchNoPublicHint) == 0) {
            CWorldSpeakHint::GetInstance()->Show(true, true);
            return false;
        }
        const uint32_t ticks = g_tickClock();
        // The public and the current map channel each have their own stamp and interval, so a line
        // on one does not hold up the other.
        if (ticks - m_dwLastPublicChat < m_dwPublicChannelInterval) {
            game::ShowHint("CHATLOG_OVER_QUICK");
            return false;
        }
        m_dwLastPublicChat = ticks;
    } else if (channel == kCurMap) {
        const uint32_t ticks = g_tickClock();
        if (ticks - m_dwLastCurMapChat < m_dwCurMapChannelInterval) {
            game::ShowHint("CHATLOG_OVER_QUICK");
            return false;
        }
        m_dwLastCurMapChat = ticks;
    }
    // Sees the line without its channel prefix, as ParseChatPrefix has already moved text on.
    if (g_StringRes.checkFilter(text, false, false, true, false)) {
        game::ShowHint("CHAT_FIND_KEYWORD");
        return false;
    }
    // A null target is replaced because a string_view cannot be built from a null pointer.
    const std::vector<uint8_t> record = chatRecord(channel, text, target != nullptr ? target : "");
    CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
    return true;
}
