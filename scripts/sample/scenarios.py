"""Scenario files of the protocol test server (data/sample/scenarios/).

road.scn is the main road as far as the client goes today: the login
server sees the connection and the login handshake. Later work extends it
with the login reply, character select and the world."""

ROAD = """\
# The main road, step by step, as the test server plays it.
# The client connects to the login server and sends its handshake.
expect login CONNECTED
expect login LOGIN_HANDSHAKE
mark login-handshake
"""

# The handshakes of all three servers, for the client's end-to-end test:
# the client connects to each role in turn with a fixed identity.
HANDSHAKES = """\
# A fixed identity: account "hero", digest bytes A0..AF, version 1.2.3.4.
expect login CONNECTED
expect login LOGIN_HANDSHAKE account="hero" version=0x01020304 \
digest="\\xA0\\xA1\\xA2\\xA3\\xA4\\xA5\\xA6\\xA7\\xA8\\xA9\\xAA\\xAB\\xAC\\xAD\\xAE\\xAF"
mark login-done
expect select CONNECTED
expect select SELECT_HANDSHAKE account="hero" sm_key=0x11223344 sm_index=0x55667788 ticket=0xCAFEBABE
mark select-done
expect game CONNECTED
expect game GAME_HANDSHAKE account="hero" sm_key=0x11223344 sm_index=0x55667788 zero=0 ticket=0xCAFEBABE
send-raw game 0120
close game
mark game-done
"""


# --- login and character select on the road -------------------------------
# The launcher types "hero" and "abc" at the login screen and presses
# Enter; the servers answer with two roles. The player creates a third
# ("Cid", the first profession; opening the creation dialog asks for the
# starting equipment, which the server leaves unanswered) and deletes it
# again, each at the select server's answer, and enters the world with the
# first.
import struct as _struct


def _summary(slot, name, role_id, profession, level, map_id):
    out = bytearray(46)
    out[0] = slot
    out[1:1 + len(name)] = name
    out[22:26] = _struct.pack("<I", role_id)
    out[26] = profession
    out[27] = 1  # body model
    out[28] = 3  # hair style
    out[30:32] = _struct.pack("<H", level)
    out[32:34] = _struct.pack("<H", map_id)
    return bytes(out)


def _text(data):
    return '"' + "".join("\\x%02X" % b for b in data) + '"'


ROAD_SELECT = """\
expect login LOGIN_HANDSHAKE account="hero" \
digest="\\x90\\x01\\x50\\x98\\x3C\\xD2\\x4F\\xB0\\xD6\\x96\\x3F\\x7D\\x28\\xE1\\x7F\\x72"
mark login-handshake
send login LOGIN_REPLY sm_key=0x11223344 sm_index=0x55667788 select_ip=0x7F000001 select_port=$port(select) \
server_time=1767225600 version_flags=3 ticket=0xCAFEBABE
expect select CONNECTED
expect select SELECT_HANDSHAKE account="hero" sm_key=0x11223344 sm_index=0x55667788 ticket=0xCAFEBABE
send select ROLE_LIST count=2 roles=%s
mark select-roles
expect select ASK_BORN_EQUIPMENT
expect select CREATE_ROLE slot=2 name="Cid" profession=1
send select CREATE_REPLY preview=2 summary=%s
mark role-created
expect select DELETE_ROLE slot=2
send select DELETE_REPLY slot=2
mark role-deleted
expect select ENTER_GAME slot=0
send select SELECT_CHAR sm_key=0x0A0B0C0D sm_index=0x01020304 game_ip=0x7F000001 game_port=$port(game)
expect game CONNECTED
expect game GAME_HANDSHAKE account="hero" sm_key=0x0A0B0C0D sm_index=0x01020304 ticket=0xCAFEBABE
mark game-handshake
""" % (_text(_summary(0, b"Ann", 11, 1, 12, 1) + _summary(1, b"Bob", 12, 4, 30, 2)),
       _text(_summary(2, b"Cid", 13, 2, 1, 1)))


