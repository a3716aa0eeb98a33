#include "tools/testserver/Scenario.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace testserver {

namespace {

// Every record the server knows, laid out field by field as the protocol
// gives them (not taken from the client's structures).
std::vector<MessageLayout> makeTable() {
    const FieldKind N = FieldKind::Number;
    const FieldKind T = FieldKind::Text;
    const FieldKind B = FieldKind::Bytes;
    return {
        {"CONNECTED", 0, 0, true, 1, {}},
        {"CLOSED", 0, 0, true, 0, {}},
        {"LOGIN_HANDSHAKE", 1, 48, false, 0,
         {{"account", 2, 21, T, 0}, {"digest", 23, 21, B, 0}, {"version", 44, 4, N, 0}}},
        {"SELECT_HANDSHAKE", 9, 64, false, 0,
         {{"account", 2, 21, T, 0},
          {"digest", 23, 21, B, 0},
          {"sm_key", 44, 4, N, 0},
          {"sm_index", 48, 4, N, 0},
          {"login_id", 52, 8, N, 0},
          {"ticket", 60, 4, N, 0}}},
        {"GAME_HANDSHAKE", 22, 65, false, 0,
         {{"account", 2, 21, T, 0},
          {"digest", 23, 21, B, 0},
          {"sm_key", 44, 4, N, 0},
          {"sm_index", 48, 4, N, 0},
          {"zero", 52, 1, N, 0},
          {"player_key", 53, 4, N, 0},
          {"player_index", 57, 4, N, 0},
          {"ticket", 61, 4, N, 0}}},
        // The world's keep-alive on the game connection: the server key and
        // two zero words.
        {"KEEP_ALIVE", 82, 14, false, 0, {{"key", 2, 4, N, 0}, {"zero1", 6, 4, N, 0}, {"zero2", 10, 4, N, 0}}},
        // The login server's replies.
        {"LOGIN_REPLY", 6, 36, false, 0,
         {{"sm_key", 2, 4, N, 0},
          {"sm_index", 6, 4, N, 0},
          {"select_ip", 10, 4, N, 0},
          {"select_port", 14, 2, N, 0},
          {"server_time", 24, 4, N, 0},
          {"version_flags", 28, 4, N, 0},
          {"ticket", 32, 4, N, 0}}},
        {"LOGIN_ERROR", 7, 6, false, 0, {{"code", 2, 4, N, 0}}},
        {"LOGIN_GUARD", 935, 44, false, 0,
         {{"text", 2, 32, B, 0}, {"select_ip", 34, 4, N, 0}, {"select_port", 38, 2, N, 0}, {"ticket", 40, 4, N, 0}}},
        {"WRONG_GUARD", 937, 2, false, 0, {}},
        // The select server's records. A role list carries up to two
        // summaries with their further data as bytes.
        {"ROLE_LIST", 14, 112, false, 0,
         {{"login_id", 2, 8, N, 0},
          {"fatigue", 10, 1, N, 255},
          {"key", 11, 4, N, 0},
          {"count", 15, 1, N, 0},
          {"roles", 20, 92, B, 0}}},
        {"SELECT_ERROR", 16, 6, false, 0, {{"code", 2, 4, N, 0}}},
        {"SELECT_CHAR", 18, 16, false, 0,
         {{"sm_key", 2, 4, N, 0}, {"sm_index", 6, 4, N, 0}, {"game_ip", 10, 4, N, 0}, {"game_port", 14, 2, N, 0}}},
        {"SELECT_CONNECT", 81, 6, false, 0, {{"key", 2, 4, N, 0}}},
        {"BORN_EQUIPMENT", 348, 38, false, 0, {{"length", 2, 4, N, 32}, {"text", 6, 32, B, 0}}},
        {"CREATE_REPLY", 352, 51, false, 0, {{"preview", 2, 1, N, 0}, {"summary", 3, 46, B, 0}}},
        {"DELETE_REPLY", 356, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        // What the client sends the select server.
        {"ENTER_GAME", 17, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"KEY", 80, 14, false, 0, {{"key", 2, 4, N, 0}, {"zero1", 6, 4, N, 0}, {"zero2", 10, 4, N, 0}}},
        {"ASK_BORN_EQUIPMENT", 347, 2, false, 0, {}},
        {"CREATE_ROLE", 349, 29, false, 0,
         {{"slot", 2, 1, N, 0},
          {"name", 3, 21, T, 0},
          {"profession", 24, 1, N, 0},
          {"body", 25, 1, N, 0},
          {"hair_style", 26, 1, N, 0},
          {"hair_colour", 27, 1, N, 0},
          {"face", 28, 1, N, 0}}},
        {"DELETE_ROLE", 353, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        // The inventory: moves and drops asked by the client, and the
        // answers and changes of the game server.
        {"ITEM_MOVE_ASK", 304, 5, false, 0, {{"source", 2, 1, N, 0}, {"target", 3, 1, N, 0}, {"count", 4, 1, N, 0}}},
        {"ITEM_DROP", 306, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"ITEM_MOVE", 305, 5, false, 0, {{"source", 2, 1, N, 0}, {"target", 3, 1, N, 0}, {"count", 4, 1, N, 0}}},
        {"ITEM_COUNT", 309, 6, false, 0, {{"reason", 2, 1, N, 0}, {"slot", 3, 1, N, 0}, {"count", 4, 2, N, 0}}},
        {"ITEM_CONTENT_COUNT", 309, 10, false, 0,
         {{"reason", 2, 1, N, 58}, {"slot", 3, 1, N, 0}, {"count", 4, 2, N, 0}, {"content", 8, 2, N, 0}}},
        {"ITEM_ENDURE", 310, 14, false, 0,
         {{"place", 2, 1, N, 1}, {"slot", 3, 1, N, 0}, {"endure", 4, 2, N, 0}, {"char_key", 6, 4, N, 0},
          {"char_index", 10, 4, N, 0}}},
        {"ITEM_FIX", 312, 7, false, 0, {{"slot", 2, 1, N, 0}, {"endure", 3, 2, N, 0}, {"maximum", 5, 2, N, 0}}},
        {"ITEM_GOLD", 346, 6, false, 0, {{"gold", 2, 4, N, 0}}},
        // The game server's world entry: the login reply with the player
        // record from byte 11, a teleport, an error, the way back to select
        // and the connect stamp.
        {"WORLD_LOGIN", 28, 381, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"kind", 10, 1, N, 0},
          {"dbid", 11, 4, N, 0},
          {"name", 17, 21, T, 0},
          {"sex", 38, 1, N, 1},
          {"job", 39, 1, N, 1},
          {"level", 40, 2, N, 1},
          {"gold", 48, 4, N, 0},
          {"look_set", 56, 1, N, 1},
          {"reputation", 139, 4, N, 0},
          {"hp", 155, 4, N, 100},
          {"mp", 159, 4, N, 50},
          {"pets", 166, 2, N, 0},
          {"look", 168, 7, B, 0},
          {"map", 177, 2, N, 0},
          {"dir", 179, 1, N, 0},
          {"grid_x", 180, 4, N, 0},
          {"grid_y", 188, 4, N, 0},
          {"switches", 232, 8, B, 0},
          {"entered", 240, 4, N, 1},
          {"display_mode", 288, 1, N, 0},
          {"house", 326, 4, N, 0},
          {"team_key", 330, 4, N, 0},
          {"team_index_id", 334, 4, N, 0},
          {"team_slot", 338, 1, N, 0},
          {"team_name", 339, 21, T, 0},
          {"second_deadline", 360, 8, N, 0},
          {"key", 369, 4, N, 0},
          {"first_deadline", 373, 8, N, 0}}},
        {"TELEPORT", 274, 29, false, 0,
         {{"map", 2, 4, N, 0},
          {"grid_x", 6, 4, N, 0},
          {"grid_y", 14, 4, N, 0},
          {"house", 18, 4, N, 0},
          {"server_ip", 22, 4, N, 0},
          {"server_port", 26, 2, N, 0},
          {"kind", 28, 1, N, 0}}},
        {"WORLD_ERROR", 29, 14, false, 0, {{"code", 2, 4, N, 0}, {"low", 6, 4, N, 0}, {"high", 10, 4, N, 0}}},
        {"WORLD_TO_SELECT", 40, 16, false, 0,
         {{"select_ip", 2, 4, N, 0}, {"select_port", 6, 2, N, 0}, {"sm_key", 8, 4, N, 0}, {"sm_index", 12, 4, N, 0}}},
        {"WORLD_CONNECT", 83, 10, false, 0, {{"stamp", 2, 4, N, 0}, {"load", 6, 4, N, 0}}},
        // Another player's information, its extra text in a 64-byte field
        // (bytes, so that a test can fill a field to its end).
        {"PLAYER_INFO", 750, 98, false, 0,
         {{"name", 2, 21, B, 0},
          {"dbid", 23, 4, N, 0},
          {"sex", 28, 1, N, 0},
          {"level", 29, 2, N, 0},
          {"title", 31, 2, N, 0},
          {"text", 34, 64, B, 0}}},
        // What the client sends the game server.
        {"MAP_LOADED", 32, 2, false, 0, {}},
        {"ASK_SELECT", 36, 6, false, 0, {{"value", 2, 4, N, 2}}},
        {"ASK_TEAM", 84, 2, false, 0, {}},
        // The characters around the player: other players, NPCs and shown
        // pets coming, moving and going. A player's state block, stall
        // goods, stall name, two texts and buffs follow its 219 bytes in
        // that order (a tail of the lengths it gives).
        {"OTHER_APPEAR", 275, 219, false, 0,
         {{"sub_kind", 2, 1, N, 0},
          {"id_key", 3, 4, N, 0},
          {"id_index", 7, 4, N, 0},
          {"dbid", 11, 4, N, 0},
          {"name", 15, 42, T, 0},
          {"guild", 57, 42, T, 0},
          {"model", 99, 1, N, 1},
          {"look", 100, 7, B, 0},
          {"job", 107, 1, N, 1},
          {"level", 108, 2, N, 1},
          {"state", 110, 4, N, 1},
          {"loop", 114, 1, N, 0},
          {"form", 115, 1, N, 0},
          {"grid_x", 116, 4, N, 0},
          {"grid_y", 120, 4, N, 0},
          {"dest_x", 124, 4, N, 0},
          {"dest_y", 128, 4, N, 0},
          {"move_mode", 140, 1, N, 1},
          {"speed", 141, 2, N, 512},
          {"gm", 143, 4, N, 0},
          {"team_key", 147, 4, N, 0},
          {"team_index_id", 151, 4, N, 0},
          {"team_slot", 155, 1, N, 0},
          {"team_name", 156, 21, T, 0},
          {"dir", 177, 1, N, 0},
          {"state_bytes", 178, 2, N, 0},
          {"stall_bytes", 180, 2, N, 0},
          {"suit", 182, 1, N, 0},
          {"title", 183, 1, N, 0},
          {"stall_name_bytes", 184, 1, N, 0},
          {"sex", 185, 1, N, 0},
          {"value186", 186, 1, N, 0},
          {"text1_bytes", 187, 1, N, 0},
          {"text2_bytes", 188, 1, N, 0},
          {"reputation", 189, 4, N, 0},
          {"switches", 193, 8, B, 0},
          {"pk1", 201, 8, N, 0},
          {"pk2", 209, 8, N, 0},
          {"name_colour", 217, 1, N, 0},
          {"buffs", 218, 1, N, 0}}},
        {"PLAYER_DISAPPEAR", 280, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"NPC_APPEAR", 239, 48, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"dbid", 10, 4, N, 0},
          {"grid_x", 14, 4, N, 0},
          {"grid_y", 22, 4, N, 0},
          {"mode", 26, 1, N, 0},
          {"idle", 27, 1, N, 0},
          {"dest_x", 28, 4, N, 0},
          {"dest_y", 36, 4, N, 0},
          {"travel", 40, 4, N, 500},
          {"value", 44, 4, N, 0}}},
        {"NPC_DISAPPEAR", 240, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"OTHER_MOVE", 278, 19, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"dest_x", 11, 4, N, 0}, {"dest_y", 15, 4, N, 0}}},
        // Heights and speeds are the bits of a 32-bit float.
        {"POINT_FIX", 279, 22, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"grid_x", 10, 4, N, 0},
          {"grid_y", 14, 4, N, 0},
          {"height", 18, 4, N, 0}}},
        {"MOVE_STATE", 288, 15, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"mode", 10, 1, N, 1}, {"speed", 11, 4, N, 0x40000000}}},
        {"CAN_MOVE", 260, 2, false, 0, {}},
        {"PET_SHOW", 203, 55, false, 0,
         {{"slot", 2, 1, N, 0},
          {"owner_key", 3, 4, N, 0},
          {"owner_index", 7, 4, N, 0},
          {"monster", 11, 4, N, 0},
          {"name", 15, 21, T, 0},
          {"offset_x", 36, 4, N, 1},
          {"offset_z", 44, 4, N, 1},
          {"value1", 48, 2, N, 0},
          {"value2", 50, 1, N, 0},
          {"value3", 51, 4, N, 0}}},
        {"PET_SHOW_CANCEL", 202, 10, false, 0, {{"owner_key", 2, 4, N, 0}, {"owner_index", 6, 4, N, 0}}},
        // The new name follows as a tail.
        {"PET_RENAME", 207, 11, false, 0,
         {{"owner_key", 2, 4, N, 0}, {"owner_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}}},
        {"PET_MOVE", 211, 23, false, 0,
         {{"owner_key", 2, 4, N, 0},
          {"owner_index", 6, 4, N, 0},
          {"offset_x", 10, 4, N, 0},
          {"offset_z", 18, 4, N, 0},
          {"flag", 22, 1, N, 1}}},
        // An NPC's state (0 normal; 4 hides it).
        {"NPC_STATE", 241, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"state", 10, 1, N, 0}}},
        // A player's string properties: the entry count; the entries (code,
        // length, text) follow as a tail.
        {"PROPERTY_STRING", 370, 11, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"count", 10, 1, N, 0}}},
        {"PET_RIDE", 206, 10, false, 0, {{"owner_key", 2, 4, N, 0}, {"owner_index", 6, 4, N, 0}}},
        {"PET_RIDE_CANCEL", 205, 10, false, 0, {{"owner_key", 2, 4, N, 0}, {"owner_index", 6, 4, N, 0}}},
        // What the client sends: joining another player's fight.
        {"JOIN_FIGHT", 598, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        // Script buffers: the own character's list (count records of 9
        // bytes, u8 id, i32 type, i32 value, follow as a tail) and the
        // removal of one buffer of a player in view.
        {"LUA_BUFFER_LIST", 816, 6, false, 0, {{"count", 2, 4, N, 0}}},
        {"DEL_LUA_BUFFER", 951, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}}},
        // Players' state, equipment and the bank. The integer properties'
        // list, the equipped item's network form and the bank's entries
        // follow as tails.
        {"PROPERTY_INTEGER", 369, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"PLAYER_STATE", 726, 14, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"state", 10, 4, N, 0}}},
        {"PK_REFRESH", 718, 26, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"pk1", 10, 8, N, 0}, {"pk2", 18, 8, N, 0}}},
        {"SUIT_CHANGE", 329, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"suit", 10, 1, N, 0}}},
        {"SET_SWITCH", 365, 18, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"switches", 10, 8, N, 0}}},
        {"ITEM_EQUIP", 330, 14, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"item_bytes", 12, 2, N, 0}}},
        {"ITEM_UNEQUIP", 331, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"flag", 11, 1, N, 0}}},
        {"ATTR_CHANGED", 759, 19, false, 0,
         {{"kind", 2, 1, N, 0},
          {"current", 3, 4, N, 0},
          {"maximum", 7, 4, N, 0},
          {"id_key", 11, 4, N, 0},
          {"id_index", 15, 4, N, 0}}},
        {"RENAME_RESULT", 805, 3, false, 0, {{"result", 2, 1, N, 0}}},
        {"ITEM_BANK", 301, 4, false, 0, {{"count", 2, 2, N, 0}}},
        {"ITEM_DEPOSIT", 338, 4, false, 0, {{"a", 2, 1, N, 0}, {"b", 3, 1, N, 0}}},
        {"ITEM_WITHDRAW", 339, 4, false, 0, {{"a", 2, 1, N, 0}, {"b", 3, 1, N, 0}}},
        // The speed bar: the whole list (count entries of six bytes,
        // position, kind, value, follow as a tail), and what the client
        // sends for one entry set or cleared.
        {"SPEEDBAR_LIST", 236, 3, false, 0, {{"count", 2, 1, N, 0}}},
        {"SPEEDBAR_SET", 237, 8, false, 0, {{"position", 2, 1, N, 0}, {"kind", 3, 1, N, 0}, {"value", 4, 4, N, 0}}},
        {"SPEEDBAR_CLEAR", 238, 3, false, 0, {{"position", 2, 1, N, 0}}},
        // Requests from other players and the client's answers. Object ids
        // are two 32-bit words (key, index).
        {"GIVE", 341, 22, false, 0,
         {{"giver_key", 2, 4, N, 0}, {"giver_index", 6, 4, N, 0}, {"item", 10, 4, N, 0}, {"count", 14, 4, N, 0},
          {"gold", 18, 4, N, 0}}},
        {"GIVE_ANSWER", 342, 11, false, 0,
         {{"answer", 2, 1, N, 0}, {"giver_key", 3, 4, N, 0}, {"giver_index", 7, 4, N, 0}}},
        {"GIVE_PET", 344, 10, false, 0, {{"giver_key", 2, 4, N, 0}, {"giver_index", 6, 4, N, 0}}},
        {"GIVE_PET_ANSWER", 345, 11, false, 0,
         {{"answer", 2, 1, N, 0}, {"giver_key", 3, 4, N, 0}, {"giver_index", 7, 4, N, 0}}},
        {"TRADE_REQUEST", 173, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"TRADE_ANSWER", 174, 11, false, 0, {{"answer", 2, 1, N, 0}, {"id_key", 3, 4, N, 0}, {"id_index", 7, 4, N, 0}}},
        {"TRADE_START", 175, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"DUEL_REQUEST", 272, 14, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"kind", 10, 4, N, 4}}},
        {"DUEL_ANSWER", 273, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"answer", 10, 1, N, 0}}},
        {"DUEL_RESULT", 271, 44, false, 0, {{"first", 2, 21, T, 0}, {"second", 23, 21, T, 0}}},
        {"TEAM_REQUEST", 87, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"TEAM_ANSWER", 88, 12, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"answer", 10, 2, N, 0}}},
        {"MARRIAGE_CONFIRM", 499, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"MARRIAGE_ANSWER", 500, 11, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"answer", 10, 1, N, 0}}},
        {"MARRIAGE_DISAGREE", 501, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"MARRIAGE_AGREE", 502, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"WEDDING_REQUEST", 517, 48, false, 0,
         {{"time", 2, 4, N, 0}, {"first", 6, 21, T, 0}, {"second", 27, 21, T, 0}}},
        // The giver's name follows the size byte up to the record's end.
        {"WEDDING_GIFT", 520, 24, false, 0, {{"gift", 2, 1, N, 0}, {"giver", 3, 21, T, 0}}},
        {"WEDDING_VOW_ASK", 521, 2, false, 0, {}},
        {"WEDDING_VOW", 522, 259, false, 0, {{"text", 2, 257, T, 0}}},
        // The vow's text follows as a tail.
        {"WEDDING_VOW_CHANGED", 523, 5, false, 0, {{"speaker", 2, 1, N, 0}, {"length", 3, 2, N, 0}}},
        {"VIP_SUMMON", 802, 92, false, 0,
         {{"value", 2, 4, N, 0},
          {"summoner", 6, 21, T, 0},
          {"target", 27, 21, B, 0},
          {"values", 48, 24, B, 0},
          {"text", 72, 16, B, 0},
          {"last", 88, 4, N, 0}}},
        {"VIP_SUMMON_ANSWER", 803, 72, false, 0,
         {{"answer", 2, 1, N, 0},
          {"value", 3, 4, N, 0},
          {"target", 7, 21, B, 0},
          {"values", 28, 24, B, 0},
          {"text", 52, 16, B, 0},
          {"last", 68, 4, N, 0}}},
        // NPC lines, the speaking ban and the short-message settings
        // (received chat and the new-mail sign are with the chat below).
        {"NPC_CHAT", 592, 24, false, 0,
         {{"speaker_kind", 2, 1, N, 0},
          {"id_key", 3, 4, N, 0},
          {"id_index", 7, 4, N, 0},
          {"name_source", 11, 4, N, 0},
          {"kind", 15, 1, N, 0},
          {"group", 16, 4, N, 0},
          {"number", 20, 4, N, 0}}},
        {"NO_SPEAKING", 538, 6, false, 0, {{"minutes", 2, 4, N, 0}}},
        // The teams' records (a team name follows its id up to the end).
        {"TEAM_CREATE", 85, 18, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"team_key", 10, 4, N, 0}, {"team_index", 14, 4, N, 0}}},
        {"TEAM_INFO", 91, 20, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"team_key", 10, 4, N, 0},
          {"team_index", 14, 4, N, 0},
          {"slot", 18, 1, N, 0},
          {"joined", 19, 1, N, 0}}},
        {"TEAM_ADD", 90, 21, false, 0,
         {{"team_key", 2, 4, N, 0},
          {"team_index", 6, 4, N, 0},
          {"id_key", 10, 4, N, 0},
          {"id_index", 14, 4, N, 0},
          {"joined", 20, 1, N, 0}}},
        {"TEAM_LEAVE", 94, 19, false, 0,
         {{"team_key", 2, 4, N, 0},
          {"team_index", 6, 4, N, 0},
          {"id_key", 10, 4, N, 0},
          {"id_index", 14, 4, N, 0},
          {"slot", 18, 1, N, 0}}},
        {"TEAM_NAME", 100, 31, false, 0,
         {{"team_key", 2, 4, N, 0}, {"team_index", 6, 4, N, 0}, {"name", 10, 21, T, 0}}},
        {"TEAM_HP", 282, 18, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"hp", 10, 4, N, 0}, {"hp_max", 14, 4, N, 0}}},
        {"TEAM_NOTICE", 89, 4, false, 0, {{"code", 2, 2, N, 0}}},
        // The user's walk: up to five step codes with the cell reached and
        // the walk's target cell (both heights follow in move mode 2), and
        // the walk's end without steps left.
        {"MOVE_STEPS", 276, 16, false, 0,
         {{"count", 2, 1, N, 0},
          {"codes", 3, 5, B, 0},
          {"grid_x", 8, 2, N, 0},
          {"grid_y", 10, 2, N, 0},
          {"dest_x", 12, 2, N, 0},
          {"dest_y", 14, 2, N, 0}}},
        {"MOVE_STEPS_FLYING", 276, 24, false, 0,
         {{"count", 2, 1, N, 0},
          {"codes", 3, 5, B, 0},
          {"grid_x", 8, 2, N, 0},
          {"grid_y", 10, 2, N, 0},
          {"dest_x", 12, 2, N, 0},
          {"dest_y", 14, 2, N, 0},
          {"height", 16, 4, N, 0},
          {"dest_height", 20, 4, N, 0}}},
        {"MOVE_STOP", 277, 3, false, 0, {{"zero", 2, 1, N, 0}}},
        // The user and the NPCs: gathering begun with a tool slot, repeated, stopped; the request of NPC
        // type 211; a stall's goods asked for.
        {"GATHER_BEGIN", 385, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"tool", 10, 1, N, 0}}},
        {"GATHER_CONTINUE", 389, 3, false, 0, {{"tool", 2, 1, N, 0}}},
        {"GATHER_STOP", 390, 2, false, 0, {}},
        {"NPC_REQUEST_211", 593, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"STALL_GOODS_ASK", 492, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        // The text-message settings: the whole record from the server
        // (card at 2, blacklist at 200, templates at 441), and the
        // client's changes, each with its payload length.
        // The whole settings block as bytes, or single fields over it.
        {"SMS_SETUP", 761, 1266, false, 0,
         {{"settings", 2, 1264, B, 0},
          {"area", 10, 4, N, 0}, {"phone", 14, 30, T, 0}, {"open_sms", 144, 1, N, 0}, {"blacklist0", 200, 4, N, 0}}},
        {"SMS_AREA", 763, 8, false, 0, {{"length", 2, 2, N, 4}, {"area", 4, 4, N, 0}}},
        {"SMS_OPEN", 766, 5, false, 0, {{"length", 2, 2, N, 1}, {"open", 4, 1, N, 0}}},
        {"SMS_BLACKLIST_ADD", 768, 8, false, 0, {{"length", 2, 2, N, 4}, {"id", 4, 4, N, 0}}},
        {"SMS_BLACKLIST_DEL", 769, 8, false, 0, {{"length", 2, 2, N, 4}, {"id", 4, 4, N, 0}}},
        {"SMS_ALLOW_ALL", 770, 4, false, 0, {{"length", 2, 2, N, 0}}},
        {"SMS_PERIOD_OPEN", 771, 6, false, 0, {{"length", 2, 2, N, 2}, {"period", 4, 1, N, 0}, {"open", 5, 1, N, 0}}},
        {"SMS_PERIOD_START", 772, 9, false, 0, {{"length", 2, 2, N, 5}, {"period", 4, 1, N, 0}, {"time", 5, 4, N, 0}}},
        {"SMS_PERIOD_END", 773, 9, false, 0, {{"length", 2, 2, N, 5}, {"period", 4, 1, N, 0}, {"time", 5, 4, N, 0}}},
        // Talking to NPCs. What the client sends: a contact (flags a and b
        // after the NPC's id), the end of a contact and the item mall's
        // open request.
        {"NPC_CONTACT", 242, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"flag_a", 10, 1, N, 0}, {"flag_b", 11, 1, N, 1}}},
        {"NPC_CONTACT_CLOSE", 250, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"MALL_OPEN", 643, 2, false, 0, {}},
        // What the game server sends about NPCs: a dialog notice, a goods
        // list (entries of 12 bytes follow as a tail), the end of a
        // dialog, the teaching lists (entries as a tail) and the NPC's
        // actions by sub-kind: 0 an action, 1 and 3 a move, 2 a greeting.
        {"NPC_DIALOG", 244, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"NPC_GOODS", 248, 14, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"list_kind", 10, 1, N, 0},
          {"count", 11, 2, N, 0},
          {"price_mode", 13, 1, N, 0}}},
        {"NPC_DIALOG_CLOSE", 251, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"NPC_TEACH_SKILLS", 252, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"count", 10, 2, N, 0}}},
        {"NPC_TEACH_RECIPES", 254, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"count", 10, 2, N, 0}}},
        {"NPC_ACTION", 617, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"sub_kind", 10, 1, N, 0}, {"action", 11, 1, N, 0}}},
        {"NPC_ACTION_MOVE", 617, 23, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"sub_kind", 10, 1, N, 1},
          {"dest_x", 11, 4, N, 0},
          {"dest_y", 15, 4, N, 0},
          {"travel", 19, 4, N, 500}}},
        {"NPC_ACTION_SPEAK", 617, 19, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"sub_kind", 10, 1, N, 2}, {"greeting", 15, 4, N, 0}}},
        // --- chat ---
        // A chat line: channel, speaker, name, a reserved word and the text's
        // length; the text follows as a tail (not terminated).
        {"PLAYER_CHAT", 228, 37, false, 0,
         {{"channel", 2, 1, N, 0},
          {"speaker_key", 3, 4, N, 0},
          {"speaker_index", 7, 4, N, 0},
          {"name", 11, 21, T, 0},
          {"reserved", 32, 4, N, 0},
          {"length", 36, 1, N, 0}}},
        // A face action of a character: expression and body action (-1 none).
        {"FACE_ACTION", 415, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"expression", 10, 1, N, 255}, {"action", 11, 1, N, 255}}},
        // The count of unread mails.
        {"NEW_MAIL_SIGN", 684, 8, false, 0, {{"count", 4, 4, N, 0}}},
        // What the client sends: a chat line (the terminated text of the
        // length n follows as a tail), a player's details asked by name, a
        // face action, the switch field.
        {"CHAT_SEND", 225, 33, false, 0,
         {{"channel", 2, 1, N, 0}, {"zero", 3, 8, N, 0}, {"target", 11, 21, T, 0}, {"length", 32, 1, N, 0}}},
        {"PLAYER_INFO_ASK", 747, 23, false, 0, {{"name", 2, 21, T, 0}}},
        {"FACE_ACTION_ASK", 414, 4, false, 0, {{"expression", 2, 1, N, 255}, {"action", 3, 1, N, 255}}},
        {"SWITCH_FLAGS", 582, 10, false, 0, {{"switches", 2, 8, N, 0}}},
        // --- the world's mouse: the client's requests toward another player ---
        // Joining the team of its leader; a trade; a PK or duel of a kind
        // (2 PK, 4 duel, 8 verbal duel, 9 verbal PK).
        {"TEAM_JOIN_ASK", 86, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"TRADE_ASK", 172, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"PK_ASK", 267, 14, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"kind", 10, 4, N, 2}}},
        // --- timed actions, gathering, crafting and stalls ---
        // A player's item use (duration in ms at 19) and its end (the
        // player at 10); a skill cast (caster at 5, kind 1 the caster, 2
        // its pet; duration at 23) and its end; a skill's effect.
        {"ITEM_USE", 308, 23, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"duration", 19, 4, N, 0}}},
        {"ITEM_USE_END", 758, 18, false, 0, {{"id_key", 10, 4, N, 0}, {"id_index", 14, 4, N, 0}}},
        {"SKILL_CAST", 220, 27, false, 0,
         {{"id_key", 5, 4, N, 0}, {"id_index", 9, 4, N, 0}, {"kind", 22, 1, N, 1}, {"duration", 23, 4, N, 0}}},
        {"SKILL_CAST_END", 756, 14, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"slot_kind", 10, 1, N, 0},
          {"skill", 11, 2, N, 0},
          {"level", 13, 1, N, 1}}},
        {"SKILL_EFFECT", 221, 21, false, 0,
         {{"kind", 2, 1, N, 0},
          {"id_key", 3, 4, N, 0},
          {"id_index", 7, 4, N, 0},
          {"effect", 11, 2, N, 0},
          {"value1", 13, 4, N, 0},
          {"value2", 17, 4, N, 0}}},
        // Gathering: begun by a player at a resource NPC (kind, duration in
        // ms), stopped (reason: non-zero gathers again), refused (error),
        // gaining nothing.
        {"GATHER_STARTED", 387, 21, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"npc_key", 10, 4, N, 0},
          {"npc_index", 14, 4, N, 0},
          {"kind", 18, 1, N, 0},
          {"duration", 19, 2, N, 0}}},
        {"GATHER_STOPPED", 391, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"reason", 10, 1, N, 0}}},
        {"GATHER_ERROR", 386, 3, false, 0, {{"error", 2, 1, N, 0}}},
        {"GAIN_FAILED", 388, 2, false, 0, {}},
        // Profession values and recipes.
        {"PROFESSION_EXP", 404, 8, false, 0, {{"profession", 2, 2, N, 0}, {"value", 4, 4, N, 0}}},
        {"PROFESSION_EXP_LIMIT", 407, 8, false, 0, {{"profession", 2, 2, N, 0}, {"value", 4, 4, N, 0}}},
        {"PROFESSION_SUBTYPE", 409, 8, false, 0, {{"profession", 2, 2, N, 0}, {"value", 4, 4, N, 0}}},
        {"PROFESSION_RECIPE", 410, 6, false, 0, {{"profession", 2, 2, N, 0}, {"recipe", 4, 2, N, 0}}},
        // Crafting begun by a player (a sound number for making and
        // disenchanting) and ended with a result.
        {"ENCHANT_START", 393, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"MAKE_START", 399, 12, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"sound", 10, 2, N, 0}}},
        {"DISENCHANT_START", 403, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"sound", 10, 2, N, 0}}},
        {"PROFESSION_STOP", 396, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"result", 10, 1, N, 0}}},
        // Stalls: opened (the name of the length follows as a tail),
        // closed, refused, goods sold.
        {"STALL_START", 489, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"length", 10, 1, N, 0}}},
        {"STALL_CANCEL", 491, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"STALL_START_ERROR", 488, 2, false, 0, {}},
        {"STALL_SALE", 496, 24, false, 0,
         {{"seller_key", 2, 4, N, 0},
          {"seller_index", 6, 4, N, 0},
          {"buyer_key", 10, 4, N, 0},
          {"buyer_index", 14, 4, N, 0},
          {"slot", 18, 1, N, 0},
          {"count", 19, 1, N, 1},
          {"value", 20, 4, N, 0}}},
        // The stall dialogs: a stall's goods shown (the advertisement, the
        // items in wire form with price and index, and the 101-byte pet
        // records follow as a tail), goods already sold, a viewer of the
        // own stall; what the client sends: a stall opened (name,
        // advertisement and goods as a tail), cancelled, its advertisement
        // renewed (as a tail), a good bought, another's stall left.
        {"STALL_INFO", 493, 15, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"token", 10, 1, N, 0},
          {"ad_length", 11, 1, N, 0},
          {"items_length", 12, 2, N, 0},
          {"pets", 14, 1, N, 0}}},
        {"STALL_ALREADY_SOLD", 497, 12, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"kind", 10, 1, N, 0}, {"index", 11, 1, N, 0}}},
        {"STALL_VIEWER", 952, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"STALL_OPEN_ASK", 487, 6, false, 0,
         {{"name_length", 2, 1, N, 0}, {"ad_length", 3, 1, N, 0}, {"items", 4, 1, N, 0}, {"pets", 5, 1, N, 0}}},
        {"STALL_CANCEL_ASK", 490, 2, false, 0, {}},
        {"STALL_AD_RENEW", 498, 3, false, 0, {{"length", 2, 1, N, 0}}},
        {"STALL_BUY", 495, 13, false, 0,
         {{"id_key", 2, 4, N, 0},
          {"id_index", 6, 4, N, 0},
          {"token", 10, 1, N, 0},
          {"kind", 11, 1, N, 0},
          {"index", 12, 1, N, 0}}},
        {"STALL_LEAVE", 494, 2, false, 0, {}},
        // What the client sends: the done requests, a skill used on a
        // target.
        {"ITEM_USE_DONE", 757, 2, false, 0, {}},
        {"SKILL_CAST_DONE", 755, 2, false, 0, {}},
        {"USE_ON_TARGET", 219, 15, false, 0,
         {{"slot", 2, 1, N, 0},
          {"arg", 3, 1, N, 0},
          {"kind", 4, 1, N, 0},
          {"id_key", 5, 4, N, 0},
          {"id_index", 9, 4, N, 0},
          {"value", 13, 1, N, 0},
          {"extra", 14, 1, N, 0}}},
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
        // --- the guild and the wedding dialogs ---
        // The guild record (its 1738 bytes at 10 after 8 unread ones, the
        // reason last: 1 founded, 2 joined), a member (reason 1 new, 2 listed),
        // an invitation (the inviter's name follows as a tail), a kick, a
        // leave, a rank, a dismissal, the announcement and a rank name (their
        // text follows as a tail), a member's state (kind 0 map, 1 online,
        // 2 level, 3 rank), an error, a player seen joining or leaving a
        // guild, the answer to a guild request (the name or the id follows
        // as a tail) and a member's new name.
        {"GUILD_DATA", 423, 1749, false, 0,
         {{"dbid", 10, 4, N, 0},
          {"name", 14, 21, T, 0},
          {"chairman", 35, 4, N, 0},
          {"rp", 44, 4, N, 0},
          {"dismiss", 60, 8, N, 0},
          {"announce", 836, 513, T, 0},
          {"rank0", 1606, 15, T, 0},
          {"rank1", 1621, 15, T, 0},
          {"rank2", 1636, 15, T, 0},
          {"rank3", 1651, 15, T, 0},
          {"rank4", 1666, 15, T, 0},
          {"rank5", 1681, 15, T, 0},
          {"reason", 1748, 1, N, 0}}},
        {"GUILD_INVITE", 431, 35, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"guild", 10, 4, N, 0}, {"guild_name", 14, 21, T, 0}}},
        {"GUILD_ADDMEMBER", 436, 39, false, 0,
         {{"dbid", 2, 4, N, 0},
          {"name", 6, 21, T, 0},
          {"contribute", 27, 4, N, 0},
          {"rank", 31, 1, N, 0},
          {"job", 32, 1, N, 1},
          {"level", 33, 2, N, 1},
          {"map", 35, 2, N, 0},
          {"online", 37, 1, N, 1},
          {"reason", 38, 1, N, 2}}},
        {"GUILD_KICK", 440, 10, false, 0, {{"kicker", 2, 4, N, 0}, {"kicked", 6, 4, N, 0}}},
        {"GUILD_LEAVE", 444, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        {"GUILD_RANK", 448, 7, false, 0, {{"dbid", 2, 4, N, 0}, {"rank", 6, 1, N, 0}}},
        {"GUILD_DISMISS", 449, 7, false, 0, {{"state", 2, 4, N, 0}, {"flag", 6, 1, N, 1}}},
        {"GUILD_ANNOUNCE", 453, 4, false, 0, {}},
        {"GUILD_MEMBERSTATE", 457, 12, false, 0, {{"kind", 2, 4, N, 0}, {"dbid", 6, 4, N, 0}, {"value", 10, 2, N, 0}}},
        {"GUILD_ERROR", 465, 3, false, 0, {{"code", 2, 1, N, 0}}},
        {"GUILD_RANKNAME", 475, 5, false, 0, {{"rank", 2, 1, N, 0}, {"length", 3, 2, N, 0}}},
        {"GUILD_JOIN", 628, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"GUILD_EXIT", 629, 10, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}}},
        {"GUILD_BACK", 670, 8, false, 0, {{"result", 6, 1, N, 0}, {"by_name", 7, 1, N, 0}}},
        {"GUILD_MEMBERNAME", 812, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        // The wedding slots: the day's table (the count, then 65 bytes a
        // slot as a tail: the slot number and the 64-byte slot), one slot,
        // a slot's guest maximum, a booking cancelled, a part of the guest
        // list (26 bytes a guest as a tail; show 1 on the last part).
        {"APPLY_WEDDING", 505, 3, false, 0, {{"count", 2, 1, N, 0}}},
        {"APPLY_WEDDING_TIME", 507, 67, false, 0,
         {{"slot", 2, 1, N, 0},
          {"bridegroom", 3, 4, N, 0},
          {"bride", 7, 4, N, 0},
          {"bridegroom_name", 11, 21, T, 0},
          {"bride_name", 32, 21, T, 0},
          {"guest_max", 53, 2, N, 0},
          {"start", 55, 4, N, 0},
          {"middle", 59, 4, N, 0},
          {"end", 63, 4, N, 0}}},
        {"ADD_WEDDING_GUEST_MAX", 509, 5, false, 0, {{"slot", 2, 1, N, 0}, {"guest_max", 3, 2, N, 0}}},
        {"DEL_WEDDING_APPLY", 511, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"WEDDING_ADD_GUEST", 513, 5, false, 0, {{"show", 2, 1, N, 0}, {"count", 3, 2, N, 0}}},
        // What the client sends: a guild founded, a player invited by name
        // (the name and its zero follow as a tail), the answer to an
        // invitation, a member kicked, the guild left, a member's new rank,
        // the announcement and a rank name (their bytes follow as a tail);
        // a wedding slot booked, its guest maximum raised, its booking
        // cancelled, guests invited (kind 1 a name, 2 an id, 3 friends,
        // 4 guild members; the payload follows as a tail) and the guest
        // list asked for again.
        {"GUILD_CREATE", 424, 23, false, 0, {{"name", 2, 21, T, 0}}},
        {"GUILD_INVITE_NAME", 428, 3, false, 0, {{"length", 2, 1, N, 0}}},
        {"GUILD_INVITE_ANSWER", 432, 15, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"guild", 10, 4, N, 0}, {"answer", 14, 1, N, 0}}},
        {"GUILD_KICK_ASK", 437, 6, false, 0, {{"dbid", 2, 4, N, 0}}},
        {"GUILD_LEAVE_ASK", 441, 3, false, 0, {{"mode", 2, 1, N, 1}}},
        {"GUILD_RANK_ASK", 445, 7, false, 0, {{"dbid", 2, 4, N, 0}, {"rank", 6, 1, N, 0}}},
        {"GUILD_ANNOUNCE_ASK", 450, 4, false, 0, {{"length", 2, 2, N, 0}}},
        {"GUILD_RANKNAME_ASK", 472, 5, false, 0, {{"rank", 2, 1, N, 0}, {"length", 3, 2, N, 0}}},
        {"WEDDING_APPLY", 506, 5, false, 0, {{"slot", 2, 1, N, 0}, {"guest_max", 3, 2, N, 0}}},
        {"WEDDING_GUEST_MAX_ASK", 508, 5, false, 0, {{"slot", 2, 1, N, 0}, {"guest_max", 3, 2, N, 0}}},
        {"WEDDING_CANCEL", 510, 5, false, 0, {{"slot", 2, 1, N, 0}, {"zero", 3, 2, N, 0}}},
        {"WEDDING_GUEST_ASK", 512, 5, false, 0, {{"kind", 2, 1, N, 0}, {"count", 3, 2, N, 0}}},
        {"WEDDING_GUESTS_AGAIN", 516, 2, false, 0, {}},
        // --- titles, the information card and the hair style dialog ---
        // A player's worn title (255: none), a title lost and one gained;
        // another player's equipment for the card (the items' network
        // forms follow as a tail); what the client sends: a title chosen,
        // and a hair style and colour with the hair item's inventory slot.
        {"TITLE_SELECT", 379, 11, false, 0, {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"title", 10, 1, N, 0}}},
        {"TITLE_DEL", 380, 3, false, 0, {{"title", 2, 1, N, 0}}},
        {"TITLE_ADD", 419, 3, false, 0, {{"title", 2, 1, N, 0}}},
        {"EQUIP_INFO", 547, 4, false, 0, {{"item_bytes", 2, 2, N, 0}}},
        {"TITLE_SELECT_ASK", 378, 3, false, 0, {{"title", 2, 1, N, 0}}},
        {"SHELL_CHANGE", 733, 14, false, 0, {{"slot", 2, 4, N, 0}, {"style", 6, 4, N, 0}, {"colour", 10, 4, N, 0}}},
        // --- the mailbox ---
        // The title list (result, a byte kept unused, the letter count; the
        // letters follow as a tail); a letter's content (result, id, text
        // length; the text and the attachments follow as a tail); the
        // results of sending (the recipient follows as a tail), taking an
        // attachment (position 0: the money), deleting, returning and
        // forwarding.
        {"MAIL_TITLES", 685, 5, false, 0, {{"result", 2, 1, N, 0}, {"extra", 3, 1, N, 0}, {"count", 4, 1, N, 0}}},
        {"MAIL_SEND_RESULT", 686, 3, false, 0, {{"result", 2, 1, N, 0}}},
        {"MAIL_CONTEXT", 687, 13, false, 0,
         {{"result", 2, 1, N, 0}, {"id_low", 3, 4, N, 0}, {"id_high", 7, 4, N, 0}, {"length", 11, 2, N, 0}}},
        {"MAIL_TAKE_RESULT", 688, 17, false, 0, {{"result", 2, 1, N, 0}, {"position", 16, 1, N, 0}}},
        {"MAIL_DELETE_RESULT", 689, 16, false, 0,
         {{"result", 2, 1, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}}},
        {"MAIL_RETURN_RESULT", 690, 16, false, 0,
         {{"result", 2, 1, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}}},
        {"MAIL_FORWARD_RESULT", 691, 16, false, 0,
         {{"result", 2, 1, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}}},
        // What the client sends: a letter (its fields follow as a tail), a
        // letter's content asked for, an attachment or the money taken, a
        // letter deleted, returned or forwarded; the older mail list's open
        // and button requests.
        {"MAIL_SEND_ASK", 678, 2, false, 0, {}},
        {"MAIL_CONTEXT_ASK", 679, 16, false, 0,
         {{"zero", 2, 6, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}}},
        {"MAIL_TAKE", 680, 24, false, 0,
         {{"zero", 2, 6, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}, {"position", 16, 1, N, 0},
          {"rest", 17, 7, N, 0}}},
        {"MAIL_DELETE", 681, 16, false, 0, {{"zero", 2, 6, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}}},
        {"MAIL_RETURN", 682, 16, false, 0, {{"zero", 2, 6, N, 0}, {"id_low", 8, 4, N, 0}, {"id_high", 12, 4, N, 0}}},
        {"MAIL_FORWARD", 683, 72, false, 0,
         {{"zero", 2, 6, N, 0},
          {"id_low", 8, 4, N, 0},
          {"id_high", 12, 4, N, 0},
          {"recipient", 16, 21, T, 0},
          {"title", 37, 30, T, 0},
          {"rest", 67, 5, N, 0}}},
        {"MAIL_OLD_OPEN", 162, 6, false, 0, {{"mail", 2, 4, N, 0}}},
        {"MAIL_OLD_BUTTON", 158, 6, false, 0, {{"value", 2, 4, N, 0}}},
        // --- professions and crafting ---
        // The player's professions (count, then 62-byte records as a tail:
        // u16 type, sub type, experience, limit, twelve recipe words), one
        // profession added (its record as the tail), one removed; a making
        // begun with its time in ms. What the client sends: a making asked
        // for, its end (recipe, type, the crafting NPC, the entry count;
        // the (slot, count) entries as a tail, or nothing at all for a
        // cancel), a profession forgotten and a profession action stopped.
        {"PROFESSION_LIST", 382, 4, false, 0, {{"count", 2, 2, N, 0}}},
        {"PROFESSION_ADD", 384, 2, false, 0, {}},
        {"PROFESSION_REMOVE", 406, 4, false, 0, {{"profession", 2, 2, N, 0}}},
        {"MAKE_START_TIMED", 399, 18, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"sound", 10, 2, N, 0}, {"time", 14, 4, N, 0}}},
        {"MAKE_ASK", 397, 6, false, 0, {{"profession", 2, 2, N, 0}, {"recipe", 4, 2, N, 0}}},
        {"MAKE_END", 398, 15, false, 0,
         {{"recipe", 2, 2, N, 0},
          {"profession", 4, 2, N, 0},
          {"npc_key", 6, 4, N, 0},
          {"npc_index", 10, 4, N, 0},
          {"count", 14, 1, N, 0}}},
        {"PROFESSION_FORGET", 405, 4, false, 0, {{"profession", 2, 2, N, 0}}},
        {"PROFESSION_STOP_ASK", 408, 2, false, 0, {}},
        // --- the NPC shops, the workbench, gem removal and giving ---
        // What the client sends a shop: a purchase (goods index, inventory
        // slot, count), a sale (slot, count), a buy-back (slot), a repair of
        // an inventory item and of a worn item (slot).
        {"SHOP_BUY", 245, 6, false, 0, {{"goods", 2, 1, N, 0}, {"slot", 3, 1, N, 0}, {"count", 4, 2, N, 0}}},
        {"SHOP_SELL", 246, 5, false, 0, {{"slot", 2, 1, N, 0}, {"count", 3, 2, N, 0}}},
        {"SHOP_RESTORE", 247, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"SHOP_FIX_ITEM", 311, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"SHOP_FIX_EQUIP", 332, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        // A composite request: the mode and the count n of source slots;
        // the n slots, in mode 6 the 8-byte compound key, and the third
        // cell's slot follow as a tail.
        {"COMPOSITE", 477, 4, false, 0, {{"mode", 2, 1, N, 0}, {"count", 3, 1, N, 0}}},
        // Gem removal: two zero words, the equipment's slot, the gem's place.
        {"GEM_REMOVE_ASK", 485, 12, false, 0,
         {{"zero1", 2, 4, N, 0}, {"zero2", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"position", 11, 1, N, 0}}},
        // A gift: the target's kind (1 an NPC), its id, the inventory slot
        // (255 none), count and gold; a pet given (pet slot).
        {"GIVE_ITEM_ASK", 340, 21, false, 0,
         {{"kind", 2, 1, N, 0},
          {"id_key", 3, 4, N, 0},
          {"id_index", 7, 4, N, 0},
          {"slot", 11, 1, N, 255},
          {"count", 12, 4, N, 0},
          {"gold", 16, 4, N, 0},
          {"zero", 20, 1, N, 0}}},
        {"GIVE_PET_ASK", 343, 13, false, 0,
         {{"kind", 2, 1, N, 0}, {"id_key", 3, 4, N, 0}, {"id_index", 7, 4, N, 0}, {"pet", 11, 1, N, 0},
          {"zero", 12, 1, N, 0}}},
        // The workbench's answers through the inventory: a quality raised
        // (the acting character, the slot, the new item id, the property
        // step) and a failed raise (slot, endurance lost, result 1 kept).
        {"ITEM_QUALITY", 478, 16, false, 0,
         {{"char_key", 2, 4, N, 0}, {"char_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"item", 11, 4, N, 0},
          {"property", 15, 1, N, 0}}},
        {"ITEM_QUALITY_FAILED", 479, 14, false, 0,
         {{"char_key", 2, 4, N, 0}, {"char_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"loss", 11, 2, N, 0},
          {"result", 13, 1, N, 1}}},
        // --- the sale board and the sale packet ---
        // The own packet (the byte count; the sale records in their
        // network form, item then u32 price, follow as a tail), a good sold
        // (seller's database id, packet slot), an item into or out of a
        // packet (4 unread bytes, the owner, the source container and index;
        // the sale record follows as a tail), a slot emptied, a good moved
        // inside a packet (the owner, 4 unread bytes, from, to). Another
        // player's goods ride on OTHER_APPEAR: stall_bytes counts the sale
        // records given as its tail after the state block.
        {"SALE_LIST", 294, 4, false, 0, {{"length", 2, 2, N, 0}}},
        {"SALE_BUY_ANSWER", 319, 7, false, 0, {{"seller", 2, 4, N, 0}, {"slot", 6, 1, N, 0}}},
        {"SALE_SWAP", 320, 16, false, 0,
         {{"id_key", 6, 4, N, 0}, {"id_index", 10, 4, N, 0}, {"from_type", 14, 1, N, 0}, {"from_index", 15, 1, N, 0}}},
        {"SALE_COUNT", 324, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        {"SALE_MOVE", 417, 16, false, 0,
         {{"id_key", 2, 4, N, 0}, {"id_index", 6, 4, N, 0}, {"from", 14, 1, N, 0}, {"to", 15, 1, N, 0}}},
        // What the client sends: a purchase (the seller's database id and
        // the good's 61-byte sale record: id, slot, count, maximum, 48 zero
        // bytes, price), a put with its price (source container and index,
        // packet slot), a slot taken back.
        {"SALE_BUY", 314, 67, false, 0,
         {{"seller", 2, 4, N, 0},
          {"item", 6, 4, N, 0},
          {"slot", 10, 1, N, 0},
          {"count", 11, 2, N, 0},
          {"endure_max", 13, 2, N, 0},
          {"zero", 15, 48, B, 0},
          {"price", 63, 4, N, 0}}},
        {"SALE_PUT", 321, 9, false, 0,
         {{"price", 2, 4, N, 0}, {"from_type", 6, 1, N, 0}, {"from_index", 7, 1, N, 0}, {"slot", 8, 1, N, 0}}},
        {"SALE_TAKE_BACK", 322, 3, false, 0, {{"slot", 2, 1, N, 0}}},
        // The bank: its move and abandon answers, and the client's move,
        // deposit and withdraw requests (each two slot bytes). The house
        // item box's deposit, withdraw and move requests (two slot bytes,
        // the key's slot, a zero byte). The VIP teleport with a 22-byte
        // name field ending in 0.
        {"BANK_MOVE", 337, 4, false, 0, {{"from", 2, 1, N, 0}, {"to", 3, 1, N, 0}}},
        {"BANK_ABANDON", 625, 7, false, 0, {{"slot", 2, 1, N, 0}, {"item", 3, 4, N, 0}}},
        {"BANK_MOVE_ASK", 334, 4, false, 0, {{"from", 2, 1, N, 0}, {"to", 3, 1, N, 0}}},
        {"BANK_DEPOSIT_ASK", 335, 4, false, 0, {{"slot", 2, 1, N, 0}, {"bank", 3, 1, N, 0}}},
        {"BANK_WITHDRAW_ASK", 336, 4, false, 0, {{"bank", 2, 1, N, 0}, {"slot", 3, 1, N, 0}}},
        {"HOME_DEPOSIT_ITEM_ASK", 837, 6, false, 0,
         {{"slot", 2, 1, N, 0}, {"box", 3, 1, N, 0}, {"key", 4, 1, N, 0}, {"zero", 5, 1, N, 0}}},
        {"HOME_WITHDRAW_ITEM_ASK", 841, 6, false, 0,
         {{"box", 2, 1, N, 0}, {"slot", 3, 1, N, 0}, {"key", 4, 1, N, 0}, {"zero", 5, 1, N, 0}}},
        {"HOME_MOVE_ITEM_ASK", 833, 6, false, 0,
         {{"from", 2, 1, N, 0}, {"to", 3, 1, N, 0}, {"key", 4, 1, N, 0}, {"zero", 5, 1, N, 0}}},
        {"VIP_TELEPORT_ASK", 784, 24, false, 0, {{"name", 2, 22, T, 0}}},
        // --- pet properties, faith and the pet operations' answers ---
        // A pet's faith (tenths); one value of a pet (the property code, the
        // value, extra0/extra1: the experience gained or the owner's id);
        // several values (count entries of u8 code and i32 value follow as
        // a tail; refresh 1 selects the pet again afterwards).
        {"PET_UPDATE_FAITH", 214, 5, false, 0, {{"slot", 2, 1, N, 0}, {"faith", 3, 2, N, 0}}},
        {"PET_PROPERTY", 374, 16, false, 0,
         {{"slot", 2, 1, N, 0}, {"code", 3, 1, N, 0}, {"value", 4, 4, N, 0}, {"extra0", 8, 4, N, 0},
          {"extra1", 12, 4, N, 0}}},
        {"PET_PROPERTYS", 586, 13, false, 0,
         {{"slot", 2, 1, N, 0}, {"refresh", 3, 1, N, 0}, {"count", 4, 1, N, 0}, {"extra0", 5, 4, N, 0},
          {"extra1", 9, 4, N, 0}}},
        // The answers name the acting player first; an extraction the
        // inventory slot and the two item parameters, a domestication the
        // four new base attributes, the skill places their new count, a
        // forgotten skill its place.
        {"PET_EXTRACT", 524, 14, false, 0,
         {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}, {"slot", 10, 1, N, 0}, {"param16", 11, 2, N, 0},
          {"param8", 13, 1, N, 0}}},
        {"PET_EXTRACT_FAILED", 525, 10, false, 0, {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}}},
        {"PET_COMPOUND", 526, 11, false, 0,
         {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}, {"pet", 10, 1, N, 0}}},
        {"PET_COMPOUND_FAILED", 527, 10, false, 0, {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}}},
        {"PET_DOMESTICATE", 528, 19, false, 0,
         {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}, {"pet", 10, 1, N, 0}, {"str", 11, 2, N, 0},
          {"vit", 13, 2, N, 0}, {"agi", 15, 2, N, 0}, {"int", 17, 2, N, 0}}},
        {"PET_DOMESTICATE_FAILED", 529, 10, false, 0, {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}}},
        {"PET_SKILLCARD", 530, 11, false, 0,
         {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}, {"pet", 10, 1, N, 0}}},
        {"PET_SKILLCARD_FAILED", 531, 10, false, 0, {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}}},
        {"PET_SKILLMAXNUM", 532, 12, false, 0,
         {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}, {"pet", 10, 1, N, 0}, {"places", 11, 1, N, 0}}},
        {"PET_SKILLMAXNUM_FAILED", 533, 10, false, 0, {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}}},
        {"PET_SKILLFORGET", 534, 12, false, 0,
         {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}, {"pet", 10, 1, N, 0}, {"place", 11, 1, N, 0}}},
        {"PET_SKILLFORGET_FAILED", 535, 10, false, 0, {{"player_key", 2, 4, N, 0}, {"player_index", 6, 4, N, 0}}},
        // --- the house pet box ---
        // What the box asks: a boxed pet moved, a pet of the list deposited,
        // a boxed pet withdrawn into a list slot, a boxed pet put on (flag
        // 1) or taken off (0) a feeding place; each with the inventory slot
        // of the key, reserved bytes zero.
        {"HOME_MOVEPET_ASK", 845, 6, false, 0,
         {{"from", 2, 1, N, 0}, {"to", 3, 1, N, 0}, {"key", 4, 1, N, 0}, {"zero", 5, 1, N, 0}}},
        {"HOME_DEPOSITPET_ASK", 849, 6, false, 0,
         {{"pet", 2, 1, N, 0}, {"box", 3, 1, N, 0}, {"key", 4, 1, N, 0}, {"zero", 5, 1, N, 0}}},
        {"HOME_WITHDRAWPET_ASK", 853, 6, false, 0,
         {{"box", 2, 1, N, 0}, {"slot", 3, 1, N, 0}, {"key", 4, 1, N, 0}, {"zero", 5, 1, N, 0}}},
        {"HOME_SETFEEDPET_ASK", 857, 12, false, 0,
         {{"key", 2, 1, N, 0}, {"zero", 3, 5, N, 0}, {"box", 8, 1, N, 0}, {"place", 9, 1, N, 0}, {"flag", 10, 1, N, 0},
          {"zero2", 11, 1, N, 0}}},
        // The own house with two boxed pets of a level and experience of
        // their own, for the box's feeding (the rest as HOME_QUERY).
        {"HOME_QUERY_PETS", 824, 6168, false, 0,
         {{"id", 4, 4, N, 0xffff}, {"zone", 8, 4, N, 0}, {"address", 12, 4, N, 0}, {"house_type", 28, 4, N, 0},
          {"pet_max", 53, 1, N, 0}, {"pet0_id", 5184, 4, N, 0}, {"pet0_slot", 5188, 1, N, 0},
          {"pet0_monster", 5189, 4, N, 0}, {"pet0_level", 5214, 1, N, 1}, {"pet0_exp", 5215, 4, N, 0},
          {"pet1_id", 5280, 4, N, 0}, {"pet1_slot", 5284, 1, N, 0}, {"pet1_monster", 5285, 4, N, 0},
          {"pet1_level", 5310, 1, N, 1}, {"pet1_exp", 5311, 4, N, 0}, {"energy", 6144, 4, N, 0},
          {"energy_max", 6148, 4, N, 0}, {"feed0", 6152, 1, N, 255}, {"feed1", 6153, 1, N, 255},
          {"feed2", 6154, 1, N, 255}, {"feed3", 6155, 1, N, 255}, {"feed4", 6156, 1, N, 255},
          {"last_feed", 6160, 4, N, 0}}},
        // --- teaching and the books ---
        // Learning an offered skill or recipe by its place in the offer (the
        // teach index); the monster book's 1024 recorded bits and one
        // number recorded; a teleport to a log-book entry's place.
        {"TEACH_LEARN_SKILL", 253, 4, false, 0, {{"index", 2, 2, N, 0}}},
        {"TEACH_LEARN_RECIPE", 255, 4, false, 0, {{"index", 2, 2, N, 0}}},
        {"MOB_BOOK_DATA", 594, 130, false, 0, {{"bits", 2, 128, B, 0}}},
        {"MOB_BOOK_ADD", 597, 4, false, 0, {{"book", 2, 2, N, 0}}},
        {"BOOK_TELEPORT", 580, 4, false, 0, {{"entry", 2, 2, N, 0}}},
        // --- the item mall, the gamble shop, glass balls and renaming ---
        // The mall (its opening request is MALL_OPEN, a category's goods
        // MALL_ITEM): the account's balances; a category asked for; a
        // purchase (the text's length with its terminator; the text follows
        // as a tail). The mall's errors are WORLD_ERROR codes 135 to 140
        // and 159.
        {"MALL_ACCOUNT", 641, 10, false, 0, {{"points", 2, 4, N, 0}, {"bonus", 6, 4, N, 0}}},
        {"MALL_LIST_ASK", 634, 6, false, 0, {{"category", 2, 4, N, 0}}},
        {"MALL_BUY", 644, 4, false, 0, {{"length", 2, 2, N, 0}}},
        // A gamble good bought; glass balls bought; a glass-ball shop
        // purchase (goods index, inventory slot, count); a rename (the rename
        // item's slot, the name in a 21-byte field).
        {"GAMBLE_BUY", 469, 3, false, 0, {{"index", 2, 1, N, 0}}},
        {"GLASSBALL_BUY", 471, 4, false, 0, {{"count", 2, 2, N, 0}}},
        {"GLASSBALL_SHOP_BUY", 470, 6, false, 0, {{"goods", 2, 1, N, 0}, {"slot", 3, 1, N, 0}, {"count", 4, 2, N, 0}}},
        {"RENAME_ASK", 804, 24, false, 0, {{"slot", 2, 1, N, 0}, {"name", 3, 21, B, 0}}},
    };
}

