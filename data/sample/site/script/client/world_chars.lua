-- Players, pets and NPCs as the sample world's scripts see them.

-- Every reputation change of a player: {old, new} in arrival order.
Player = Player or {}
Player.reputationChanges = {}
function Player.onReputationChanged(player, old, new)
    Player.reputationChanges[#Player.reputationChanges + 1] = { old, new }
    return true
end

-- Inventory slots whose items must not leave the player (quest items the
-- quest scripts lock); every other slot may be traded.
CallBack = CallBack or {}
CallBack.noTradeSlots = {}
function CallBack.canItemTrade(player, index)
    return not CallBack.noTradeSlots[index]
end

-- The star level each shown pet's icon shows, by the pet's address; a
-- stored pet has none.
ClientPet_ExtDataInLua = ClientPet_ExtDataInLua or {}
ClientPet_ExtDataInLua.starIcons = {}
function ClientPet_ExtDataInLua.setPetStarLevelIcon(pet, star)
    ClientPet_ExtDataInLua.starIcons[pet.Ptr] = star
    return true
end
function ClientPet_ExtDataInLua.clearPetStarLevelIcon(pet)
    ClientPet_ExtDataInLua.starIcons[pet.Ptr] = nil
    return true
end

-- The mark over an NPC: the elder (3002) offers a task (5) until the
-- player takes it, then waits for it (3); the quest scripts move the
-- entry on. Other NPCs keep the marks of quests.lua.
Task = Task or {}
Task.npcTags = { [3002] = 5 }
local questTag = Task.onNPCShowTag
function Task.onNPCShowTag(user, npc)
    local tag = Task.npcTags[npc]
    if tag ~= nil then return tag end
    if questTag ~= nil then return questTag(user, npc) end
    return false
end
