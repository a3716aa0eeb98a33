/*
 * Builds the chat's requests as bytes and reads the world and the switch bits for the dialogs.
 * Each request builder returns a zero-filled record with its id in the first two bytes; names and
 * chat text pass through cutCp936 so that no character is split, and sendRequest hands the
 * finished record to the network client. The switch field is read from two places: playerSwitches
 * and setPlayerSwitches work on the player record, userSwitches on the user's character. The world
 * is looked up anew on each call, so the lookups give null while there is none.
 */
#include "game/dialogs/social/chat/ChatText.h"

#include <algorithm>
#include <cstring>

#include "game/net/ClientNetIO.h"
#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/PlayerData.h"
#include "game/world/Game.h"
#include "game/dialogs/items/DlgEquip.h"
#include "platform/Text.h"

namespace game::chat {

namespace {

constexpr size_t kNameBytes = 20;   // a name field holds 20 bytes and a zero
// With its closing zero the text takes at most 255 bytes, the largest count the one-byte length
// field of the request can hold.
constexpr size_t kChatTextBytes = 254;

// The requests are sized first and filled in place: g++ 12 at -O2 takes
// the growth of a vector that starts empty for a write past its end.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    // Low byte first: 747 goes out as 235, 2.
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}

// A field of `size` zero bytes at `at` holding the text cut to size - 1.
void putName(std::vector<uint8_t>& out, size_t at, std::string_view name, size_t size) {
    // The field's last byte is left untouched and stays zero from the record's creation, which
    // ends the name. An empty name leaves the whole field zero.
    const std::string_view cut = cutCp936(name, size - 1);
    if (!cut.empty()) std::memcpy(out.data() + at, cut.data(), cut.size());
}

}  // namespace

bool channelShown(int32_t channel, uint64_t switches) {
    switch (channel) {
        case kChatNormal: return (switches & kSwitchNormalHidden) == 0;
        case kChatPlayer: return (switches & kSwitchWhisper) != 0;
        case kChatTeam: return (switches & kSwitchTeam) != 0;
        case kChatGuild: return (switches & kSwitchGuild) != 0;
        case kChatCurMap: return (switches & kSwitchCurMap) != 0;
        case kChatHelp: return (switches & kSwitchHelpHidden) == 0;
        // Channels without a switch, such as the public and system ones, pass whatever the bits
        // are.
        default: return true;
    }
}

std::string_view cutCp936(std::string_view text, size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // Walk whole characters: a lead byte takes its trail byte with it.
    size_t end = 0;
    while (end < text.size()) {
        // A lead byte at the very end has no trail byte and counts as one. Two double-byte
        // characters cut to 3 bytes: the first ends at 2, the second would end at 4, so 2 bytes
        // remain.
        const size_t step = (platform::isCp936LeadByte(uint8_t(text[end])) && end + 1 < text.size()) ? 2 : 1;
        if (end + step > maxBytes) break;
        end += step;
    }
    return text.substr(0, end);
}

std::string defuseMarkup(std::string_view text) {
    // Without a '[' anywhere there is nothing to defuse.
    if (text.find('[') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        // A trail byte can have the value of '[' in this code page. Copying the pair whole keeps
        // such a byte from being taken for a bracket, which would break the character.
        if (platform::isCp936LeadByte(c) && i + 1 < text.size()) {
            out.append(text.substr(i, 2));
            ++i;
            continue;
        }
        // Only the bracket is swapped; the '#' or '<' is copied on the next turn. The result grows
        // by one byte for each swap, so the reserved size is only a first estimate.
        if (c == '[' && i + 1 < text.size() && (text[i + 1] == '#' || text[i + 1] == '<')) {
            out.append("\xA3\xDB");  // the full-width bracket
            continue;
        }
        out.push_back(char(c));
    }
    return out;
}