std::string at(int line, const std::string& what) { return std::to_string(line) + ": " + what; }

// Splits on blanks; a quoted text is one token, quotes kept.
bool tokenize(const std::string& line, std::vector<std::string>& tokens, std::string& error) {
    size_t i = 0;
    while (i < line.size()) {
        if (std::isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
            continue;
        }
        std::string token;
        bool quoted = false;
        while (i < line.size() && (quoted || !std::isspace(static_cast<unsigned char>(line[i])))) {
            const char c = line[i++];
            if (c == '"') quoted = !quoted;
            if (c == '\\' && quoted && i < line.size()) {
                token += c;
                token += line[i++];
                continue;
            }
            token += c;
        }
        if (quoted) {
            error = "unterminated text";
            return false;
        }
        tokens.push_back(token);
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool parseNumber(const std::string& text, uint64_t& out) {
    if (text.empty()) return false;
    uint64_t v = 0;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        if (text.size() > 18) return false;
        for (size_t i = 2; i < text.size(); ++i) {
            const int d = hexDigit(text[i]);
            if (d < 0) return false;
            v = v * 16 + static_cast<uint64_t>(d);
        }
    } else {
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
            if (next / 10 != v) return false;  // overflow
            v = next;
        }
    }
    out = v;
    return true;
}

