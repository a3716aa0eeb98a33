// The login and select screens' consumers of the login and select servers'
// messages, in their slots of the game's run-time tables. The owner is reached through
// the application object's getters when a message arrives.
#include "game/screens/ScreenConsumers.h"

#include "game/app/GameTables.h"
#include "game/app/MyView.h"
#include "game/screens/Login.h"
#include "game/screens/Select.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

template <class Owner, int32_t (Owner::*Operation)(NetInfo*, const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo* connection, const uint8_t* message, uint32_t* length) {
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    return (static_cast<Owner*>(owner)->*Operation)(connection, message, size);
}

void* loginOwner() { return theView().GetLogin(); }

void* selectOwner() { return theView().GetSelect(); }

}  // namespace

bool installScreenConsumers() {
    game::MsgConsumer* slots = game::gameTables().msgConsumers;
    slots[6] = {&loginOwner, &call<CLogin, &CLogin::OnL2CPlayerLogin>};
    slots[7] = {&loginOwner, &call<CLogin, &CLogin::OnL2CPlayerError>};
    slots[935] = {&loginOwner, &call<CLogin, &CLogin::OnL2CLoginGuardPwd>};
    slots[937] = {&loginOwner, &call<CLogin, &CLogin::OnL2CWrongGuardPwd>};
    slots[14] = {&selectOwner, &call<CSelect, &CSelect::OnS2CPlayerLogin>};
    slots[16] = {&selectOwner, &call<CSelect, &CSelect::OnS2CPlayerError>};
    slots[18] = {&selectOwner, &call<CSelect, &CSelect::OnS2CSelectChar>};
    slots[81] = {&selectOwner, &call<CSelect, &CSelect::OnS2CPlayerConnect>};
    slots[348] = {&selectOwner, &call<CSelect, &CSelect::OnS2CRolesBornEquipment>};
    slots[352] = {&selectOwner, &call<CSelect, &CSelect::OnS2CPlayerCreateRole>};
    slots[356] = {&selectOwner, &call<CSelect, &CSelect::OnS2CPlayerDeleteRole>};
    return true;
}