# --- world entry on the road ------------------------------------------------
# The game server puts the first role ("Ann", map 2, the town, 60 HP and 20
# MP) into the world and, in the same burst, what the world holds around
# her: her equipment, the first players in view, the first one's walk and
# his line (ROAD_LOGIN_BURST); then it waits for the client's map-loaded
# notice. The client enters the world while it is handing out that burst
# and polls again from the entry: every record behind the reply must still
# reach the world once, in arrival order. At the mark world-entered the
# launcher finds both players in view, and the later steps with them
# (Bo's trade, heal and duel) need them and his walk.
# The player shows names over every character: the display options of the
# first switch word, own player and pet (0x8), other players (0x20), NPCs and
# monsters (0x40).
ROAD_WORLD_LOGIN = """\
send game WORLD_CONNECT stamp=0 load=3
send game WORLD_LOGIN id_key=11 id_index=1 kind=0 dbid=11 name="Ann" sex=1 job=1 level=12 gold=500 map=2 \
hp=60 mp=20 grid_x=40 grid_y=62 entered=1 display_mode=2 switches="\\x68\\x00\\x00\\x00\\x00\\x00\\x00\\x00" key=0x5A5A0001
"""

ROAD_WORLD_ENTERED = """\
expect game MAP_LOADED
mark world-entered
"""


# --- the characters around the player ---------------------------------------
# Two other players come into view beside the user (one of them fighting),
# the user asks to join the fight, one walks off east and the other leaves.
# population.scn plays it on the world tests' fixture map (7); the road
# shows the same players in the town.
POPULATION_PLAYERS = """\
send game OTHER_APPEAR id_key=21 dbid=21 name="Bo" guild="Owls" model=1 level=9 grid_x=%(x1)d grid_y=%(y)d \
dest_x=%(x1)d dest_y=%(y)d dir=2 stall_bytes=%(bo_bytes)d tail="%(bo_goods)s"
send game OTHER_APPEAR id_key=22 dbid=22 name="Cy" model=2 level=15 state=6 grid_x=%(x2)d grid_y=%(y)d \
dest_x=%(x2)d dest_y=%(y)d dir=6 stall_bytes=%(cy_bytes)d tail="%(cy_goods)s"
mark players-in-view
"""


def _goods_tail(data):
    return "".join("\\x%02x" % b for b in data)


def _population_players(x1, x2, y):
    # Both players offer goods from their sale packets (sale.py): the
    # appearance's goods block follows its (empty) state block.
    from sample import sale
    return POPULATION_PLAYERS % {"x1": x1, "x2": x2, "y": y,
                                 "bo_bytes": len(sale.BO_GOODS), "bo_goods": _goods_tail(sale.BO_GOODS),
                                 "cy_bytes": len(sale.CY_GOODS), "cy_goods": _goods_tail(sale.CY_GOODS)}


POPULATION = """\
send game WORLD_LOGIN id_key=11 id_index=1 kind=0 dbid=11 name="Ann" map=7 grid_x=3 grid_y=4 key=0x5A5A0001
expect game MAP_LOADED
mark world-entered
""" + _population_players(6, 8, 4) + """\
expect game JOIN_FIGHT id_key=22 id_index=0
mark join-asked
send game OTHER_MOVE id_key=21 dest_x=20 dest_y=4
mark bo-walks
send game PLAYER_DISAPPEAR id_key=22
mark cy-gone
"""

ROAD_POPULATION = _population_players(44, 46, 62) + """\
send game OTHER_MOVE id_key=21 dest_x=52 dest_y=62
"""


# --- requests from other players, received chat and teams -----------------
# social.scn, on the world tests' fixture map (7): another player comes
# into view, speaks, asks to trade (the client's answer is accepted), then
# makes a team that the user joins. The road has the same player's line in
# the town.
SOCIAL_CHAT = """\
send game PLAYER_CHAT channel=0 speaker_key=21 name="Bo" length=11 tail="Hello there"
"""


