// The records of battles, the player trade, the equipment, properties, GM
// commands, the VIP effects, skills, item use, pets, quests, friends and the
// team window, and housing.
#include "tools/testserver/MessageTable.h"

namespace testserver {

std::vector<MessageLayout> battleTradeMessages() {
    const FieldKind N = FieldKind::Number;
    const FieldKind T = FieldKind::Text;
    const FieldKind B = FieldKind::Bytes;
    return {
        // --- battles ---
        // The battle's start: combatant and effect counts, the user's cell
        // (16-bit signed), battle type, scene seed and battle map; the
        // combatant records (28 bytes, 52 for a pet) and the effect records
        // follow as a tail.
        {"BATTLE_INFO", 256, 21, false, 0,
         {{"count", 2, 1, N, 0},
          {"effects", 3, 1, N, 0},
          {"grid_x", 6, 2, N, 0},
          {"grid_y", 8, 2, N, 0},
          {"type", 10, 4, N, 0},
          {"seed", 15, 4, N, 0},
          {"battle_map", 19, 2, N, 0}}},
        // A fighting turn: the turn value and the current value; the long
        // form carries one more byte.
        {"START_FIGHT", 257, 4, false, 0, {{"turn", 2, 1, N, 0}, {"round", 3, 1, N, 0}}},
        {"START_FIGHT_LONG", 257, 5, false, 0, {{"turn", 2, 1, N, 0}, {"round", 3, 1, N, 0}, {"extra", 4, 1, N, 0}}},
        // A round's report: the counts; stage and effect records follow as
        // a tail (their layouts and a builder: RoundReport.h; the server
        // keeps a tally of what the reports did).
        {"ATTACK", 258, 7, false, 0,
         {{"disturbed", 2, 1, N, 0},
          {"effects", 3, 1, N, 0},
          {"list_a", 4, 1, N, 0},
          {"list_b", 5, 1, N, 0},
          {"first_sequence", 6, 1, N, 0}}},
        {"LEAVE_BATTLE", 259, 8, false, 0, {{"winner", 2, 1, N, 0}, {"type", 3, 4, N, 0}, {"penalty", 7, 1, N, 0}}},
        {"FIGHT_QUIT", 265, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"FIGHT_STATE", 266, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"fighting", 10, 1, N, 0}}},
        // What the client sends: the round shown.
        {"ROUND_SHOWN", 264, 2, false, 0, {}},
        // Combatants joining a running battle (records as in BATTLE_INFO,
        // as a tail) and a spectator; what the client answers: its scene
        // ready, the sequence acknowledgement, the death-penalty choice.
        {"ADD_SUCCOR", 979, 3, false, 0, {{"count", 2, 1, N, 0}}},
        {"BATTLE_AUDIENCE", 985, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"SCENE_READY", 783, 2, false, 0, {}},
        {"SEQUENCE_ACK", 984, 3, false, 0, {{"sequence", 2, 1, N, 0}}},
        {"DEATH_PENALTY_CHOICE", 627, 4, false, 0, {{"with_item", 2, 1, N, 0}, {"slot", 3, 1, N, 0}}},
        // The command input: the user's and the pet's commands, the mark
        // that a combatant's command is in, and a spectator's leaving.
        {"USER_COMMAND", 262, 8, false, 0,
         {{"target", 2, 1, N, 0}, {"kind", 3, 1, N, 0}, {"id", 4, 2, N, 0}, {"extra", 6, 2, N, 0}}},
        {"PET_COMMAND", 269, 8, false, 0,
         {{"target", 2, 1, N, 0}, {"kind", 3, 1, N, 0}, {"id", 4, 2, N, 0}, {"extra", 6, 2, N, 0}}},
        {"COMMAND_OVER", 416, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"LEAVE_WATCHING", 598, 10, false, 0, {{"zero1", 2, 4, N, 0}, {"zero2", 6, 4, N, 0}}},
        // --- the player trade ---
        // The goods either side offers (the item in wire form, and the
        // 96-byte pet record, follow as a tail), taken off, the gold, the
        // two confirmations and the end.
        {"TRADE_ADD_ITEM", 177, 14, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"inventory", 10, 1, N, 0},
          {"slot", 11, 1, N, 0},
          {"length", 12, 2, N, 0}}},
        {"TRADE_REMOVE_ITEM", 179, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"inventory", 11, 1, N, 0}}},
        {"TRADE_GOLD", 181, 14, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"gold", 10, 4, N, 0}}},
        {"TRADE_ADD_PET", 183, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"pet", 10, 1, N, 0}, {"slot", 11, 1, N, 0}}},
        {"TRADE_REMOVE_PET", 185, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}}},
        {"TRADE_CONFIRM", 187, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"flag", 10, 1, N, 0}}},
        {"TRADE_CONFIRM_GOODS", 189, 11, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"flag", 10, 1, N, 0}}},
        {"TRADE_END", 192, 2, false, 0, {}},
        // What the client sends in a trade: a trade asked for, an item
        // offered and taken off, the gold, a pet taken off, the ok button,
        // the goods confirmation (cleared: 3 bytes) and the cancel.
        {"TRADE_OFFER_ITEM", 176, 4, false, 0, {{"inventory", 2, 1, N, 0}, {"slot", 3, 1, N, 0}}},
        {"TRADE_TAKE_ITEM", 178, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"TRADE_OFFER_GOLD", 180, 6, false, 0, {{"gold", 2, 4, N, 0}}},
        {"TRADE_TAKE_PET", 184, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"TRADE_OK", 186, 2, false, 0, {}},
        {"TRADE_GOODS_CONFIRM", 188, 24, false, 0,
         {{"on", 2, 1, N, 1}, {"slots", 4, 12, B, 0}, {"pets", 16, 3, B, 0}, {"gold", 19, 4, N, 0}}},
        {"TRADE_GOODS_CLEAR", 188, 3, false, 0, {}},
        {"TRADE_CANCEL", 191, 2, false, 0, {}},
        // The equipment: another player's shown item and the own list (the
        // items' network forms follow as tails), a repair, an enchant
        // check, the privity value, an item abandoned; and what the client
        // asks: a set switch, an item put on, an item taken off (by its
        // place in the shown set, or by its slot with a fifth byte 1), the
        // unfreezing of a timed item, the display mode.
        {"EQUIP_SHOW", 292, 13, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"item_bytes", 11, 2, N, 0}}},
        {"EQUIP_LIST", 296, 4, false, 0, {{"item_bytes", 2, 2, N, 0}}},
        {"EQUIP_FIX", 333, 15, false, 0,
         {{"slot", 2, 1, N, 0}, {"endure", 3, 2, N, 0}, {"maximum", 5, 2, N, 0}, {"id_key", 7, 4, N, 0},
          {"id_index", 11, 4, N, 0}}},
        {"ENCHANT_EQUIP_OK", 395, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"PRIVITY_CHANGE", 484, 5, false, 0, {{"slot", 2, 1, N, 0}, {"value", 3, 2, N, 0}}},
        {"EQUIP_ABANDON", 626, 7, false, 0, {{"slot", 2, 1, N, 0}, {"item", 3, 4, N, 0}}},
        {"EQUIP_SWITCH_ASK", 326, 3, false, 0, {{"set", 2, 1, N, 0}}},
        {"EQUIP_ASK", 327, 4, false, 0, {{"inventory", 2, 1, N, 0}, {"part", 3, 1, N, 0}}},
        {"UNEQUIP_ASK", 328, 4, false, 0, {{"position", 2, 1, N, 0}, {"inventory", 3, 1, N, 0}}},
        {"UNEQUIP_SLOT_ASK", 328, 5, false, 0,
         {{"slot", 2, 1, N, 0}, {"inventory", 3, 1, N, 0}, {"absolute", 4, 1, N, 1}}},
        {"REMOVE_FREEZE", 742, 4, false, 0, {{"place", 2, 1, N, 0}, {"slot", 3, 1, N, 0}}},
        {"DISPLAY_MODE", 581, 3, false, 0, {{"mode", 2, 1, N, 0}}},
        // The own player's property record: one property (a negative value
        // as its 32-bit pattern), a list of (u8 property, i32 value) pairs
        // as a tail with the refresh and cancel flags, and the script data
        // refresh; what the client sends to spend attribute points (the
        // count's (property, points, 0) entries follow as a tail).
        {"PLAYER_PROPERTY", 368, 15, false, 0,
         {{"property", 2, 1, N, 0}, {"value", 3, 4, N, 0}, {"id_key", 7, 4, N, 0}, {"id_index", 11, 4, N, 0}}},
        {"PLAYER_PROPERTYS", 371, 13, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"refresh", 10, 1, N, 0},
          {"count", 11, 1, N, 0},
          {"cancel", 12, 1, N, 0}}},
        {"UPDATE_DATA_EXT", 585, 2, false, 0, {}},
        {"ADD_POINTS", 373, 3, false, 0, {{"count", 2, 1, N, 0}}},
        // --- chat sending and GM commands ---
        // A GM command: code, three numbers and the role's length (the role
        // follows as a tail); its text form (codes 12, 19, 20) with two
        // words and the text as a tail. The mail titles asked for, and the
        // housing's check time, feed time, week check and limits.
        {"GM_COMMAND", 411, 19, false, 0,
         {{"code", 2, 1, N, 0}, {"a", 3, 4, N, 0}, {"b", 7, 4, N, 0}, {"c", 11, 4, N, 0}, {"length", 15, 4, N, 0}}},
        {"GM_TEXT", 411, 19, false, 0,
         {{"code", 2, 1, N, 0}, {"first", 3, 4, N, 0}, {"second", 7, 4, N, 0}, {"zero", 11, 8, N, 0}}},
        {"MAIL_TITLES_ASK", 677, 2, false, 0, {}},
        {"HOME_CHECK_TIME", 909, 8, false, 0, {{"zero", 2, 2, N, 0}, {"value", 4, 4, N, 0}}},
        {"HOME_FEED_TIME", 925, 8, false, 0, {{"zero", 2, 2, N, 0}, {"value", 4, 4, N, 0}}},
        {"HOME_WEEK_CHECK", 927, 2, false, 0, {}},
        {"HOME_LIMIT", 970, 8, false, 0, {{"first", 2, 1, N, 0}, {"zero", 3, 1, N, 0}, {"second", 4, 4, N, 0}}},
        // --- the item mall ---
        // One category's goods: the category, the data's length and its
        // record count; the goods records follow as a tail.
        {"MALL_ITEM", 637, 14, false, 0, {{"category", 2, 4, N, 0}, {"length", 6, 4, N, 0}, {"count", 10, 4, N, 0}}},
        // --- requests the scripts build ---
        // The guard password's answer (the password terminated in its
        // 16-byte field); a short message to a friend (its terminated text
        // of the length n follows as a tail); one frame of a script message
        // (its payload follows as a tail).
        {"GUARD_PWD_RESULT", 936, 18, false, 0, {{"password", 2, 16, T, 0}}},
        {"SMS_SEND", 776, 7, false, 0, {{"friend", 2, 4, N, 0}, {"length", 6, 1, N, 0}}},
        {"SCRIPT_MSG", 780, 8, false, 0,
         {{"send_type", 2, 1, N, 1}, {"size", 3, 4, N, 0}, {"counter", 7, 1, N, 0}}},
        // --- what closes a battle, and the VIP effects ---
        // An item gained (reason 3: a battle's reward; the item's network
        // form of the length follows as a tail); the VIP effects (the
        // stream of the length follows as a tail, VipStream.h builds it);
        // the bonus pick offered with its marked figure, and the client's
        // choice.
        {"ITEM_GET", 303, 5, false, 0, {{"reason", 2, 1, N, 0}, {"length", 3, 2, N, 0}}},
        {"VIP_DATA", 584, 4, false, 0, {{"length", 2, 2, N, 0}}},
        {"BATTLE_BONUS", 720, 6, false, 0, {{"marked", 2, 4, N, 0}}},
        {"BONUS_CHOICE", 721, 3, false, 0, {{"figure", 2, 1, N, 0}}},
        // --- the skill page ---
        // The learned skills (count, then 8 bytes a skill as a tail: slot,
        // skill id, level, enchant skill id, enchant rate), one skill
        // learned or raised, and the client's request to forget a skill.
        {"SKILL_LIST", 216, 4, false, 0, {{"count", 2, 2, N, 0}}},
        {"SKILL_LEARN", 376, 6, false, 0, {{"slot", 2, 1, N, 0}, {"skill", 3, 2, N, 0}, {"level", 5, 1, N, 0}}},
        {"SKILL_FORGET", 731, 6, false, 0, {{"skill", 2, 4, N, 0}}},
        // --- item use ---
        // The use of the use slot on a target (the kind as the client
        // chose it, the given character's id, an index), an enchant start,
        // and the server's answer to an unfreeze (place, slot, time limit).
        {"USE_ITEM", 307, 13, false, 0,
         {{"slot", 2, 1, N, 0},
          {"kind", 3, 1, N, 0},
          {"id_key", 4, 4, N, 0},
          {"id_index", 8, 4, N, 0},
          {"index", 12, 1, N, 0}}},
        {"ENCHANT_ASK", 392, 2, false, 0, {}},
        {"REMOVE_FREEZE_REPLY", 743, 8, false, 0, {{"place", 2, 1, N, 0}, {"slot", 3, 1, N, 0}, {"limit", 4, 4, N, 0}}},
        // --- the pet list ---
        // The player's pets (count, then 96-byte pet records as a tail), one
        // pet added (its record: id, slot, monster, name, level, experience,
        // faith in tenths, HP, MP, four attributes, their growth per level
        // in 1/256, points to spend, skill places, the first skill with its
        // level, rebirths, raised from level 1), a pet released, the battle
        // pet chosen (127: none), a skill learned into a place, the house's
        // hold on the list released.
        {"PET_LIST", 195, 3, false, 0, {{"count", 2, 1, N, 0}}},
        {"PET_ADD", 196, 98, false, 0,
         {{"id", 2, 4, N, 0},        {"slot", 6, 1, N, 0},       {"monster", 7, 4, N, 0},
          {"name", 11, 21, T, 0},    {"level", 32, 1, N, 1},     {"exp", 33, 4, N, 0},
          {"faith", 37, 2, N, 800},  {"hp", 39, 4, N, 0},        {"mp", 43, 4, N, 0},
          {"str", 47, 2, N, 0},      {"vit", 49, 2, N, 0},       {"agi", 51, 2, N, 0},
          {"int", 53, 2, N, 0},      {"str_rate", 55, 2, N, 0},  {"vit_rate", 57, 2, N, 0},
          {"agi_rate", 59, 2, N, 0}, {"int_rate", 61, 2, N, 0},  {"add_point", 63, 2, N, 0},
          {"skill_max", 65, 1, N, 0}, {"skill1", 66, 2, N, 0},   {"skill_level1", 86, 1, N, 0},
          {"rebirth", 96, 1, N, 0},  {"from_level1", 97, 1, N, 0}}},
        {"PET_FREE", 198, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"PET_JOIN_BATTLE", 200, 3, false, 0, {{"slot", 2, 1, N, 127}}},
        {"PET_LEARN_SKILL", 212, 7, false, 0,
         {{"slot", 2, 1, N, 0}, {"skill", 3, 2, N, 0}, {"level", 5, 1, N, 0}, {"place", 6, 1, N, 0}}},
        {"HOME_UNLOCK_ITEM", 920, 4, false, 0, {{"slot", 2, 1, N, 0}}},
        {"HOME_UNLOCK_PET", 922, 4, false, 0, {{"value", 2, 2, N, 0}}},
        // What the pet page asks: a pet put on the player trade, released,
        // made the battle pet or shown (127: withdrawn), renamed (the name
        // zero-filled to its 21 bytes) and its four base attributes after
        // the player spent points.
        {"PET_TO_TRADE", 182, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"PET_RELEASE", 197, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"PET_CHOOSE_BATTLE", 199, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"PET_CHOOSE_SHOW", 201, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"PET_NEW_NAME", 209, 24, false, 0, {{"slot", 2, 1, N, 0}, {"name", 3, 21, B, 0}}},
        {"PET_ADD_POINT", 536, 11, false, 0,
         {{"slot", 2, 1, N, 0}, {"str", 3, 2, N, 0}, {"vit", 5, 2, N, 0}, {"agi", 7, 2, N, 0}, {"int", 9, 2, N, 0}}},
        // Quests. What the game server sends: the task list (count records
        // of 35 bytes as the tail), one task (its record as the tail), a
        // task gone (completed or dropped), the completed set (count words
        // as the tail) and its changes, a step's result, a Lua message
        // (the payload as the tail; more=1 when a fragment follows), the
        // quests cleared and the completed set's batch (its ids as the
        // tail). What the client sends: a task abandoned, a step executed
        // (the inventory slots as the tail) and the guild NPC's request.
        {"MISSION_LIST", 101, 3, false, 0, {{"count", 2, 1, N, 0}}},
        {"MISSION_INFO", 103, 2, false, 0, {}},
        {"MISSION_DELETE", 104, 5, false, 0, {{"task", 2, 2, N, 0}, {"completed", 4, 1, N, 0}}},
        {"MISSION_FINISH_LIST", 107, 3, false, 0, {{"count", 2, 1, N, 121}}},
        {"MISSION_FINISH_ADD", 108, 4, false, 0, {{"task", 2, 2, N, 0}}},
        {"MISSION_FINISH_DEL", 607, 4, false, 0, {{"task", 2, 2, N, 0}}},
        {"EXECUTE_TASK_RESULT", 413, 8, false, 0, {{"code", 2, 2, N, 1}, {"task", 4, 2, N, 0}, {"widget", 6, 2, N, 0}}},
        {"LUA_MSG", 779, 7, false, 0, {{"length", 2, 4, N, 0}, {"more", 6, 1, N, 0}}},
        {"CLEAR_ALL_QUEST", 810, 2, false, 0, {}},
        {"COMPLETE_TASK_BATCH", 946, 6, false, 0, {{"mode", 2, 4, N, 0}}},
        {"MISSION_ABANDON", 105, 4, false, 0, {{"task", 2, 2, N, 0}}},
        {"EXECUTE_TASK", 412, 10, false, 0,
         {{"kind", 2, 1, N, 0},
          {"task", 3, 2, N, 0},
          {"widget", 5, 2, N, 0},
          {"chosen", 7, 1, N, 255},
          {"pet", 8, 1, N, 0},
          {"count", 9, 1, N, 0}}},
        {"GUILD_NPC_REQUEST", 441, 3, false, 0, {{"mode", 2, 1, N, 0}}},
        // --- the friend list and the team window ---
        // The friend records: a list (the count, then 233 bytes a friend as
        // a tail: the 232-byte card and the online byte), one friend added
        // (its card), a player who added the client's player, a friend
        // deleted, a friend's state (kind 0 online, 1 map, 2 level, 3 and 4
        // favour with the notify byte, 5 removed), a friend's message
        // settings changed (the change's value follows as a tail), a friend
        // request (the terminated name follows as a tail), a friend's new
        // name (likewise).
        {"FRIEND_LIST", 110, 3, false, 0, {{"count", 2, 1, N, 0}}},
        {"FRIEND_ADD", 114, 234, false, 0,
         {{"dbid", 2, 4, N, 0},
          {"name", 6, 22, T, 0},
          {"job", 28, 1, N, 1},
          {"level", 29, 1, N, 1},
          {"map", 30, 2, N, 0},
          {"favour_other", 32, 2, N, 0},
          {"favour_self", 34, 2, N, 0}}},
        {"FRIEND_ADDANSWER", 117, 23, false, 0, {{"name", 2, 21, T, 0}}},
        {"FRIEND_DELETE", 119, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        {"FRIEND_STATE", 125, 10, false, 0,
         {{"dbid", 2, 4, N, 0}, {"kind", 6, 1, N, 0}, {"value", 7, 2, N, 0}, {"notify", 9, 1, N, 0}}},
        {"FRIEND_IMMEDIATE", 675, 7, false, 0, {{"dbid", 2, 4, N, 0}, {"kind", 6, 1, N, 0}}},
        {"FRIEND_REQUEST", 715, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        {"FRIEND_NAME", 814, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        // A team member's health (kind 0) or mana (kind 1) with its maximum.
        {"MEMBER_ATTR", 759, 19, false, 0,
         {{"kind", 2, 1, N, 0},
          {"current", 3, 4, N, 0},
          {"maximum", 7, 4, N, 0},
          {"id_key", 11, 4, N, 0},
          {"id_index", 15, 4, N, 0}}},
        // What the client sends: a friend asked for by id (the 17 bytes
        // after the id zero) or by name; a friend deleted; the answer to a
        // friend request; a friend summoned; a teleport to a friend by name.
        {"FRIEND_ADD_ID", 111, 24, false, 0, {{"mode", 2, 1, N, 0}, {"dbid", 3, 4, N, 0}, {"rest", 7, 17, B, 0}}},
        {"FRIEND_ADD_NAME", 111, 24, false, 0, {{"mode", 2, 1, N, 1}, {"name", 3, 21, T, 0}}},
        {"FRIEND_DELETE_ASK", 118, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        {"FRIEND_ANSWER", 716, 7, false, 0, {{"dbid", 2, 4, N, 0}, {"answer", 6, 1, N, 0}}},
        {"FRIEND_SUMMON", 789, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        {"FRIEND_TELEPORT", 784, 24, false, 0, {{"name", 2, 21, T, 0}, {"flag", 23, 1, N, 1}}},
        // The team window's requests: a member made captain, leaving the
        // team, a member removed, the team renamed (8 zero bytes, then the
        // name in a 21-byte field).
        {"TEAM_CAPTAIN", 86, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"TEAM_LEAVE_ASK", 92, 2, false, 0, {}},
        {"TEAM_KICK", 93, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"TEAM_RENAME", 99, 31, false, 0, {{"zero", 2, 8, N, 0}, {"name", 10, 21, T, 0}}},
        // --- housing ---
        // What the client asks: a bed rented (a, b and c as the request
        // carries them) or given back (a: the key's slot), the way home, the
        // rent paid with a key for weeks, the lock changed, the boxed pets
        // fed, a rest, the house put up for sale or use, a key's house asked
        // for (slot 255: not the inventory's prompt), a key copied, the
        // house left, a box opened or a rest (operation 1 pets, 2 items, 3
        // rest) and a VIP item used on a key.
        {"HOME_RENT_ASK", 821, 16, false, 0,
         {{"cancel", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"a", 4, 4, N, 0}, {"b", 8, 4, N, 0}, {"c", 12, 4, N, 0}}},
        {"HOME_GO_ASK", 825, 4, false, 0, {{"value", 2, 1, N, 0}, {"pad", 3, 1, N, 0}}},
        {"HOME_PAY_ASK", 877, 4, false, 0, {{"slot", 2, 1, N, 0}, {"weeks", 3, 1, N, 0}}},
        {"HOME_CHANGE_LOCK_ASK", 882, 4, false, 0, {{"slot", 2, 1, N, 0}, {"pad", 3, 1, N, 0}}},
        {"HOME_FEED_ASK", 885, 6, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}}},
        {"HOME_REST_ASK", 891, 12, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"pad2", 6, 2, N, 0}, {"kind", 8, 4, N, 3}}},
        {"HOME_SALE_ASK", 897, 4, false, 0, {{"a", 2, 1, N, 0}, {"b", 3, 1, N, 0}}},
        {"HOME_KEY_INFO_ASK", 902, 16, false, 0,
         {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"pad2", 6, 2, N, 0}, {"lock", 8, 4, N, 0}, {"slot", 12, 1, N, 255}, {"pad3", 13, 1, N, 0},
          {"pad4", 14, 2, N, 0}}},
        {"HOME_COPY_KEY_ASK", 906, 4, false, 0, {{"slot", 2, 1, N, 0}, {"pad", 3, 1, N, 0}}},
        {"HOME_LEAVE_ASK", 907, 4, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}}},
        {"HOME_OPERATE_ASK", 911, 8, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"key", 6, 1, N, 0}, {"operation", 7, 1, N, 0}}},
        {"HOME_USE_VIP", 924, 4, false, 0, {{"item", 2, 1, N, 0}, {"key", 3, 1, N, 0}}},
        // What the game server sends: most records name the house by zone
        // and address first. The 6164-byte house record (query, query by
        // operation) is given by its header, the first box item and pet,
        // the energy and the feed places; the rest stays zero. Item and pet
        // records carry their id, slot and a few fields.
        {"HOME_RENT", 820, 6, false, 0, {{"cancelled", 2, 1, N, 0}, {"zone", 3, 1, N, 0}, {"address", 4, 2, N, 0}}},
        {"HOME_QUERY", 824, 6168, false, 0,
         {{"id", 4, 4, N, 0xffff}, {"zone", 8, 4, N, 0}, {"address", 12, 4, N, 0}, {"rental", 16, 4, N, 0},
          {"house_type", 28, 4, N, 0}, {"rent_time", 32, 4, N, 0}, {"last_pay", 36, 4, N, 0},
          {"balance", 40, 4, N, 0}, {"last_rest", 48, 4, N, 0}, {"item_max", 52, 1, N, 0},
          {"pet_max", 53, 1, N, 0}, {"item0_id", 54, 4, N, 0}, {"item0_slot", 58, 1, N, 0},
          {"pet0_id", 5184, 4, N, 0}, {"pet0_slot", 5188, 1, N, 0}, {"pet0_monster", 5189, 4, N, 0},
          {"energy", 6144, 4, N, 0}, {"energy_max", 6148, 4, N, 0}, {"feed0", 6152, 1, N, 255},
          {"feed1", 6153, 1, N, 255}, {"feed2", 6154, 1, N, 255}, {"feed3", 6155, 1, N, 255},
          {"feed4", 6156, 1, N, 255}, {"last_feed", 6160, 4, N, 0}, {"lock", 20, 4, N, 0}}},
        {"HOME_QUERYZONE", 828, 12, false, 0, {{"zone", 8, 4, N, 0}}},
        {"HOME_MOVEITEM", 832, 8, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"from", 6, 1, N, 0}, {"to", 7, 1, N, 0}}},
        {"HOME_DEPOSITITEM", 836, 8, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"slot", 6, 1, N, 0}, {"box", 7, 1, N, 0}}},
        {"HOME_WITHDRAWITEM", 840, 66, false, 0,
         {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"item_id", 6, 4, N, 0}, {"item_slot", 10, 1, N, 0}, {"item_count", 11, 2, N, 1},
          {"box", 63, 1, N, 0}, {"slot", 64, 1, N, 0}}},
        {"HOME_MOVEPET", 844, 8, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"from", 6, 1, N, 0}, {"to", 7, 1, N, 0}}},
        {"HOME_DEPOSITPET", 848, 8, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"slot", 6, 1, N, 0}, {"box", 7, 1, N, 0}}},
        {"HOME_WITHDRAWPET", 852, 104, false, 0,
         {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"box", 6, 1, N, 0}, {"slot", 7, 1, N, 0}, {"pet_id", 8, 4, N, 0}, {"pet_slot", 12, 1, N, 0},
          {"pet_monster", 13, 4, N, 0}, {"pet_level", 38, 1, N, 1}}},
        {"HOME_SETFEEDPET", 856, 10, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"box", 6, 1, N, 0}, {"place", 7, 1, N, 0}, {"flag", 8, 1, N, 0}}},
        {"HOME_ENERGYCHANGE", 860, 12, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"energy", 8, 4, N, 0}}},
        {"HOME_ENERGYMAXCHANGE", 864, 12, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"value", 8, 4, N, 0}}},
        {"HOME_ADDITEMSLOT", 868, 12, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"value", 8, 1, N, 0}}},
        {"HOME_ADDPETSLOT", 872, 12, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"value", 8, 1, N, 0}}},
        {"HOME_PAYRENTAL", 876, 4, false, 0, {{"count", 2, 1, N, 0}}},
        {"HOME_CHANGELOCK", 881, 6, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}}},
        {"HOME_FRESHPETBOX", 886, 992, false, 0,
         {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"energy", 8, 4, N, 0}, {"energy_max", 12, 4, N, 0}, {"pet0_id", 16, 4, N, 0},
          {"pet0_slot", 20, 1, N, 0}, {"pet0_monster", 21, 4, N, 0}, {"feed0", 976, 1, N, 255},
          {"feed1", 977, 1, N, 255}, {"feed2", 978, 1, N, 255}, {"feed3", 979, 1, N, 255},
          {"feed4", 980, 1, N, 255}, {"last_feed", 984, 4, N, 0}}},
        {"HOME_OPERATE", 894, 24, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"time", 8, 8, N, 0}, {"operation", 16, 4, N, 0}}},
        {"HOME_SETSALE", 898, 10, false, 0, {{"zone", 2, 1, N, 0}, {"pad", 3, 1, N, 0}, {"address", 4, 2, N, 0}, {"use", 7, 1, N, 0}}},
        {"HOME_KEY_FUNC", 901, 52, false, 0,
         {{"zone", 8, 4, N, 0}, {"address", 12, 4, N, 0}, {"lock", 20, 4, N, 0}, {"balance", 24, 4, N, 0},
          {"last_pay", 28, 4, N, 0}, {"rental", 32, 4, N, 0}, {"item_slots", 36, 1, N, 0},
          {"pet_slots", 37, 1, N, 0}, {"energy", 40, 4, N, 0}, {"energy_max", 44, 4, N, 0},
          {"valid", 48, 1, N, 1}, {"slot", 49, 1, N, 255}}},
        {"HOME_QUREYBYOPERATE", 914, 6172, false, 0,
         {{"id", 4, 4, N, 0xffff}, {"zone", 8, 4, N, 0}, {"address", 12, 4, N, 0}, {"rental", 16, 4, N, 0},
          {"house_type", 28, 4, N, 0}, {"rent_time", 32, 4, N, 0}, {"last_pay", 36, 4, N, 0},
          {"balance", 40, 4, N, 0}, {"last_rest", 48, 4, N, 0}, {"item_max", 52, 1, N, 0},
          {"pet_max", 53, 1, N, 0}, {"item0_id", 54, 4, N, 0}, {"item0_slot", 58, 1, N, 0},
          {"pet0_id", 5184, 4, N, 0}, {"pet0_slot", 5188, 1, N, 0}, {"pet0_monster", 5189, 4, N, 0},
          {"energy", 6144, 4, N, 0}, {"energy_max", 6148, 4, N, 0}, {"feed0", 6152, 1, N, 255},
          {"feed1", 6153, 1, N, 255}, {"feed2", 6154, 1, N, 255}, {"feed3", 6155, 1, N, 255},
          {"feed4", 6156, 1, N, 255}, {"last_feed", 6160, 4, N, 0}, {"operation", 6168, 1, N, 0}}},
        {"HOME_FRESHITEMBOX", 916, 68, false, 0,
         {{"zone", 2, 1, N, 0}, {"address", 4, 4, N, 0}, {"item_id", 8, 4, N, 0}, {"item_slot", 12, 1, N, 0},
          {"item_count", 13, 2, N, 1}, {"box", 65, 1, N, 0}}},
        {"HOME_FRESHPETBOXPOS", 918, 112, false, 0,
         {{"pet_id", 2, 4, N, 0}, {"pet_slot", 6, 1, N, 0}, {"pet_monster", 7, 4, N, 0}, {"zone", 98, 1, N, 0},
          {"address", 100, 4, N, 0}, {"box", 104, 1, N, 0}, {"feed0", 105, 1, N, 255}, {"feed1", 106, 1, N, 255},
          {"feed2", 107, 1, N, 255}, {"feed3", 108, 1, N, 255}, {"feed4", 109, 1, N, 255}}},
    };
}

}  // namespace testserver
