// The records of the guild and wedding dialogs, titles, the mailbox,
// professions, the NPC shops, the sale board, the bank, pet properties and
// the pet box, teaching and books, and the item mall.
#include "tools/testserver/MessageTable.h"

namespace testserver {

std::vector<MessageLayout> dialogMessages() {
    const FieldKind N = FieldKind::Number;
    const FieldKind T = FieldKind::Text;
    const FieldKind B = FieldKind::Bytes;
    return {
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

}  // namespace testserver