def road_login_burst():
    """What the road's game server sends right behind the login reply, before
    the client can have answered it: the user's equipment, Bo and Cy coming
    into view, Bo's walk and Bo's line (ROAD_WORLD_LOGIN)."""
    from sample import equipment
    return equipment.road_equipment() + ROAD_POPULATION + SOCIAL_CHAT


SOCIAL = """\
send game WORLD_LOGIN id_key=11 id_index=1 kind=0 name="Ann" map=7 grid_x=3 grid_y=4 key=0x5A5A0001
expect game MAP_LOADED
mark world-entered
send game OTHER_APPEAR id_key=21 dbid=21 name="Bo" level=9 grid_x=6 grid_y=4 dest_x=6 dest_y=4
""" + SOCIAL_CHAT + """\
mark bo-spoke
send game TRADE_REQUEST id_key=21
expect game TRADE_ANSWER id_key=21 answer=1
mark trade-accepted
send game TEAM_CREATE id_key=21 team_key=9
send game TEAM_INFO id_key=11 id_index=1 team_key=9 slot=1 joined=1
mark team-joined
"""


# --- NPCs on the road ---------------------------------------------------------
# The ferryman (NPC 3001 of the catalogue, npc.xml) stands on the road east
# of the user, where the area map and the small map show him, and greets
# (his first numbered greeting of the quest scripts, over him and in the
# chat log).
ROAD_NPCS = """\
send game NPC_APPEAR id_key=31 dbid=3001 grid_x=50 grid_y=62 dest_x=50 dest_y=62
send game NPC_ACTION_SPEAK id_key=31 greeting=1
mark ferryman-spoke
"""


# --- the user's walk --------------------------------------------------------
# The user enters the fixture map (7) at (10, 10) and walks six cells east:
# five steps leave at once, the sixth with the walk's end (the cell it
# reached twice).
USER_WALK = """\
send game WORLD_LOGIN id_key=5 id_index=9 kind=0 dbid=11 name="Ann" map=7 grid_x=10 grid_y=10 key=0x5A5A0001
expect game MAP_LOADED
mark world-entered
expect game MOVE_STEPS count=5 codes="\\x00\\x00\\x00\\x00\\x00" grid_x=15 grid_y=10
mark five-steps
expect game MOVE_STEPS count=1 codes="\\x00" grid_x=16 grid_y=10 dest_x=16 dest_y=10
mark walk-ended
"""


# --- chat ---------------------------------------------------------------------
# Bo says hello on the normal channel once he is in view: a bubble over him
# and a line in the chat log.
ROAD_CHAT = """\
send game PLAYER_CHAT channel=0 speaker_key=21 name="Bo" length=5 tail="hello"
mark bo-says-hello
"""


# --- the speed bar on the road ------------------------------------------------
# With the world entered the game server sends the user's learned skills
# (the heal, skill 5 at level 1, in place 4 of the skill page; a list, unlike
# a skill learned now, puts no line into the chat log) and the speed-bar list:
# the action of face 1 in slot 0 of the main bar (F1), the sample's stones
# (item 701) in slot 1, the heal in slot 2 (F3). The client has read both
# long before the heal is used (ROAD_HEAL): it has read them once it has
# the bag the gift is made from.
def _speedbar_entry(position, kind, value):
    return _struct.pack("<BBI", position, kind, value)


_ROAD_BAR = (_speedbar_entry(0, 5, 1) + _speedbar_entry(1, 3, 701) + _speedbar_entry(2, 1, 5 | 1 << 16))
_ROAD_SKILLS = _struct.pack("<BHBHH", 4, 5, 1, 0, 0)
ROAD_SPEEDBAR = """\
send game SKILL_LIST count=1 tail="%s"
send game SPEEDBAR_LIST count=3 tail="%s"
mark speedbar-list
""" % tuple("".join("\\x%02X" % b for b in data) for data in (_ROAD_SKILLS, _ROAD_BAR))


