#pragma once
// The user's chat lines on their way to the game server: the channel
// prefix of a line, the checks a line passes (speaking ban, channel,
// flood limits, keyword filter), the chat request, and the GM commands
// with their requests.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace game::chat_send {

// Channel values on the wire.
enum Channel : int32_t {
    kNormal = 0,
    kPlayer = 1,
    kTeam = 3,
    kGuild = 4,
    kPublic = 5,
    kGameManager = 7,
    kBroadcast = 11,
    kCurMap = 12,
};
constexpr uint16_t kMsgChat = 225;
constexpr uint16_t kMsgGMCommand = 411;
constexpr uint16_t kMsgHomeCheckTime = 909;
constexpr uint16_t kMsgHomeFeedTime = 925;
constexpr uint16_t kMsgHomeWeekCheck = 927;
constexpr uint16_t kMsgHomeLimit = 970;
// The chat request's fixed part, and its longest text field.
constexpr size_t kChatHead = 33;
constexpr size_t kChatTextMax = 255;
// A name field's bytes before its terminator (whisper target, role word).
constexpr size_t kNameMax = 20;
// The GM command's head (id, code, a, b, c) and its role-length word.
constexpr size_t kGMHead = 15;
constexpr size_t kGMRecord = 19;
// The longest script text a GM sends or runs.
constexpr size_t kScriptTextMax = 2029;
// Lines closer than this (kernel clock) are refused on every channel.
constexpr uint32_t kFloodMs = 400;
// The user's switch bit that skips the public channel's hint box.
constexpr uint64_t kSwitchNoPublicHint = 0x20000000;

// The letter of a prefix: the channel, -2 for a reply (R), -1 otherwise.
int32_t ChatTypeFromLetter(char letter);

// Result of ParseChatPrefix.
enum PrefixResult : int32_t { kPrefixHandled = 0, kPrefixSend = 2, kPrefixSlash = 3 };
// Reads a leading "/x" or "/x text": switches the chat bar's channel, or
// picks the channel (and for a reply the target) of the rest of the line,
// which text then points at.
int32_t ParseChatPrefix(int32_t& channel, const char*& text, std::string& target);

// A "/" line as an emote of the emote dialog (0), or 2 for other text.
int32_t TryChatEmote(const char* text);

// Request 225: channel, 8 zero bytes, the target (channel 1 only), n = the
// text's length + 1 up to 255 and the text, terminated unless it is 255
// bytes or longer.
std::vector<uint8_t> chatRecord(int32_t channel, std::string_view text, std::string_view target);
// The GM broadcast: request 225 on channel 11, no target, the text (at
// most 255 bytes) unterminated.
std::vector<uint8_t> broadcastRecord(std::string_view text);
// Request 411 in its head and role form: 19 + role bytes.
std::vector<uint8_t> gmRecord(uint8_t code, int32_t a, int32_t b, int32_t c, std::string_view role);
// Request 411 in its text form: first and second word, then the text.
std::vector<uint8_t> gmTextRecord(uint8_t code, int32_t first, int32_t second, std::string_view text);

// The clocks the limits are measured on: the kernel milliseconds for the
// flood limit, the system tick count for the channel intervals. Tests put
// their own here; null restores the real one.
using Clock32 = uint32_t (*)();
void setFloodClock(Clock32 clock);
void setTickClock(Clock32 clock);
// The time of the last accepted line (0 at start; tests reset it).
uint32_t& lastAcceptedLine();

// The portraits' 3D switch, off at start.
bool& portrait3D();

}  // namespace game::chat_send
