// The game server's error reply: a result code and an 8-byte parameter,
// turned into hints, battle result lines and the few state changes some
// codes carry.
#include <cinttypes>
#include <cstdio>
#include <string>

#include "game/app/GameTables.h"
#include "game/app/ResultCodes.h"
#include "game/app/Hints.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/ItemDB.h"
#include "game/data/StringRes.h"
#include "game/world/Game.h"
#include "game/battle/DlgBattleResult.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/ItemMall.h"
#include "kernel/server/KernelApi.h"
#include "netio/Wire.h"

namespace {

// The multiplication sign of the item counts, as code page 936 bytes.
constexpr const char* kTimes = "\xA1\xC1";

// An id without item data gives an empty name, so the callers can build their text without a
// check.
std::string itemName(uint32_t id) {
    const tarrow::ItemInfoClient* info = g_ItemDB->getItemInfo(id);
    return info != nullptr ? info->sName : std::string();
}

void battleLine(const std::string& text) { DlgBattleResult::getInstance()->addLine(text); }

void punishMode(int32_t mode) { DlgBattleResult::getInstance()->setPunishMode(mode); }

void reenableMallBuy() {
    if (CItemMall::IsShow()) CItemMall::GetInstance()->enableBuy(true);
}

}  // namespace

// The code is read at byte 2 and the parameter as two little-endian words at 6 and 10; what the
// words mean depends on the code. Returns -1 only for a message that is null or too short, and 0
// otherwise, even when nothing is shown.
int32_t CGame::OnA2CPlayerError(vexel::netio::NetInfo*, const uint8_t* message, uint32_t length) {
    if (message == nullptr || length < kErrorReplySize) {
        vexel::kernel::logError("[CGame::OnA2CPlayerError] an error reply of %u bytes is refused.\r\n", length);
        return -1;
    }
    const uint32_t code = vexel::netio::getLE32(message + 2);
    // A code past the table ends here, before the trade dialog is told of a refusal and before any
    // hint.
    if (code >= kResultCodeCount) return 0;
    const uint32_t low = vexel::netio::getLE32(message + 6);
    const uint32_t high = vexel::netio::getLE32(message + 10);
    const int32_t lowValue = static_cast<int32_t>(low), highValue = static_cast<int32_t>(high);
    const char* name = resultCodeName(code);
    // An error reply is the server's refusal of the request before it: a
    // shop's sale or buy-back no longer waits for another answer.
    CDlgTradeNPC::onRefused();
    // The two words together are the player's id. When that player is not in the map the callers
    // show nothing, since their text needs the name.
    auto playerInView = [&](const CClientCharBase*& out) {
        const auto found = m_mapPlayers.find(vexel::kernel::rvMPID(low, high));
        out = found != m_mapPlayers.end() ? found->second : nullptr;
        return out != nullptr;
    };
    switch (code) {
        case 89: {  // ITEM_FULL
            // The high word holds two 16-bit halves, the count below and a kind above. 0x00030002
            // is kind 3 with count 2 and goes to the battle result as a lost item; 0x00000005
            // shows the hint with the item's name and a count of 5.
            const int32_t count = static_cast<int32_t>(high & 0xffff);
            if ((high >> 16) == 3) {
                DlgBattleResult::getInstance()->addLostItem(int32_t(low), count);
                break;
            }
            std::string text = itemName(low);
            // A single item is named without a count.
            if (count > 1) text += kTimes + std::to_string(count);
            game::ShowHintM("STRING_ERROR_ITEM_FULL", text.c_str());
            break;
        }
        case 90:
            game::ShowHint("STRING_ERROR_PET_FULL");
            break;
        case 99:
            game::ShowHintM("PLAYERCOUNT", lowValue, highValue);
            break;
        case 111:
        case 119: {
            const CClientCharBase* player = nullptr;
            if (!playerInView(player)) break;
            // The text of code 119 takes the name twice, that of 111 once, so the arguments have
            // to match the code.
            if (code == 111)
                game::ShowHintM(name, player->getName().c_str());
            else
                game::ShowHintM(name, player->getName().c_str(), player->getName().c_str());
            break;
        }
        case 13:
        case 36:
        case 141:
        case 142:
        case 143:
        case 144:
        case 155:
        case 156:
            game::ShowHint(name);
            // The loss of the connection that follows is not retried.
            m_bCanReconnect = 0;
            break;
        case 135:
        case 140:
        case 184:
            game::ShowHint(name);
            reenableMallBuy();
            break;
        case 136: {
            // The item's name can be had only from a mall that exists already; without one, or
            // without a name, the general hint stands in. Either way buying is enabled again, as
            // the request is over.
            const char* goods =
                CItemMall::IsCreated() ? CItemMall::GetInstance()->getMallItemName(int32_t(low)) : nullptr;
            if (goods != nullptr)
                game::ShowHintM(name, goods);
            else
                game::ShowHint("MALL_TRADE_FAILED_FOR_NUM");
            reenableMallBuy();
            break;
        }
        case 15:
            // Without a user neither the hint nor the reset below happens.
            if (m_pUser == nullptr) break;
            game::ShowHint("ERROR_SELCHAR_ONLINE");
            m_pUser->setState(kStateIdle);
            ClearPendingAction();
            break;
        case 145:
        case 225:
        case 146:
        case 226:
            // The codes come in pairs: 145 and 225 set mode 1, 146 and 226 set mode 2. The line
            // added after it is each code's own text.
            punishMode(code == 145 || code == 225 ? 1 : 2);
            battleLine(g_StringRes.GetString(name));
            break;
        case 159:
        case 194:
        case 202:
        case 203:
        case 227:
            game::ShowHintM(name, lowValue, highValue);
            break;
        case 174:
            game::ShowHint(name);
            releaseBusyDialogs();
            break;
        case 185:
        case 186: {
            std::string text = std::string(g_StringRes.GetString(name)) + itemName(low);
            // The count in the high word is added only for stackable kinds. With an unknown id the
            // line keeps the code's text and has neither name nor count.
            const tarrow::ItemInfoClient* info = g_ItemDB->getItemInfo(low);
            if (info != nullptr && (info->nType & tarrow::ItemKind::kStackable) != 0)
                text += kTimes + std::to_string(high);
            battleLine(text);
            break;
        }
        case 187:
        case 189:
        case 191:
        case 192:
        case 193:
        case 197:
        case 198:
            battleLine(g_StringRes.GetString(name));
            break;
        case 190: {
            // The words are joined before adding 1 so that the carry crosses over: low 0xFFFFFFFF
            // with high 0 becomes low 0 and high 1.
            const uint64_t next = ((static_cast<uint64_t>(high) << 32) | low) + 1;
            game::ShowHintM(name, static_cast<int32_t>(next & 0xffffffffu), static_cast<int32_t>(next >> 32));
            break;
        }
        case 112:
            SetMouseOperation(0, true);
            game::ShowHint(name);
            break;
        case 233:
            // Here the low word is an item id, and the text takes the item's name.
            game::ShowHintM(name, itemName(low).c_str());
            break;
        // Codes without a case of their own show the text under their name, and their parameter is
        // not used.
        default:
            game::ShowHint(name);
            break;
    }
    return 0;
}