# --- the player's own chat line on the road ---------------------------------
# Once in the town the player presses H (which opens the chat line), I, and
# Enter: the line "hi" goes out on the normal channel.
ROAD_USER_CHAT = """\
expect game CHAT_SEND channel=0 length=3 tail="hi\\x00"
mark user-spoke
"""

# Then, half a second later (the client refuses lines closer than 400 ms),
# the line "/a hello" goes out on the current map's channel.
ROAD_USER_MAP_CHAT = """\
expect game CHAT_SEND channel=12 length=6 tail="hello\\x00"
mark user-spoke-map
"""


# --- timed actions, battles and the player trade ------------------------------
# timed.scn, on the world tests' fixture map (7): the user uses an item for
# half a second and its done request comes back; another player opens a
# stall and the user asks for its goods.
TIMED = """\
send game WORLD_LOGIN id_key=5 id_index=9 kind=0 name="Ann" map=7 grid_x=3 grid_y=4 key=0x5A5A0001
expect game MAP_LOADED
mark world-entered
send game OTHER_APPEAR id_key=21 dbid=21 name="Bo" level=9 grid_x=6 grid_y=4 dest_x=6 dest_y=4
send game ITEM_USE id_key=5 id_index=9 duration=500
expect game ITEM_USE_DONE
send game ITEM_USE_END id_key=5 id_index=9
mark item-used
send game STALL_START id_key=21 length=5 tail="Wares"
mark stall-opened
expect game STALL_GOODS_ASK id_key=21
mark stall-asked
"""

# On the road Bo gathers at the ore point north-east of the town (NPC 3006
# of the catalogue) for two seconds and fights a battle of his own (his
# fight mark on and off); then he trades with the user: his gold, both
# confirmations and the end. The server then waits, the client being idle,
# for its keep-alive, which comes 30 seconds into the world. Then Bo, five
# cells away, asks the user for a duel; the player accepts it in its box.
# The server fills the user's bag (three small pills in the first cell).
# The player opens the inventory and clicks the pills with Shift held, which
# puts their name, quoted, into the chat line, and sends it with Enter. Bo
# says a line; the player clicks his name in the chat log with Shift held,
# which asks the server for his details. Then the player gives Bo the stack
# through the inventory's give button.
ROAD_BATTLE = """\
send game NPC_APPEAR id_key=36 dbid=3006 grid_x=70 grid_y=40 dest_x=70 dest_y=40
send game GATHER_STARTED id_key=21 npc_key=36 kind=101 duration=2000
send game GATHER_STOPPED id_key=21
send game FIGHT_STATE id_key=21 fighting=1
mark bo-fights
send game FIGHT_STATE id_key=21 fighting=0
"""

ROAD_TRADE = """\
send game TRADE_START id_key=21
send game TRADE_GOLD id_key=21 gold=100
send game TRADE_CONFIRM id_key=21 flag=1
send game TRADE_CONFIRM_GOODS id_key=21 flag=1
%(bo_goods)ssend game TRADE_END
mark trade-ended
expect game KEEP_ALIVE key=0x5A5A0001
mark keep-alive
send game DUEL_REQUEST id_key=21 kind=4
mark duel-asked
expect game DUEL_ANSWER id_key=21 id_index=0 answer=1
mark duel-answered
send game ITEM_LIST length=%(bag_bytes)d tail="%(bag)s"
mark bag-filled
expect game CHAT_SEND length=9 tail="\\x22\\xD0\\xA1\\xBB\\xB9\\xB5\\xA4\\x22\\x00"
mark item-linked
send game PLAYER_CHAT channel=0 speaker_key=21 name="Bo" length=4 tail="look"
expect game PLAYER_INFO_ASK name="Bo"
mark name-asked
expect game GIVE_ITEM_ASK kind=0 id_key=21 id_index=0 slot=0 count=3 gold=0
mark item-given
"""