std::vector<uint8_t> chatRequest(int32_t channel, std::string_view text, std::string_view target) {
    // The id, the channel, eight zero bytes, the whisper target's name
    // field, the text's length with its zero, the text and the zero.
    constexpr size_t kNameAt = 11;
    constexpr size_t kTextAt = kNameAt + kNameBytes + 1 + 1;
    // Without a zero in the text, find gives npos and min brings it down to the full length.
    const std::string_view body = cutCp936(text.substr(0, std::min(text.find('\0'), text.size())), kChatTextBytes);
    // For the text "hi" this is 33 + 2 + 1 = 36 bytes, with 3 in the length byte at offset 32.
    std::vector<uint8_t> out(kTextAt + body.size() + 1, 0);
    put16(out, 0, 225);
    out[2] = uint8_t(channel);
    putName(out, kNameAt, channel == kChatPlayer ? target : std::string_view(), kNameBytes + 1);
    out[kTextAt - 1] = uint8_t(body.size() + 1);
    if (!body.empty()) std::memcpy(out.data() + kTextAt, body.data(), body.size());
    return out;
}

std::vector<uint8_t> playerInfoRequest(std::string_view name) {
    std::vector<uint8_t> out(2 + kNameBytes + 1, 0);
    put16(out, 0, 747);
    putName(out, 2, name, kNameBytes + 1);
    return out;
}

std::vector<uint8_t> faceActionRequest(uint8_t expression, uint8_t action) {
    std::vector<uint8_t> out(4, 0);
    put16(out, 0, 414);
    out[2] = expression;
    out[3] = action;
    return out;
}

std::vector<uint8_t> switchFlagsRequest(uint64_t switches) {
    std::vector<uint8_t> out(10, 0);
    put16(out, 0, 582);
    // Low byte first, so the team bit (8) arrives as bit 0 of out[3].
    for (size_t i = 0; i < 8; ++i) out[2 + i] = uint8_t(switches >> (8 * i));
    return out;
}

bool sendRequest(const std::vector<uint8_t>& record) {
    return CClientNetIO_M::GetInstance().Send(record.data(), uint32_t(record.size()));
}

bool playerSwitches(uint64_t& out) {
    tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    if (data == nullptr) return false;
    // The inner casts keep a word with its top bit set from spreading ones into the upper half,
    // should the fields be signed.
    out = uint64_t(uint32_t(data->switchWord1)) | (uint64_t(uint32_t(data->switchWord2)) << 32);
    return true;
}

void setPlayerSwitches(uint64_t value) {
    tarrow::PlayerData* data = CDlgEquip::ownPlayerData();
    if (data == nullptr) return;
    data->switchWord1 = uint32_t(value);
    data->switchWord2 = uint32_t(value >> 32);
}

uint64_t userSwitches() {
    auto* user = dynamic_cast<CClientCharPlayer*>(chatWorld().user());
    // With 0 the normal and help channels count as shown, and whisper, team, guild and current map
    // as hidden.
    return user != nullptr ? user->getSwitches() : 0;
}

CClientCharBase* ChatWorld::user() const {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->GetUser() : nullptr;
}

CClientCharBase* ChatWorld::playerByName(const char* name) const {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->FindPlayerByName(name) : nullptr;
}

CClientCharBase* ChatWorld::player(const vexel::kernel::rvMPID& id) const {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->FindPlayer(id) : nullptr;
}

CClientCharBase* ChatWorld::npc(const vexel::kernel::rvMPID& id) const {
    CGame* world = theView().peekGame();
    return world != nullptr ? world->FindNPC(id) : nullptr;
}

void ChatWorld::headPoint(const CClientCharBase& character, int32_t& x, int32_t& y, float& depth) const {
    x = character.GetHeadScreenX();
    y = character.GetHeadScreenY();
    depth = character.GetScreenZ();
}

const ChatWorld& chatWorld() {
    static const ChatWorld world;
    return world;
}

}  // namespace game::chat
