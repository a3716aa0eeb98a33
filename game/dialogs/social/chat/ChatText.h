#pragma once
// What the chat dialogs share: the channel codes, the chat bits of the
// player's switch field, the code-page-936 byte limits, and the requests the
// chat sends, built as their exact bytes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/util/MPID.h"

class CClientCharBase;

namespace game::chat {

// What the chat reads of the world: the user's character, a player by name
// or by id, an NPC by id (null when there is none or no world), and a
// character's head point on the screen (x, y and depth).
struct ChatWorld {
    CClientCharBase* user() const;
    CClientCharBase* playerByName(const char* name) const;
    CClientCharBase* player(const vexel::kernel::rvMPID& id) const;
    CClientCharBase* npc(const vexel::kernel::rvMPID& id) const;
    void headPoint(const CClientCharBase& character, int32_t& x, int32_t& y, float& depth) const;
};
const ChatWorld& chatWorld();

// Channel codes (the scripts' table "CHATTYPE").
enum Channel : int32_t {
    kChatNormal = 0,
    kChatPlayer = 1,
    kChatPlayerFeedback = 2,
    kChatTeam = 3,
    kChatGuild = 4,
    kChatPublic = 5,
    kChatUnknown6 = 6,
    kChatGameManager = 7,
    kChatSystem = 8,
    kChatTargetOffline = 9,
    kChatOverQuick = 10,
    kChatGMBroadcast = 11,
    kChatCurMap = 12,
    kChatHelp = 13,
};

// The chat bits of the 64-bit switch field: 8, 9, 13 and 14 show a channel,
// 15 and 16 hide one.
constexpr uint64_t kSwitchTeam = uint64_t(1) << 8;
constexpr uint64_t kSwitchGuild = uint64_t(1) << 9;
constexpr uint64_t kSwitchCurMap = uint64_t(1) << 13;
constexpr uint64_t kSwitchWhisper = uint64_t(1) << 14;
constexpr uint64_t kSwitchNormalHidden = uint64_t(1) << 15;
constexpr uint64_t kSwitchHelpHidden = uint64_t(1) << 16;

// Whether a line of the channel passes the switches.
bool channelShown(int32_t channel, uint64_t switches);

// The longest prefix of text of at most maxBytes bytes that does not end
// between a lead byte and its trail byte.
std::string_view cutCp936(std::string_view text, size_t maxBytes);

// Text from other players or scripts made harmless for the log's markup:
// "[#" (a link) and "[<" (an image) lose their bracket to the full-width
// one, so such text shows as typed and never becomes a link or a picture.
// Face codes ("#" and a code) stay: the log draws them.
std::string defuseMarkup(std::string_view text);

// Request 225 (n + 33 bytes): channel, 8 zero bytes, the whisper target
// (at most 20 bytes, zero-terminated, empty unless channel 1), n = text
// bytes + 1 (the text cut to 254 bytes) and the terminated text.
std::vector<uint8_t> chatRequest(int32_t channel, std::string_view text, std::string_view target);
// Request 747 (23 bytes): a player's name asked for its details.
std::vector<uint8_t> playerInfoRequest(std::string_view name);
// Request 414 (4 bytes): a facial expression and a body action (255 none).
std::vector<uint8_t> faceActionRequest(uint8_t expression, uint8_t action);
// Request 582 (10 bytes): the switch field.
std::vector<uint8_t> switchFlagsRequest(uint64_t switches);

// Sends a request through the game's network client; false when it was
// not sent.
bool sendRequest(const std::vector<uint8_t>& record);

// The player record's switch field; false without a record.
bool playerSwitches(uint64_t& out);
// Stores the switch field into the player record (nothing without one).
void setPlayerSwitches(uint64_t value);
// The user character's copy of the switch field; 0 without a user.
uint64_t userSwitches();

}  // namespace game::chat