# Bo's goods on the road's trade window: three small pills from his slot 4
# and his little fire dragon (the whole trade of both sides, with the
# user's drags, is item_trade.py's trade.scn).
def _road_trade():
    from sample import inventory, pets
    pills = inventory._packed(4, 101, 3)
    dragon = pets.pet_record((7,) + tuple(pets.PETS[2][1:]))
    goods = ("send game TRADE_ADD_ITEM id_key=21 inventory=4 slot=0 length=%d tail=\"%s\"\n" %
             (len(pills), "".join("\\x%02X" % b for b in pills)))
    goods += ("send game TRADE_ADD_PET id_key=21 pet=7 slot=0 tail=\"%s\"\n" %
              "".join("\\x%02X" % b for b in dragon))
    # The user's bag: three small pills in its first cell, for the gift.
    bag = inventory._packed(0, 101, 3)
    return ROAD_TRADE % {"bo_goods": goods, "bag": "".join("\\x%02X" % b for b in bag), "bag_bytes": len(bag)}


# After the gift the player presses F3 and clicks Bo: the heal from the
# speed bar, which takes another player as its target, goes out on Bo
# (message 219: the skill page's place 4, level 1, target kind 1 a player,
# no value chosen, no pet). Its item (the small pills) is still in the bag:
# the server never answered the gift.
ROAD_HEAL = """\
expect game USE_ON_TARGET slot=4 arg=1 kind=1 id_key=21 id_index=0 value=255 extra=127
mark bo-healed
"""


# --- a battle -----------------------------------------------------------------
# The user (5, 9) fights with her pet (slot 7) beside Bo (21) against two
# monsters on battle map 3; a third monster joins, Cy (22) watches, Bo
# quits; the user loses with the death-penalty question and the server lets
# her move again.
def _combatant(slot, key, kind, index=0, owner=0, name=b""):
    record = bytearray(52 if kind == 2 else 28)
    _struct.pack_into("<BIIBHiiii", record, 0, slot, key, index, kind, 10, 60, 20, 100, 50)
    if kind == 2:
        _struct.pack_into("<BH", record, 28, owner, 3)
        record[31:31 + len(name)] = name
    return bytes(record)


def _tail(data):
    return "".join("\\x%02x" % b for b in data)


BATTLE = """\
send game WORLD_LOGIN id_key=5 id_index=9 kind=0 name="Ann" map=7 grid_x=3 grid_y=4 key=0x5A5A0001
expect game MAP_LOADED
mark world-entered
send game OTHER_APPEAR id_key=21 dbid=21 name="Bo" level=9 grid_x=6 grid_y=4 dest_x=6 dest_y=4
send game OTHER_APPEAR id_key=22 dbid=22 name="Cy" level=15 grid_x=8 grid_y=4 dest_x=8 dest_y=4
send game BATTLE_INFO count=5 battle_map=3 grid_x=3 grid_y=4 tail="%s"
expect game SCENE_READY
mark battle-started
send game ADD_SUCCOR count=1 tail="%s"
expect game SEQUENCE_ACK sequence=0
send game BATTLE_AUDIENCE id_key=22
expect game SEQUENCE_ACK sequence=0
send game FIGHT_QUIT id_key=21
send game LEAVE_BATTLE winner=2 type=0 penalty=1
expect game DEATH_PENALTY_CHOICE with_item=0 slot=0
send game CAN_MOVE
mark battle-over
""" % (_tail(_combatant(2, 5, 1, index=9) + _combatant(7, 9001, 2, owner=2, name=b"Rex") + _combatant(3, 21, 1) +
             _combatant(15, 400, 0) + _combatant(16, 401, 0)),
       _tail(_combatant(17, 402, 0)))


# --- the world road: F1, a right drag, the ferryman and a trade request -----
# After the chat line the player presses F1: the face action in the speed
# bar's first slot (face 1, "smile", an expression) is asked for.
ROAD_FACE_KEY = """\
expect game FACE_ACTION_ASK expression=2 action=255
mark face-action
"""