bool parseValue(const std::string& text, Value& out, std::string& error) {
    if (!text.empty() && text[0] == '"') {
        if (text.size() < 2 || text.back() != '"') {
            error = "bad text " + text;
            return false;
        }
        out.kind = Value::Kind::Text;
        out.bytes.clear();
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            char c = text[i];
            if (c == '\\') {
                if (i + 2 >= text.size()) {
                    error = "bad escape in " + text;
                    return false;
                }
                const char e = text[++i];
                if (e == 'x') {
                    const int hi = i + 1 < text.size() - 1 ? hexDigit(text[i + 1]) : -1;
                    const int lo = i + 2 < text.size() - 1 ? hexDigit(text[i + 2]) : -1;
                    if (hi < 0 || lo < 0) {
                        error = "bad \\x escape in " + text;
                        return false;
                    }
                    c = static_cast<char>(hi * 16 + lo);
                    i += 2;
                } else if (e == '\\' || e == '"') {
                    c = e;
                } else {
                    error = "bad escape in " + text;
                    return false;
                }
            }
            out.bytes += c;
        }
        return true;
    }
    if (text.rfind("$port(", 0) == 0 && text.back() == ')') {
        const auto role = parseRole(text.substr(6, text.size() - 7));
        if (!role) {
            error = "unknown role in " + text;
            return false;
        }
        out.kind = Value::Kind::Port;
        out.portRole = *role;
        return true;
    }
    out.kind = Value::Kind::Number;
    if (!parseNumber(text, out.number)) {
        error = "bad value " + text;
        return false;
    }
    return true;
}

