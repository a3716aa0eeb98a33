"""The sample world's NPC states and the script answers for players, pets
and NPCs:

  site/config/objectState.xml       the ferryman (NPC 3001) in state 4
                                    wears the lasting "aura" above its head
                                    and plays the timed "levelup" once; the
                                    tutor of job 1 is the elder (NPC 3002)
  site/script/client/world_chars.lua  what the client asks of the scripts
                                    for characters: reputation changes, the
                                    trade check of an inventory slot, the
                                    pets' star icons and the quest marks
                                    over the NPCs (runs after quests.lua
                                    and player.lua and keeps their tables)

The effect names are those of texiao.xml (strings.py)."""

OBJECT_STATE_XML = """<?xml version="1.0" encoding="gb2312"?>
<!-- NPC states: the effects an NPC shows in a state (effectpos 0 centre,
     1 above the head, 3 in front), and the tutor NPC of each job. -->
<root>
  <NPC id="3001">
    <state id="4">
      <effect effectname="aura" effectpos="1"/>
      <effect effectname="levelup" effectpos="0"/>
    </state>
  </NPC>
  <tutor job="1" dbid="3002"/>
</root>
"""

WORLD_CHARS_LUA = """-- Players, pets and NPCs as the sample world's scripts see them.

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
"""


def write_sample(write):
    write("site/config/objectState.xml", OBJECT_STATE_XML.encode("gb2312"))
    write("site/script/client/world_chars.lua", WORLD_CHARS_LUA.encode())