# The player turns the camera with a right drag (nothing goes to the
# server), then clicks the ferryman (50, 62): the user walks east from
# (40, 62), five steps at once, and two more end the walk at (47, 62),
# within his contact range of 3 cells, where the user contacts him. The
# server ends the conversation and the client says the contact is over.
ROAD_FERRYMAN = """\
expect game MOVE_STEPS count=5 codes="\\x00\\x00\\x00\\x00\\x00" grid_x=45 grid_y=62 dest_x=50 dest_y=62
expect game MOVE_STEPS count=2 codes="\\x00\\x00\\x00\\x00\\x00" grid_x=47 grid_y=62 dest_x=47 dest_y=62
expect game NPC_CONTACT id_key=31 id_index=0
mark ferryman-contacted
send game NPC_DIALOG_CLOSE id_key=31
expect game NPC_CONTACT_CLOSE id_key=31 id_index=0
mark ferryman-left
"""

# Then the player clicks the ferryman again: the contact opens his shop
# (his goods list: small pills, no time limit). The player says "shop"
# while it is open, and the server's can-move reply closes it, which ends
# the contact. Once more (the client says no line twice in a row): the
# contact, the shop, "again", and this time the
# server's error reply 174 closes it and ends the contact the same way.
_SHOP_GOODS = "".join("\\x%02X" % b for b in _struct.pack("<IIi", 101, 0, 0))
ROAD_SHOP = """\
expect game NPC_CONTACT id_key=31 id_index=0
send game NPC_GOODS id_key=31 list_kind=1 count=1 price_mode=100 size=26 tail="%(goods)s"
mark shop-opened
expect game CHAT_SEND channel=0 length=5 tail="shop\\x00"
send game CAN_MOVE
expect game NPC_CONTACT_CLOSE id_key=31 id_index=0
mark shop-moved
expect game NPC_CONTACT id_key=31 id_index=0
send game NPC_GOODS id_key=31 list_kind=1 count=1 price_mode=100 size=26 tail="%(goods)s"
mark shop-opened-again
expect game CHAT_SEND channel=0 length=6 tail="again\\x00"
send game WORLD_ERROR code=174
mark shop-refused
expect game NPC_CONTACT_CLOSE id_key=31 id_index=0
mark shop-left
""" % {"goods": _SHOP_GOODS}

# Bo lets others trade with him (switch bit 4); the player presses Alt+T
# and clicks him: the request goes out.
ROAD_TRADE_ASK = """\
send game SET_SWITCH id_key=21 switches=4
expect game TRADE_ASK id_key=21 id_index=0
mark trade-asked
"""


# --- the user's battle on the road --------------------------------------------
# After the trade two grey wolves (monster 2) set on the user where she
# stands by the ferryman (47, 62): the server announces the battle on the
# arena (battle map 1, the user in the attackers' slot 2, the wolves in the
# defenders' 15 and 16); after its delay the client builds the scene and
# says it is ready. The input round (with two minutes on the clock, time
# for the launcher's picture) asks for the user's command: she attacks the
# first wolf. The server makes the round from that command, the client
# plays it and says it was shown. Two more rounds follow with three
# seconds on the clock each: the time runs out, the client sends the
# default attack (no target) and the server aims it at the same wolf. The
# server's error reply 189 (no death penalty) adds its line to the battle
# result; then the user's side wins and the battle is left. Back in the
# world the user says "gg" and the server teleports her a few cells west
# on the same map (she is placed at once and says the map is loaded). The
# user's walk was reported whole before the ferryman's contact, and the
# battle puts her on its cell without a walk: no move report comes around
# the battle.
def road_battle():
    records = (_combatant(2, 11, 1, index=1) + _combatant(15, 2, 0, index=1) + _combatant(16, 2, 0, index=2))
    return """\
send game BATTLE_INFO count=3 battle_map=1 grid_x=47 grid_y=62 tail="%s"
expect game SCENE_READY
mark battle-started
send game START_FIGHT_LONG turn=0 round=1 extra=120
expect game USER_COMMAND target=15 kind=1 id=1 extra=0
mark battle-command
round game user=2 damage=10
expect game ROUND_SHOWN
mark round-shown
send game START_FIGHT_LONG turn=0 round=2 extra=3
expect game USER_COMMAND kind=1 id=1 extra=0
round game user=2 damage=10 aim=15
expect game ROUND_SHOWN
mark round-2-shown
send game START_FIGHT_LONG turn=0 round=3 extra=3
expect game USER_COMMAND kind=1 id=1 extra=0
round game user=2 damage=10 aim=15
expect game ROUND_SHOWN
mark round-3-shown
send game WORLD_ERROR code=189
mark battle-line
send game LEAVE_BATTLE winner=1 type=0 penalty=0
mark battle-left
expect game CHAT_SEND channel=0 length=3 tail="gg\\x00"
mark world-back
send game TELEPORT map=2 grid_x=44 grid_y=62 kind=0
expect game MAP_LOADED
mark teleported
""" % _tail(records)