bool fits(const FieldLayout& f, const Value& v, std::string& error) {
    if (f.kind == FieldKind::Number) {
        if (v.kind == Value::Kind::Text) {
            error = std::string("field ") + f.name + " takes a number";
            return false;
        }
        if (v.kind == Value::Kind::Number && f.width < 8 && (v.number >> (8 * f.width)) != 0) {
            error = std::string("value too wide for field ") + f.name;
            return false;
        }
        if (v.kind == Value::Kind::Port && f.width < 2) {
            error = std::string("a port does not fit field ") + f.name;
            return false;
        }
        return true;
    }
    if (v.kind != Value::Kind::Text) {
        error = std::string("field ") + f.name + " takes a quoted text";
        return false;
    }
    // A text keeps its terminator inside the field.
    const size_t room = f.kind == FieldKind::Text ? f.width - 1 : f.width;
    if (v.bytes.size() > room) {
        error = std::string("text too long for field ") + f.name;
        return false;
    }
    // A text field ends at its first zero byte: one inside would cut it.
    if (f.kind == FieldKind::Text && v.bytes.find('\0') != std::string::npos) {
        error = std::string("a zero byte inside the text of field ") + f.name;
        return false;
    }
    return true;
}

uint64_t numberOf(const Value& v, const uint16_t ports[kRoleCount]) {
    return v.kind == Value::Kind::Port ? ports[static_cast<int>(v.portRole)] : v.number;
}

uint64_t readNumber(const uint8_t* p, uint32_t width) {
    uint64_t v = 0;
    for (uint32_t i = 0; i < width; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

std::string printable(const uint8_t* p, size_t n) {
    std::string s = "\"";
    char buf[8];
    for (size_t i = 0; i < n; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\') {
            s += static_cast<char>(p[i]);
        } else {
            std::snprintf(buf, sizeof buf, "\\x%02X", p[i]);
            s += buf;
        }
    }
    return s + "\"";
}

}  // namespace

const char* roleName(Role role) {
    switch (role) {
        case Role::Login: return "login";
        case Role::Select: return "select";
        case Role::Game: return "game";
        case Role::Game2: return "game2";
    }
    return "?";
}

std::optional<Role> parseRole(const std::string& text) {
    if (text == "login") return Role::Login;
    if (text == "select") return Role::Select;
    if (text == "game") return Role::Game;
    if (text == "game2") return Role::Game2;
    return std::nullopt;
}

const FieldLayout* MessageLayout::field(const std::string& fieldName) const {
    for (const FieldLayout& f : fields) {
        if (fieldName == f.name) return &f;
    }
    return nullptr;
}

const std::vector<MessageLayout>& messageTable() {
    static const std::vector<MessageLayout> table = makeTable();
    return table;
}