# --- a re-entry after a lost connection on the road ---------------------------
# After the teleport the game server drops the connection: the client
# connects again on its own with the keys it entered with, and the server
# puts the user back with a re-entry login reply (kind 5), which keeps the
# user and her world; she says the map is loaded.
def _town_entry(sm_key, sm_index, kind, key):
    """Ann's entry into the town at (44, 62) on a new game connection: its
    handshake with the select server's keys, the connect and the login
    reply of that kind, and the client's map-loaded notice."""
    return ('expect game CONNECTED\n'
            'expect game GAME_HANDSHAKE account="hero" sm_key=%s sm_index=%s ticket=0xCAFEBABE\n'
            'send game WORLD_CONNECT stamp=0 load=3\n'
            'send game WORLD_LOGIN id_key=11 id_index=1 kind=%d dbid=11 name="Ann" sex=1 job=1 level=12 gold=500 '
            'map=2 grid_x=44 grid_y=62 entered=1 display_mode=2 '
            'switches="\\x68\\x00\\x00\\x00\\x00\\x00\\x00\\x00" key=%s\n'
            'expect game MAP_LOADED\n' % (sm_key, sm_index, kind, key))


ROAD_REENTRY = """\
close game
expect game CLOSED
""" + _town_entry("0x0A0B0C0D", "0x01020304", 5, "0x5A5A0001") + """\
mark reentered
"""


# --- back to character select on the road ------------------------------------
# After the teleport the player opens the system menu from the toolbar,
# picks the return to character select and confirms it: the client asks the
# game server (36), which hands it over to the select server (40) with new
# keys (the client's first select connection closed when it went to the
# game server). The client connects there and shakes hands; the role list
# opens character select again and closes the game connection. Enter takes Ann
# into the town once more, where the player leaves through the system menu;
# the server stays until that game connection closes, so that the client
# never sees it go first.
ROAD_BACK_TO_SELECT = """\
expect game ASK_SELECT value=2
mark back-asked
send game WORLD_TO_SELECT select_ip=0x7F000001 select_port=$port(select) sm_key=0x0B0C0D0E sm_index=0x02030405
expect select CLOSED
expect select CONNECTED
expect select SELECT_HANDSHAKE account="hero" sm_key=0x0B0C0D0E sm_index=0x02030405 ticket=0xCAFEBABE
send select ROLE_LIST count=2 roles=%s
expect game CLOSED
mark select-again
expect select ENTER_GAME slot=0
send select SELECT_CHAR sm_key=0x0C0D0E0F sm_index=0x03040506 game_ip=0x7F000001 game_port=$port(game)
""" % _text(_summary(0, b"Ann", 11, 1, 12, 1) + _summary(1, b"Bob", 12, 4, 30, 2)) + \
    _town_entry("0x0C0D0E0F", "0x03040506", 0, "0x5A5A0002") + """\
mark world-again
expect game CLOSED
mark game-left
"""