const MessageLayout* findMessage(const std::string& name) {
    for (const MessageLayout& m : messageTable()) {
        if (name == m.name) return &m;
    }
    return nullptr;
}

bool parseLine(const std::string& line, Step& step, std::string& error) {
    error.clear();
    std::vector<std::string> tokens;
    if (!tokenize(line, tokens, error)) return false;
    if (tokens.empty() || tokens[0][0] == '#') return false;
    step = Step{};
    const std::string& verb = tokens[0];
    if (verb == "mark") {
        if (tokens.size() != 2) {
            error = "mark takes one label";
            return false;
        }
        step.kind = Step::Kind::Mark;
        step.label = tokens[1];
        return true;
    }
    if (verb == "round") {
        const auto role = tokens.size() >= 2 ? parseRole(tokens[1]) : std::nullopt;
        if (!role) {
            error = "round needs a role";
            return false;
        }
        step.kind = Step::Kind::Round;
        step.role = *role;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const size_t eq = tokens[i].find('=');
            const std::string name = eq == std::string::npos ? tokens[i] : tokens[i].substr(0, eq);
            char* end = nullptr;
            const std::string text = eq == std::string::npos ? std::string() : tokens[i].substr(eq + 1);
            const long value = std::strtol(text.c_str(), &end, 0);
            if (text.empty() || *end != '\0') {
                error = "expected name=number, got " + tokens[i];
                return false;
            }
            if (name == "user") step.roundUser = static_cast<int32_t>(value);
            else if (name == "pet") step.roundPet = static_cast<int32_t>(value);
            else if (name == "damage") step.roundDamage = static_cast<int32_t>(value);
            else if (name == "escaped") step.roundEscaped = value != 0;
            else if (name == "aim") step.roundAim = static_cast<int32_t>(value);
            else {
                error = "round has no option " + name;
                return false;
            }
        }
        return true;
    }
    if (verb != "expect" && verb != "send" && verb != "send-raw" && verb != "close") {
        error = "unknown step " + verb;
        return false;
    }
    if (tokens.size() < 2) {
        error = verb + " needs a role";
        return false;
    }
    const auto role = parseRole(tokens[1]);
    if (!role) {
        error = "unknown role " + tokens[1];
        return false;
    }
    step.role = *role;
    if (verb == "close") {
        if (tokens.size() != 2) {
            error = "close takes only a role";
            return false;
        }
        step.kind = Step::Kind::Close;
        return true;
    }
    if (verb == "send-raw") {
        step.kind = Step::Kind::SendRaw;
        for (size_t i = 2; i < tokens.size(); ++i) {
            const std::string& t = tokens[i];
            if (t.size() % 2 != 0) {
                error = "bad hex bytes " + t;
                return false;
            }
            for (size_t j = 0; j < t.size(); j += 2) {
                const int hi = hexDigit(t[j]);
                const int lo = hexDigit(t[j + 1]);
                if (hi < 0 || lo < 0) {
                    error = "bad hex bytes " + t;
                    return false;
                }
                step.raw.push_back(static_cast<uint8_t>(hi * 16 + lo));
            }
        }
        return true;
    }
    step.kind = verb == "expect" ? Step::Kind::Expect : Step::Kind::Send;
    if (tokens.size() < 3) {
        error = verb + " needs a message";
        return false;
    }
    step.message = findMessage(tokens[2]);
    if (step.message == nullptr) {
        error = "unknown message " + tokens[2];
        return false;
    }
    if (step.kind == Step::Kind::Send && step.message->event) {
        error = "a connection event cannot be sent";
        return false;
    }
    for (size_t i = 3; i < tokens.size(); ++i) {
        const size_t eq = tokens[i].find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "expected field=value, got " + tokens[i];
            return false;
        }
        const std::string name = tokens[i].substr(0, eq);
        Value value;
        if (!parseValue(tokens[i].substr(eq + 1), value, error)) return false;
        if (name == "seed" && step.kind == Step::Kind::Send) {
            if (value.kind != Value::Kind::Number || value.number > 0xFFFF) {
                error = "seed takes a 16-bit number";
                return false;
            }
            step.seed = static_cast<uint16_t>(value.number);
            continue;
        }
        if (name == "size" && step.kind == Step::Kind::Send) {
            if (value.kind != Value::Kind::Number || value.number > 0xFFFF) {
                error = "size takes a number below 65536";
                return false;
            }
            step.size = static_cast<uint32_t>(value.number);
            continue;
        }
        if (name == "tail" && (step.kind == Step::Kind::Send || step.kind == Step::Kind::Expect)) {
            if (value.kind != Value::Kind::Text) {
                error = "tail takes a quoted text";
                return false;
            }
            step.tail = value.bytes;
            continue;
        }
        const FieldLayout* f = step.message->field(name);
        if (f == nullptr) {
            error = "unknown field " + name + " of " + step.message->name;
            return false;
        }
        if (!fits(*f, value, error)) return false;
        // Named twice, the record would hold one value and the step claim
        // the other.
        for (const FieldValue& earlier : step.fields)
            if (earlier.field == f) {
                error = "field " + name + " given twice";
                return false;
            }
        step.fields.push_back({f, value});
    }
    return true;
}

bool parseScenario(const std::string& text, const std::string& fileName, Scenario& out, std::string& error) {
    out = Scenario{};
    out.fileName = fileName;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Step step;
        std::string what;
        if (parseLine(line, step, what)) {
            step.line = number;
            out.steps.push_back(std::move(step));
        } else if (!what.empty()) {
            error = fileName + ":" + at(number, what);
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> buildRecord(const MessageLayout& message, const std::vector<FieldValue>& fields,
                                 const uint16_t ports[kRoleCount]) {
    std::vector<uint8_t> record(message.size, 0);
    if (record.size() >= 2) {
        record[0] = static_cast<uint8_t>(message.id);
        record[1] = static_cast<uint8_t>(message.id >> 8);
    }
    auto putNumber = [&record](const FieldLayout& f, uint64_t v) {
        for (uint32_t i = 0; i < f.width; ++i) record[f.offset + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    for (const FieldLayout& f : message.fields) {
        if (f.kind == FieldKind::Number) putNumber(f, f.defaultValue);
    }
    for (const FieldValue& fv : fields) {
        if (fv.field->kind == FieldKind::Number) {
            putNumber(*fv.field, numberOf(fv.value, ports));
        } else {
            std::memcpy(record.data() + fv.field->offset, fv.value.bytes.data(), fv.value.bytes.size());
        }
    }
    return record;
}

std::vector<uint8_t> buildStepRecord(const Step& step, const uint16_t ports[kRoleCount]) {
    std::vector<uint8_t> record = buildRecord(*step.message, step.fields, ports);
    if (step.size) record.resize(*step.size, 0);
    record.insert(record.end(), step.tail.begin(), step.tail.end());
    return record;
}

std::string compareRecord(const MessageLayout& message, const std::vector<FieldValue>& fields,
                          const uint16_t ports[kRoleCount], const uint8_t* record, uint32_t length,
                          const std::string& tail) {
    std::ostringstream diff;
    if (length < 2) {
        diff << "a record of " << length << " bytes, expected " << message.name << "\n";
        return diff.str();
    }
    const uint16_t id = static_cast<uint16_t>(record[0] | (record[1] << 8));
    if (id != message.id) diff << "id " << id << ", expected " << message.id << " (" << message.name << ")\n";
    const size_t expected = message.size + tail.size();
    if (length != expected) diff << "length " << length << ", expected " << expected << "\n";
    if (!diff.str().empty()) return diff.str();
    if (!tail.empty() && std::memcmp(record + message.size, tail.data(), tail.size()) != 0) {
        diff << "tail = " << printable(record + message.size, tail.size()) << ", expected "
             << printable(reinterpret_cast<const uint8_t*>(tail.data()), tail.size()) << "\n";
    }
    for (const FieldValue& fv : fields) {
        const FieldLayout& f = *fv.field;
        const uint8_t* p = record + f.offset;
        if (f.kind == FieldKind::Number) {
            const uint64_t want = numberOf(fv.value, ports);
            const uint64_t got = readNumber(p, f.width);
            if (got != want) diff << f.name << " = " << got << ", expected " << want << "\n";
            continue;
        }
        const std::string& want = fv.value.bytes;
        // A text ends at its terminator, bounded by the field; bytes are
        // compared as given, the rest of the field must be zero.
        const size_t gotLength = f.kind == FieldKind::Text ? strnlen(reinterpret_cast<const char*>(p), f.width)
                                                           : f.width;
        bool same = f.kind == FieldKind::Text ? gotLength == want.size() && std::memcmp(p, want.data(), gotLength) == 0
                                              : std::memcmp(p, want.data(), want.size()) == 0;
        if (f.kind == FieldKind::Bytes) {
            for (size_t i = want.size(); i < f.width; ++i) same = same && p[i] == 0;
        }
        if (!same) {
            diff << f.name << " = " << printable(p, gotLength) << ", expected "
                 << printable(reinterpret_cast<const uint8_t*>(want.data()), want.size()) << "\n";
        }
    }
    return diff.str();
}

}  // namespace testserver