# --- the item mall's goods -------------------------------------------------------
# The game server sends one mall category's goods: records of 44 bytes plus
# the byte at 8, the 16-bit number at 29 and 12 times the byte at 39. Each
# record starts with its number in the category (1, 2, ...). Category 2
# holds a 61-byte record (3 + 2 + 12 x 1 more) and a 44-byte one; category
# 3 states more bytes than it carries; category 4 holds a whole record and
# the first 40 bytes of another.
def _goods(number, extra8, extra29, extra39):
    out = bytearray(44 + extra8 + extra29 + 12 * extra39)
    out[0] = number
    out[8] = extra8
    out[29:31] = _struct.pack("<H", extra29)
    out[39] = extra39
    return bytes(out)


def mall_scenario():
    two = _goods(1, 3, 2, 1) + _goods(2, 0, 0, 0)
    cut = _goods(1, 0, 0, 0) + _goods(2, 0, 0, 0)[:40]
    return """\
send game MALL_ITEM category=2 length=%d count=2 tail=%s
mark mall-goods
send game MALL_ITEM category=3 length=200 count=1 tail=%s
mark mall-overstated
send game MALL_ITEM category=4 length=%d count=2 tail=%s
mark mall-cut
""" % (len(two), _text(two), _text(_goods(1, 0, 0, 0)), len(cut), _text(cut))


# Keys handed over on the select connection with scrambling on (the select
# screen's keyed test plays it).
KEYS = r'''# Keys handed over on the select connection with scrambling on, each taking
# effect after the record that carries it: the role list's key (here not
# zero) keys both directions, a later connect reply what the server sends,
# and the client's key message what the client sends.
expect select CONNECTED
expect select SELECT_HANDSHAKE
send select ROLE_LIST key=0x5A5A1234 count=2 roles="\x00\x41\x6E\x6E\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0B\x00\x00\x00\x01\x01\x03\x00\x0C\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x42\x6F\x62\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0C\x00\x00\x00\x04\x01\x03\x00\x1E\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
mark roles
# The client's next record is keyed with the role list's key.
expect select ENTER_GAME slot=0
send select SELECT_CONNECT key=0x24681357
mark new-key
# The key message goes out keyed with the role list's key and carries the
# new one, which keys the client's records after it.
expect select KEY key=0x24681357
expect select KEY key=0x24681357
mark done
'''


def write_sample(write):
    road = ROAD.replace("expect login LOGIN_HANDSHAKE\nmark login-handshake\n", "") + ROAD_SELECT
    road += ROAD_WORLD_LOGIN + road_login_burst() + ROAD_WORLD_ENTERED
    road += ROAD_NPCS
    road += ROAD_CHAT
    road += ROAD_SPEEDBAR
    road += ROAD_USER_CHAT
    road += ROAD_USER_MAP_CHAT
    road += ROAD_FACE_KEY + ROAD_FERRYMAN + ROAD_SHOP
    from sample import gathering
    road += gathering.road_gathering()
    road += ROAD_BATTLE + ROAD_TRADE_ASK + _road_trade() + ROAD_HEAL
    road += road_battle() + ROAD_REENTRY + ROAD_BACK_TO_SELECT
    write("scenarios/road.scn", road.replace("\\\n", "").encode("ascii"))
    write("scenarios/handshakes.scn", HANDSHAKES.replace("\\\n", "").encode("ascii"))
    write("scenarios/population.scn", POPULATION.replace("\\\n", "").encode("ascii"))
    write("scenarios/social.scn", SOCIAL.replace("\\\n", "").encode("ascii"))
    write("scenarios/userwalk.scn", USER_WALK.encode("ascii"))
    write("scenarios/timed.scn", TIMED.encode("ascii"))
    write("scenarios/battle.scn", BATTLE.encode("ascii"))
    write("scenarios/keys.scn", KEYS.encode("ascii"))
    # The item mall's goods by category.
    write("scenarios/mall.scn", mall_scenario().encode("ascii"))
