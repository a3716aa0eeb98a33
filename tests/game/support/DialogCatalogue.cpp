#include "game/support/DialogCatalogue.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <tuple>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/media/BGMusic.h"
#include "basic/image/Image.h"
#include "engine/gui/dlg/DlgMgr.h"
#include "engine/gui/display/GUIManager.h"
#include "engine/gui/display/GuiClasses.h"
#include "engine/gui/controls/MapView.h"
#include "engine/gui/textboxes/LogBox.h"
#include "engine/gui/controls/ScrollBar.h"
#include "engine/nodes/billboards/CameraNodeClasses.h"
#include "engine/nodes/text/TextNodeClasses.h"
#include "engine/scene/files/EngineClasses.h"
#include "engine/scene/graph/Group.h"
#include "engine/scene/skins/Skin2.h"
#include "engine/scene/view/View.h"
#include "game/app/CreateAs.h"
#include "game/data/EffectRes.h"
#include "game/data/SoundDB.h"
#include "game/dialogs/items/DlgCompositeBox.h"
#include "game/dialogs/items/DlgEquip.h"
#include "game/dialogs/items/DlgBank.h"
#include "game/dialogs/items/DlgDisenchant.h"
#include "game/dialogs/items/DlgGemRemove.h"
#include "game/dialogs/items/DlgHomeItem.h"
#include "game/dialogs/items/DlgItemContainer.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/DlgTradeNPC.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/items/DlgSale.h"
#include "game/dialogs/items/DlgSalePacket.h"
#include "game/dialogs/items/DlgStall.h"
#include "game/dialogs/items/DlgStallBuy.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/items/DlgEndure.h"
#include "game/dialogs/items/DlgInfoCard.h"
#include "game/dialogs/items/DlgListboxTitle.h"
#include "game/dialogs/items/DlgShellChange.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgHomePet.h"
#include "game/dialogs/progression/pets/DlgPetSkill.h"
#include "game/dialogs/items/housing/ClientHome.h"
#include "game/dialogs/progression/crafting/DlgManufacture.h"
#include "game/dialogs/progression/crafting/DlgProfession.h"
#include "game/dialogs/progression/crafting/DlgRecipe.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/progression/skills/DlgSkillTree.h"
#include "game/dialogs/progression/skills/DlgTeach.h"
#include "game/dialogs/progression/quests/DlgBook.h"
#include "game/dialogs/social/chat/DlgChat.h"
#include "game/dialogs/social/chat/DlgChatFace.h"
#include "game/dialogs/social/chat/DlgChatLog.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/web/DlgBBSFrame.h"
#include "game/data/GameClock.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/DlgMainToolbar.h"
#include "game/hud/DlgMap.h"
#include "game/hud/DlgPortraitUser.h"
#include "game/hud/DlgSpeedBar.h"
#include "game/hud/DlgTimer.h"
#include "game/hud/DlgRepeatTimes.h"
#include "game/hud/DlgSystem.h"
#include "game/hud/DlgSystemPages.h"
#include "game/play/PlayRes.h"
#include "game/hud/SmallHud.h"
#include "game/hud/DlgWait.h"
#include "game/hud/InputBox.h"
#include "game/hud/Loading.h"
#include "game/screens/Login.h"
#include "game/screens/Select.h"
#include "game/screens/SelectDialogs.h"
#include "game/battle/BattleHint.h"
#include "game/dialogs/social/friends/DlgSoceFriend.h"
#include "game/dialogs/social/team/DlgTeam.h"
#include "game/dialogs/social/guild/DlgGuild.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "game/battle/DlgAudienceCmd.h"
#include "game/battle/DlgUserCmd.h"
#include "game/battle/DlgBattleBonuds.h"
#include "game/battle/DlgBattleResult.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "netio/Wire.h"
#include "glrender/device/RenderGL.h"
#include "kernel/server/KernelApi.h"
#include "kernel/server/KernelServer.h"
#include "kernel/objects/ObjectFactory.h"
#include "kernel/server/Resource.h"
#include "platform/Window.h"
#include "vfs/KernelFiles.h"
// The quest dialogs of the catalogue.
#include "game/lua/TaskCommon.h"
#include "game/dialogs/progression/quests/DlgNPC.h"
#include "game/dialogs/items/DlgGamable.h"
#include "game/dialogs/items/DlgTradeGlassball.h"
#include "game/dialogs/items/ItemMall.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "kernel/luahost/LuaManager.h"
#include "vfs/LuaUtil.h"

using namespace vexel;
using namespace vexel::engine;

namespace ferro::game_support {

namespace {

struct Entry {
    const char* name;
    CDlgBase* (*open)();
};

CDlgBase* shown(CDlgBase* dialog) {
    if (dialog != nullptr) dialog->CDlgBase::Show(true, false);
    return dialog;
}

// Two sample roles in the role list, three rows hidden.
CDlgBase* openRoleList() {
    CDlgSelect_Operate* list = CDlgSelect_Operate::GetInstance();
    list->ClearRows();
    list->SetRow(0, "Ann", 12, 1, 1);
    list->SetRow(1, "Bob", 30, 4, 2);
    return shown(list);
}

// The inventory with a stack of 15 stones, 3 potions, a locked charm with 40
// uses and 1,234,567 gold on page 0.
CDlgBase* openInventory() {
    g_IconRes.release();  // the icons of the site mounted now
    CDlgItem* inventory = CDlgItem::GetInstance();
    inventory->clearAll();
    const struct {
        uint8_t slot;
        uint32_t id;
        uint16_t count;
        uint32_t uses;
    } samples[] = {{0, 701, 15, 0}, {1, 704, 3, 0}, {2, 702, 1, 40}};
    for (const auto& s : samples) {
        tarrow::Item* item = inventory->getItem(s.slot);
        item->_nID = s.id;
        item->_wCountOrEndure = s.count;
        item->extraB = s.uses;
    }
    inventory->setSlotLocked(2, true);
    inventory->setGold(1234567);
    inventory->refreshPage();
    return shown(inventory);
}

// The wait bar half full.
CDlgBase* openWait() {
    DlgWait* wait = DlgWait::GetInstance();
    shown(wait);
    if (wait->getBar()) wait->getBar()->setPos(DlgWait::kBarRange / 2);
    return wait;
}

// The battle hint counting down a command input.
CDlgBase* openBattleHint() {
    CBattleHint::ShowText("27");
    return CBattleHint::GetInstance();
}

// One timer of an hour, a minute and a second, its time written as the
// count-down writes it.
CDlgBase* openTimer() {
    DlgTimer* timer = DlgTimer::GetInstance();
    timer->addTimer(0, 3661000);
    if (Widget* time = timer->timeLabel(0)) time->setText("1:1:1");
    return timer;
}

// A number prompt with its label and a value.
CDlgBase* openInputBox() {
    CInputBox* box = CInputBox::GetInstance();
    box->ShowInput("Amount", "12", 3, 20, nullptr, nullptr);
    return box;
}

// The loading screen of the sample town (its own loading style) with a tip.
CDlgBase* openLoading() {
    // The level table of the site shown, whatever was read before.
    g_LevelRes.loadLevels();
    CLoading* loading = CLoading::GetInstance();
    loading->Show(true, false);
    loading->Begin(2);
    return loading;
}

// The maps with the sample town's picture (128 x 128 cells).
CDlgBase* openAreaMap() {
    CDlgMap* map = CDlgMap::GetInstance();
    map->SetLevelMap("town", "/data/level/town/town.png", 128, 128);
    return shown(map);
}
CDlgBase* openSmallMap() {
    CDlgSamllMap* map = CDlgSamllMap::GetInstance();
    map->SetLevelMap("town", "/data/level/town/town.png", 128, 128);
    if (map->getDotMap() != nullptr) map->getDotMap()->setView(64, 64, 64, 64);
    return shown(map);
}

// The chat log with a line of the normal channel, a whisper and a public
// line with a face in the world log.
CDlgBase* openChatLog() {
    CDlgChatLog* log = CDlgChatLog::GetInstance();
    log->AddChatLog(0, "hello", "Bo", 0, false);
    log->AddChatLog(1, "psst", "Cy", 0, false);
    log->AddChatLog(5, "#01 #ab", "Bo", 0, false);
    return shown(log);
}

// The chat bar whispering to Bo, a line typed, one unread mail.
CDlgBase* openChat() {
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->setChatType(1);
    chat->setTarget("Bo");
    if (chat->getInput()) chat->getInput()->setText("hi #02");
    chat->setNewMail(1);
    return shown(chat);
}

// The repeat-times dialog at the start of a repeat of 25 turns.
CDlgBase* openRepeatTimes() {
    commandRepeat().count = CDlgRepeatTimes::kRepeatTurns;
    CDlgRepeatTimes* dialog = CDlgRepeatTimes::GetInstance();
    dialog->updateText();
    return shown(dialog);
}

// The emoticon picker where the layout puts it.
CDlgBase* openChatFace() {
    CDlgChatFace* picker = CDlgChatFace::GetInstance();
    picker->CDlgBase::Show(true, false);
    return picker;
}

// The main bar in one of its four styles, the sample's stones (item 701)
// in its first two slots; the extra bars stay hidden.
CDlgBase* openSpeedBar(int32_t style) {
    g_IconRes.release();  // the icons of the site mounted now
    ActionBarInfo* entries = CDlgSpeedBar::table();
    std::memset(static_cast<void*>(entries), 0, sizeof(ActionBarInfo) * CDlgSpeedBar::kEntries);
    for (uint8_t slot = 0; slot < 2; ++slot) {
        entries[slot]._cPos = slot;
        entries[slot]._cType = ActionBarInfo::kItem;
        entries[slot].setValue(701);
    }
    CDlgSpeedBar* bar = CDlgSpeedBar::GetInstance();
    if ((style & 2) != 0) bar->ToggleOrientation();
    if ((style & 1) != 0) bar->ToggleCollapse();
    bar->Refresh();
    return shown(bar);
}

// The equipment page with the sample helm, sword and ring worn in set 0.
CDlgBase* openEquipment() {
    g_IconRes.release();  // the icons of the site mounted now
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    const struct {
        uint8_t slot;
        uint32_t id;
    } worn[] = {{0, 901}, {7, 902}, {10, 905}};
    for (const auto& w : worn) {
        tarrow::Item* item = equip->getEquipItem(w.slot);
        item->_nID = w.id;
        item->_wCountOrEndure = 3000;
    }
    equip->switchSet(0, false);
    return shown(equip);
}

// The own portrait: portrait 1 of the table, HP 60 of 100, MP 30 of 50,
// level 12, the pet's bars shown (HP full, MP half, experience a quarter).
CDlgBase* openPortraitUser() {
    CDlgPortraitUser::releasePortraitTable();  // the table of the site mounted now
    CDlgPortraitUser* portrait = CDlgPortraitUser::GetInstance();
    portrait->SetPortraitIcon(1);
    portrait->SetHP(60, 100);
    portrait->SetMP(30, 50);
    portrait->SetLevel(12);
    portrait->ShowPetInfo(true);
    portrait->SetPetHP(80, 80);
    portrait->SetPetMP(20, 40);
    portrait->SetPetExp(250, 1000);
    portrait->SetPetMood(1);
    return shown(portrait);
}

// The result of a won battle: 500 experience, 1,000 gold and two stacks
// of the sample's first item.
CDlgBase* openBattleResult() {
    DlgBattleResult* result = DlgBattleResult::getInstance();
    result->reset();
    result->setResult(1);
    result->addExp(500);
    result->addGold(1000);
    result->addItem(1, 2);
    return shown(result);
}

// The bonus pick offered with figure 3 marked, its figures from the
// monster table.
CDlgBase* openBattleBonus() {
    if (g_MobDB.getBookCount() == 0) g_MobDB.loadMobInfo();
    const uint8_t offer[6] = {0xD0, 0x02, 3, 0, 0, 0};
    CDlgBattleBonuds* bonus = CDlgBattleBonuds::getInstance();
    bonus->onBattleBonus(offer, sizeof offer);
    return bonus;
}

// The buff list with three VIP effects: double experience for an hour,
// three auto-revive charges and an extra strength of 5.
CDlgBase* openBuffer() {
    uint8_t message[4 + 9 + 9 + 9] = {0x48, 0x02, 27, 0};
    uint8_t* at = message + 4;
    for (const auto& [type, first, second] : {std::tuple<uint8_t, uint32_t, uint32_t>{2, 3600, 2}, {14, 3, 0},
                                              {28, 3600, 5}}) {
        *at++ = type;
        netio::putLE32(at, first);
        netio::putLE32(at + 4, second);
        at += 8;
    }
    // The effects' times count from a running game clock.
    if (!GameClock::getInstance().isSet()) GameClock::getInstance().set(1000000);
    DlgBuffer* buffs = DlgBuffer::getInstance();
    buffs->onVipData(message, sizeof message);
    return shown(buffs);
}

// "sample_play" of the site's "play_style.xml", started afresh and
// updated once: the first control's picture begins its fade over the
// backdrop, its line stands in the log, the two buttons show.
CDlgBase* openSamplePlay() {
    CPlayRes* plays = CPlayRes::getInstance();
    plays->unloadForTesting();  // the file of the site mounted now
    // The picture needs no music: the play's sound step finds the player
    // silent (the flag is only stored, and put back afterwards).
    BGMusic* music = BGMusic::getInstance();
    const bool silent = music->isSilent();
    music->setSilent(true);
    plays->AddPlay("sample_play");
    plays->update();
    music->setSilent(silent);
    PlayStype* play = plays->findPlay("sample_play");
    return play != nullptr ? play->dialog() : nullptr;
}

// The skill page with four of the sample skills learned: slash at level 2
// of 2, the passive guard, the fixed-level gale at 2 and the couple skill.
CDlgBase* openSkillPage() {
    g_IconRes.release();  // the icons of the site mounted now
    CDlgSkill* page = CDlgSkill::GetInstance();
    const uint8_t list[] = {216 & 0xFF, 216 >> 8, 4, 0,                  // four skills
                            0, 1, 0, 2, 0, 0, 0, 0,  1, 2, 0, 1, 0, 0, 0, 0,  //
                            2, 3, 0, 2, 0, 0, 0, 0,  3, 0x61, 0xEA, 1, 0, 0, 0, 0};
    page->onA2CSkillList(list, sizeof list);
    page->Show(true, false);
    return page;
}

// The pet page with the three sample pets (the rabbit without a name of its
// own, the wolf "阿灰" and the dragon "小红"), the rabbit selected.
CDlgBase* openPetPage() {
    g_IconRes.release();
    CDlgPet* page = CDlgPet::GetInstance();
    struct Pet {
        uint8_t slot;
        int32_t mob, level, exp, faith, hp, mp;
        const char* name;  // code page 936
        uint16_t attrs[4], rates[4], points;
        uint8_t places;
    } pets[] = {
        {0, 1, 5, 40, 820, 90, 30, "", {10, 8, 12, 6}, {256, 192, 320, 128}, 3, 2},
        {1, 2, 8, 120, 650, 140, 40, "\xB0\xA2\xBB\xD2", {14, 12, 10, 5}, {320, 256, 256, 64}, 0, 3},
        {2, 6, 3, 10, 760, 60, 50, "\xD0\xA1\xBA\xEC", {6, 6, 7, 15}, {128, 128, 192, 384}, 2, 1},
    };
    std::vector<uint8_t> list = {195, 0, 3};
    for (const Pet& p : pets) {
        tarrow::PetData record{};
        record.petId = 7001u + p.slot;
        record._cPos = p.slot;
        record._nMobID = p.mob;
        std::snprintf(record.name, sizeof record.name, "%s", p.name);
        record._cLevel = uint8_t(p.level);
        record._nExp = p.exp;
        record._wFaith = uint16_t(p.faith);
        record._nHP = p.hp;
        record._nMP = p.mp;
        record._wStr = p.attrs[0];
        record._wVit = p.attrs[1];
        record._wAgi = p.attrs[2];
        record._wInt = p.attrs[3];
        record._wStrRate = p.rates[0];
        record._wVitRate = p.rates[1];
        record._wAgiRate = p.rates[2];
        record._wIntRate = p.rates[3];
        record._wAddPoint = p.points;
        record._cSkillMax = p.places;
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        list.insert(list.end(), bytes, bytes + sizeof record);
    }
    page->OnA2CPetList(list.data(), uint32_t(list.size()));
    page->Show(true, false);
    page->selectPet(0, true, false);
    return page;
}

// The sample world's quest scripts, read once per dialog.
void loadQuestScripts() {
    registerTaskLua(vexel::kernel::l3Kernel_GetLuaManager()->state());
    for (const char* file : {"/data/script/client/task.lua", "/data/script/client/quests.lua",
                             "/data/script/client/quest_calls.lua"})
        vexel::kernel::LuaUtil::DoFile(file);
}

// The quest log on the elder's errand (task 4, two reward groups) with the
// ferry road (task 1) above it.
CDlgBase* openQuestLog() {
    loadQuestScripts();
    CQuestManage* log = CQuestManage::GetInstance();
    uint8_t list[3 + 2 * 35] = {101 & 0xFF, 101 >> 8, 2};
    list[3] = 1;       // task 1
    list[3 + 35] = 4;  // task 4
    log->OnA2CGetTaskListMsg(list, sizeof list);
    log->Show(true);
    log->selectListItem(1, true);
    return log;
}

// The quest dialog completing the elder's errand: its conditions, two
// items to choose from and one given.
CDlgBase* openQuestDialog() {
    loadQuestScripts();
    CDlgQuest* dialog = CDlgQuest::GetInstance();
    return dialog->show(6, 4, 2, 3, 0) ? dialog : nullptr;
}

// The NPC dialog with the hero look's portrait, a title and a task link.
CDlgBase* openNpcDialog() {
    CDlgNPC* dialog = CDlgNPC::GetInstance();
    dialog->setTitleText("elder");
    dialog->SetPortrait(1);
    dialog->setContent("|c0|Welcome.|s65540|An errand|");
    dialog->Show(true);
    return dialog;
}

// The friend list with two online friends and an offline one, the second
// row selected.
CDlgBase* openFriendList() {
    CDlgSoce_Friend* list = CDlgSoce_Friend::GetInstance();
    std::vector<uint8_t> message(3 + 3 * CDlgSoce_Friend::kRecordBytes, 0);
    message[0] = 110;
    message[2] = 3;
    const struct {
        int32_t id;
        const char* name;
        uint8_t level, online;
    } friends[] = {{30, "Cy", 12, 0}, {10, "Bo", 20, 1}, {20, "Al", 7, 1}};
    for (size_t i = 0; i < 3; ++i) {
        uint8_t* record = message.data() + 3 + i * CDlgSoce_Friend::kRecordBytes;
        std::memcpy(record, &friends[i].id, 4);
        std::memcpy(record + 4, friends[i].name, std::strlen(friends[i].name));
        record[26] = 1;
        record[27] = friends[i].level;
        record[30] = uint8_t(10 * (i + 1));
        record[232] = friends[i].online;
    }
    list->OnA2CFriendList(message.data(), uint32_t(message.size()));
    list->selectIndex(1);
    return shown(list);
}

// The guild "Owls" with its chairman, vice chairman and two members (one
// offline, shown), the vice chairman's row selected.
CDlgBase* openGuild() {
    CDlgGuild* guild = CDlgGuild::GetInstance();
    guild->resetGuild();
    std::vector<uint8_t> data(1749, 0);
    data[0] = 423 & 0xFF;
    data[1] = 423 >> 8;
    const int32_t id = 900;
    std::memcpy(data.data() + 10, &id, 4);
    std::memcpy(data.data() + 14, "Owls", 4);
    std::memcpy(data.data() + 836, "Meet at 8", 9);
    guild->onA2CGuildData(data.data(), uint32_t(data.size()));
    if (guild->showOffline() != nullptr) guild->showOffline()->setChecked(true);
    const struct {
        int32_t id;
        const char* name;
        uint8_t rank, level, online;
    } members[] = {{1, "Ann", 5, 30, 1}, {21, "Bo", 4, 20, 1}, {31, "Cy", 0, 12, 1}, {41, "Dee", 1, 9, 0}};
    for (const auto& m : members) {
        std::vector<uint8_t> record(39, 0);
        record[0] = 436 & 0xFF;
        record[1] = 436 >> 8;
        std::memcpy(record.data() + 2, &m.id, 4);
        std::memcpy(record.data() + 6, m.name, std::strlen(m.name));
        record[31] = m.rank;
        record[32] = 1;
        record[33] = m.level;
        record[37] = m.online;
        record[38] = 2;
        guild->onA2CAddMember(record.data(), uint32_t(record.size()));
    }
    guild->onSelectMember(1);
    return shown(guild);
}

// The management page with the sample rank names and an announcement.
CDlgBase* openGuildManage() {
    CDlgGuildManage* manage = CDlgGuildManage::GetInstance();
    manage->setGuildNameText("Owls");
    for (int32_t r = 0; r < 6; ++r) manage->setRankNameText(r, ("rank " + std::to_string(r)).c_str());
    manage->setAnnounceText("Meet at 8");
    return shown(manage);
}

// The day's slots from 10:00 UTC, slot 3 booked for 300 guests.
CDlgBase* openWeddingTimeTable() {
    std::vector<uint8_t> message{505 & 0xFF, 505 >> 8, 2};
    for (uint8_t number : {0, 3}) {
        std::vector<uint8_t> record(65, 0);
        record[0] = number;
        const int32_t start = 1797328800 + number * 7200, middle = start + 3600, end = start + 7200;
        if (number == 3) {
            const int32_t groom = 41, bride = 42;
            const uint16_t guests = 300;
            std::memcpy(record.data() + 1, &groom, 4);
            std::memcpy(record.data() + 5, &bride, 4);
            std::memcpy(record.data() + 9, "Dee", 3);
            std::memcpy(record.data() + 30, "Eve", 3);
            std::memcpy(record.data() + 51, &guests, 2);
        }
        std::memcpy(record.data() + 53, &start, 4);
        std::memcpy(record.data() + 57, &middle, 4);
        std::memcpy(record.data() + 61, &end, 4);
        message.insert(message.end(), record.begin(), record.end());
    }
    CDlgWeddingTimeTable* table = CDlgWeddingTimeTable::GetInstance();
    table->OnA2CApplyWedding(message.data(), uint32_t(message.size()));
    return shown(table);
}

// Three guests with their gifts, shown by gift.
CDlgBase* openWeddingGuest() {
    CDlgWeddingGuest* guests = CDlgWeddingGuest::GetInstance();
    std::vector<uint8_t> message{513 & 0xFF, 513 >> 8, 1, 3, 0};
    const struct {
        int32_t id;
        const char* name;
        uint8_t gift;
    } list[] = {{51, "Fay", 2}, {52, "Gus", 0}, {53, "Hal", 3}};
    for (const auto& g : list) {
        std::vector<uint8_t> record(26, 0);
        std::memcpy(record.data(), &g.id, 4);
        std::memcpy(record.data() + 4, g.name, std::strlen(g.name));
        record[25] = g.gift;
        message.insert(message.end(), record.begin(), record.end());
    }
    guests->open(10);
    guests->setMode(CDlgWeddingGuest::kGiftUp);
    guests->OnA2CWeddingAddGuest(message.data(), uint32_t(message.size()));
    return shown(guests);
}

// The title list of a player owning titles 3 and 10 and wearing 10.
CDlgBase* openTitleList() {
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    tarrow::PlayerData* data = equip->getPlayerData();
    for (uint8_t& byte : data->titles) byte = 0;
    data->titles[0] = 0x08;  // title 3
    data->titles[1] = 0x04;  // title 10
    data->cTitle = 10;
    equip->refreshTitleList();
    return shown(cDlgListboxTitle::GetInstance());
}

// The durability figure with a broken weapon and a worn helm (10 of 100).
CDlgBase* openEndure() {
    CDlgEquip* equip = CDlgEquip::GetInstance();
    equip->reset();
    const struct {
        uint8_t slot;
        uint32_t id;
        uint16_t durability;
    } worn[] = {{0, 901, 10}, {7, 902, 0}, {10, 905, 0}};
    for (const auto& w : worn) {
        tarrow::Item* item = equip->getEquipItem(w.slot);
        item->_nID = w.id;
        item->_wCountOrEndure = w.durability;
        item->_wCurrEndureMax = 100;
    }
    CDlgEndure* figure = CDlgEndure::GetInstance();
    figure->refresh();
    return figure;
}

// The information card with the parts the server sent for another player:
// the sample helm, sword and ring.
CDlgBase* openCard() {
    g_IconRes.release();  // the icons of the site mounted now
    uint8_t message[4 + 3 * 11] = {0x23, 0x02, 3 * 11, 0};
    uint8_t* at = message + 4;
    for (const auto& [slot, id] : {std::pair<uint8_t, uint32_t>{0, 901}, {7, 902}, {22, 905}}) {
        netio::putLE32(at, id);
        at[4] = slot;
        at[5] = 0xB8;  // durability and maximum 3000
        at[6] = 0x0B;
        at[7] = 0xB8;
        at[8] = 0x0B;
        at[9] = 0;
        at[10] = 0;
        at += 11;
    }
    CDlgInfoCard* card = CDlgInfoCard::GetInstance();
    card->onA2CEquipInfo(nullptr, message, sizeof message);
    return shown(card);
}

// The inbox with three letters: one unread with items, one with money and
// one read (its row dimmed).
CDlgBase* openMailInbox() {
    std::vector<uint8_t> message = {uint8_t(685 & 0xFF), uint8_t(685 >> 8), 0, 0, 3};
    const struct {
        uint32_t id;
        const char* sender;
        const char* title;
        uint8_t unread;
        uint32_t money;
        uint8_t items;
    } letters[] = {{1, "Bo", "Goods", 1, 0, 1}, {2, "Cy", "Coins", 1, 500, 0}, {3, "Dee", "Hello", 0, 0, 0}};
    for (const auto& l : letters) {
        const uint32_t words[2] = {l.id, 0};
        message.insert(message.end(), reinterpret_cast<const uint8_t*>(words), reinterpret_cast<const uint8_t*>(words) + 8);
        message.push_back(uint8_t(std::strlen(l.sender)));
        message.insert(message.end(), l.sender, l.sender + std::strlen(l.sender));
        message.push_back(uint8_t(std::strlen(l.title)));
        message.insert(message.end(), l.title, l.title + std::strlen(l.title));
        const uint32_t time = 100 - l.id;
        const int32_t seconds = 3 * 86400;
        const uint32_t cod = 0;
        for (const uint32_t word : {time}) message.insert(message.end(), reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word) + 4);
        message.push_back(l.unread);
        for (const uint32_t word : {uint32_t(seconds), l.money, cod})
            message.insert(message.end(), reinterpret_cast<const uint8_t*>(&word), reinterpret_cast<const uint8_t*>(&word) + 4);
        message.push_back(l.items);
    }
    CDlgMailInbox* inbox = CDlgMailInbox::GetInstance();
    inbox->onTitleList(message.data(), uint32_t(message.size()));
    return shown(inbox);
}

// The player's professions of the crafting entries: mining at 120 of
// 300, armour making at 80 of 500 with its recipes 1 to 3 learned, cooking
// at its limit.
void giveSampleProfessions() {
    std::vector<uint8_t> list = {uint8_t(382 & 0xFF), uint8_t(382 >> 8), 3, 0};
    const struct {
        uint16_t type;
        uint32_t exp, limit;
        std::vector<uint32_t> recipes;
    } held[] = {{101, 120, 300, {}}, {204, 80, 500, {1, 2, 3}}, {210, 300, 300, {1}}};
    for (const auto& h : held) {
        tarrow::Profession record{};
        record.type = h.type;
        record.nExp = h.exp;
        record.nExpUpperLimit = h.limit;
        for (uint32_t r : h.recipes) record.setRecipeLearned(r);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        list.insert(list.end(), bytes, bytes + sizeof record);
    }
    CDlgProfession::GetInstance()->OnA2CProfessionList(list.data(), uint32_t(list.size()));
}

// The profession page with the three sample professions.
CDlgBase* openProfessionPage() {
    giveSampleProfessions();
    CDlgProfession* page = CDlgProfession::GetInstance();
    page->Show(true, false);
    return page;
}

// The crafting window on the armour recipe 2 (no materials carried).
CDlgBase* openManufacture() {
    g_IconRes.release();
    giveSampleProfessions();
    CDlgManufacture* maker = CDlgManufacture::GetInstance();
    maker->show(2, 204);
    return maker;
}

// The armour book on its head tab.
CDlgBase* openRecipeBook() {
    g_IconRes.release();
    giveSampleProfessions();
    CDlgRecipe* book = CDlgRecipe::GetInstance();
    book->refresh(204, 0, 0, true);
    book->refresh(204, 1, 0, false);
    return shown(book);
}

// The teaching dialogs with the sample's offers.
CDlgBase* openTeachRecipes() {
    g_IconRes.release();
    giveSampleProfessions();
    const uint8_t offers[24] = {1, 0, 201, 0, 10, 0, 0, 0, 5, 0, 201, 0, 40, 0, 0, 0, 2, 0, 201, 0, 90, 0, 0, 0};
    CDlgTeachRecipes* teacher = CDlgTeachRecipes::GetInstance();
    teacher->setTeachList(offers, 3);
    teacher->selectListItem(1);
    return teacher;
}

CDlgBase* openTeachSkills() {
    g_IconRes.release();
    const uint8_t offers[21] = {1, 0, 1, 10, 0, 0, 0, 2, 0, 1, 20, 0, 0, 0, 5, 0, 1, 30, 0, 0, 0};
    CDlgTeachSkills* teacher = CDlgTeachSkills::GetInstance();
    teacher->setTeachList(offers, 3);
    teacher->selectListItem(0);
    return teacher;
}

// The tree of job 1 with the skill page's four learned skills.
CDlgBase* openSkillTree() {
    openSkillPage()->Show(false, false);
    CDlgSkillTree0* tree = CDlgSkillTree0::GetInstance();
    tree->Show(true, false);
    return tree;
}

// The monster book with numbers 1, 2 and 3 recorded and the first chosen.
CDlgBase* openMonsterBook() {
    CDlgMobBook* book = CDlgMobBook::GetInstance();
    uint8_t set[130] = {594 & 0xFF, 594 >> 8, 0x0E};
    book->onA2CMobBookData(set, sizeof set);
    book->Show(true, false);
    book->showMonster(0);
    return book;
}

// A shop with the sample arrows and bracer (items 744 and 745) for sale.
CDlgBase* openShop(bool repair) {
    g_IconRes.release();  // the icons of the site mounted now
    CDlgTradeNPC* shop = repair ? static_cast<CDlgTradeNPC*>(CDlgTradeNPCFix::GetInstance()) : CDlgTradeNPC::GetInstance();
    const uint8_t goods[24] = {0xE8, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE9, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    shop->setTitle("Smithy");
    shop->setGoods(goods, 2);
    return shown(shop);
}

// The item mall with two goods in its first category (a marked bracer of
// five in stock and arrows without a limit) and the bracer in the cart.
CDlgBase* openItemMall() {
    g_IconRes.release();
    CItemMall* mall = CItemMall::GetInstance();
    const uint8_t account[10] = {0x81, 0x02, 0xE8, 0x03, 0, 0, 50, 0, 0, 0};
    mall->CDlgBase::Show(true, false);
    mall->onA2CQueryAccount(account, sizeof account);
    std::vector<uint8_t> list = {0x7D, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0};
    const auto good = [&](int32_t id, const char* name, int32_t price, int32_t icon, int32_t mark, int32_t stock,
                          uint32_t item) {
        std::vector<uint8_t> head(44, 0);
        const auto put = [&](size_t at, int32_t v) {
            for (int i = 0; i < 4; ++i) head[at + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
        };
        put(0, id);
        head[8] = uint8_t(std::strlen(name) + 1);
        put(9, price + 10);
        put(13, price);
        put(25, icon);
        head[29] = 1;
        put(31, mark);
        put(35, stock);
        head[39] = 1;
        list.insert(list.end(), head.begin(), head.end());
        list.insert(list.end(), name, name + std::strlen(name) + 1);
        list.push_back(0);
        const uint8_t part[12] = {uint8_t(item), uint8_t(item >> 8), 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
        list.insert(list.end(), part, part + 12);
    };
    good(101, "Bracer", 100, 4, 1, 5, 745);
    good(102, "Arrows", 20, 2, 0, -1, 744);
    const uint32_t bytes = uint32_t(list.size() - 14);
    for (int i = 0; i < 4; ++i) list[6 + size_t(i)] = uint8_t(bytes >> (8 * i));
    mall->onA2CQueryMallItem(list.data(), uint32_t(list.size()));
    mall->addToCart(0, 0, 1);
    return mall;
}

// The glass-ball shop with the glass-ball good and the glass bowl.
CDlgBase* openGlassballShop() {
    g_IconRes.release();
    DlgTradeGlassball* shop = DlgTradeGlassball::GetInstance();
    const uint8_t goods[24] = {0xEE, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    shop->setGoods(goods, 2);
    return shown(shop);
}

// The workbench in the quality mode, empty.
// Fish (the sample's stack of 99) in bank slots 0 and 1.
CDlgBase* openBank() {
    g_IconRes.release();  // the icons of the site mounted now
    CDlgBank* bank = CDlgBank::GetInstance();
    bank->clearItems();
    for (uint8_t slot : {0, 1}) {
        tarrow::Item* item = bank->getItem(slot);
        item->_nID = 851;
        item->_wCountOrEndure = uint16_t(15 + slot);
    }
    bank->updatePageTabs();
    return shown(bank);
}

CDlgBase* openCompositeBox() {
    CDlgCompositeBox* box = CDlgCompositeBox::GetInstance();
    box->setMode(CDlgCompositeBox::kModeQuality);
    return shown(box);
}

// The sale board: goods of two sellers in the pills' category.
CDlgBase* openSaleBoard() {
    CDlgSale* board = CDlgSale::GetInstance();
    const struct {
        uint32_t seller, pos, item, price;
        const char* name;
    } goods[] = {{21, 1, 101, 50, "Bo"}, {22, 3, 102, 80, "Cy"}, {22, 4, 101, 45, "Cy"}};
    for (const auto& g : goods) {
        ItemSaleClient good;
        good.sellerDBID = g.seller;
        good.pos = g.pos;
        good.itemId = g.item;
        good.price = g.price;
        good.count = 1;
        good.recordTime = 1765000000;
        std::snprintf(good.sellerName, sizeof good.sellerName, "%s", g.name);
        board->addGood(good);
    }
    board->selectType(2);
    board->selectSort(OneTypeItemSaleMap::kOrderName);
    return shown(board);
}

// The pet skill dialog of the sample rabbit with three skills: the
// slash learned at 3 (used at 3), the whirlwind (its level fixed) and the
// passive wall.
CDlgBase* openPetSkill() {
    CDlgPet* page = static_cast<CDlgPet*>(openPetPage());
    page->Show(false, false);
    tarrow::PetData* rabbit = page->getPetDataPtr(0);
    const uint16_t ids[3] = {1, 3, 2};
    const uint8_t levels[3] = {3, 2, 1};
    for (int n = 0; n < 3; ++n) {
        rabbit->skillIds[n] = ids[n];
        rabbit->skillLevels[n] = levels[n];
    }
    CDlgPetSkill* dialog = CDlgPetSkill::GetInstance();
    dialog->setPet(0);
    return shown(dialog);
}

// The house pet box: four box slots, the rabbit in slot 0 and the wolf in
// slot 2 feeding in place 1 (its box cell locked), 37 of 200 energy.
CDlgBase* openHomePetBox() {
    g_IconRes.release();
    ClientHome& home = ClientHome::GetInstance();
    home.reset();
    tarrow::HomeData& house = home.mutableRecord();
    house._nID = 7u;
    house._nZone = 3u;
    house._nAddress = 9u;
    house._nPetMax = 4;
    house._nPetEnergy = 37;
    house._nPetEnergyMax = 200;
    std::memset(house.feed, 255, sizeof house.feed);
    house.feed[1] = 2;
    const struct {
        int slot, mob, level, exp, faith;
    } pets[] = {{0, 1, 5, 40, 820}, {2, 2, 8, 120, 650}};
    for (const auto& p : pets) {
        tarrow::PetData& record = house.pets[p.slot];
        record = tarrow::PetData{};
        record.petId = 7001u + uint32_t(p.slot);
        record._cPos = uint8_t(p.slot);
        record._nMobID = p.mob;
        record._cLevel = uint8_t(p.level);
        record._nExp = p.exp;
        record._wFaith = uint16_t(p.faith);
    }
    CDlgHomePet* box = CDlgHomePet::GetInstance();
    box->refresh();
    return shown(box);
}

const Entry kEntries[] = {
    {"login", [] { return shown(CLogin::GetInstance()); }},
    {"select_roleshow", [] { return shown(CDlgSelect_RoleShow::GetInstance()); }},
    {"select_operate", &openRoleList},
    {"select_newchar", [] { return shown(CDlgSelect_NewChar::GetInstance()); }},
    {"select_delchar_confirm", [] { return static_cast<CDlgBase*>(CDlgSelect_DelConfirm::Open()); }},
    {"item", &openInventory},
    {"wait", &openWait},
    {"timer", &openTimer},
    {"inputbox", &openInputBox},
    {"loading", &openLoading},
    {"map", &openAreaMap},
    {"smallmap", &openSmallMap},
    {"chatlog", &openChatLog},
    {"chat", &openChat},
    {"chat_filter", [] { return shown(CDlgChatFilter::GetInstance()); }},
    {"chatface", &openChatFace},
    {"face", [] { return shown(CDlgFace::GetInstance()); }},
    {"repeatTimes", &openRepeatTimes},
    {"speedbarh", [] { return openSpeedBar(0); }},
    {"speedbarh0", [] { return openSpeedBar(1); }},
    {"speedbarv", [] { return openSpeedBar(2); }},
    {"speedbarv0", [] { return openSpeedBar(3); }},
    {"battlehint", &openBattleHint},
    {"equip", &openEquipment},
    // The battle's command bar and spectator bar, shown as they are made.
    {"usercmd", [] { return shown(CDlgUserCmd::GetInstance()); }},
    {"audiencecmd", [] { return shown(CDlgAudienceCmd::GetInstance()); }},
    // The own portrait with its values and its pet part.
    {"portraituser", &openPortraitUser},
    // The toolbar and the small HUD, login and system dialogs.
    {"maintoolbar", [] { return shown(CDlgMainToolbar::GetInstance()); }},
    {"expprogress", [] { return shown(CDlgExpProgress::GetInstance()); }},
    {"help", [] { return shown(CDlgHelp::GetInstance()); }},
    {"PlayerPopMenu", [] { return shown(DlgPlayerPopMenu::GetInstance()); }},
    {"fpsHint", [] { return shown(CFpsHit::GetInstance()); }},
    {"ListboxNameWnd", [] { return shown(CDlgListboxName::GetInstance()); }},
    {"world_speak_hint", [] { return shown(CWorldSpeakHint::GetInstance()); }},
    {"staff", [] { return shown(CDlgStaff::GetInstance()); }},
    {"switch", [] { return shown(CDlgSwitch::GetInstance()); }},
    {"keyboard", [] { return shown(cSoftKeyBoard::GetInstance()); }},
    {"system", [] { return shown(CDlgSystem::GetInstance()); }},
    {"systemGameConfig", [] { return shown(CDlgSystem_GameConfig::GetInstance()); }},
    {"systemChatConfig", [] { return shown(CDlgSystem_ChatConfig::GetInstance()); }},
    {"systemInputConfig", [] { return shown(CDlgSystem_InputConfig::GetInstance()); }},
    {"background", [] { return shown(CDlgBackground::GetInstance()); }},
    // What closes a battle, and the buff list.
    {"battleresult", &openBattleResult},
    {"battleBonuds", &openBattleBonus},
    {"buffer", &openBuffer},
    // The display and sound pages of the system menu.
    {"systemDisplayConfig", [] { return shown(CDlgSystem_DisplayConfig::GetInstance()); }},
    {"systemSoundConfig", [] { return shown(CDlgSystem_SoundConfig::GetInstance()); }},
    // A running play of "play_style.xml" after its first update.
    {"sample_play", &openSamplePlay},
    // The skill page with four learned skills.
    {"skill", &openSkillPage},
    // The pet page with the three sample pets.
    {"pet", &openPetPage},
    // The quest log, the quest dialog and the NPC dialog.
    {"questmanage", &openQuestLog},
    {"quest", &openQuestDialog},
    {"npcdialog", &openNpcDialog},
    // The friend list with three friends, its point-cost question, the team
    // window and the member portraits as laid out (no team in view).
    {"soce_friend", &openFriendList},
    {"summon_msgbox", [] { return shown(CDecreasePointHint::GetInstance()); }},
    {"team", [] { return shown(CDlgTeam::GetInstance()); }},
    {"teamportrait", [] { return shown(CDlgTeamPortrait::GetInstance()); }},
    // The forum frame's own layout (the page over it needs a display).
    {"bbsFrame", [] { return shown(CDlgBBSFrame::GetInstance()); }},
    // The own stall, another player's stall and the player trade, empty.
    {"stall", [] { return shown(CDlgStall::GetInstance()); }},
    {"stall_buy", [] { return shown(CDlgStallBuy::GetInstance()); }},
    {"tradeplayer", [] { return shown(CDlgTradePlayer::GetInstance()); }},
    // The guild with four members, its management page, the wedding time
    // table and the guest list.
    {"guild", &openGuild},
    {"guildmanage", &openGuildManage},
    {"weddingTimeTable", &openWeddingTimeTable},
    {"weddingGuest", &openWeddingGuest},
    // The title list, the durability figure, the information card and the
    // hair style dialog (no character to preview outside the world).
    {"ListboxTitleWnd", &openTitleList},
    {"endure", &openEndure},
    {"card", &openCard},
    {"shellchange", [] { return shown(CDlgShellChange::GetInstance()); }},
    // The mailbox: the inbox with three letters, the reading and the
    // writing dialogs as laid out.
    {"mail_inbox", &openMailInbox},
    {"mail_receive", [] { return shown(CDlgMailReceive::GetInstance()); }},
    {"mail_send", [] { return shown(CDlgMailSend::GetInstance()); }},
    // The profession page, the crafting window and the recipe book.
    {"profession", &openProfessionPage},
    {"manufacture", &openManufacture},
    {"recipe", &openRecipeBook},
    // The NPC shop and repair shop with two goods, the workbench, gem
    // removal and the give dialog as laid out.
    {"npctrade", [] { return openShop(false); }},
    {"npctradefix", [] { return openShop(true); }},
    {"compositeBox", &openCompositeBox},
    {"gemRemove", [] { return shown(CDlgGemRemove::GetInstance()); }},
    {"give", [] { return shown(CDlgGive::GetInstance()); }},
    // The sale board with three pills of two sellers in name order, and
    // the own sale packet, empty.
    {"Sale", &openSaleBoard},
    {"SalePacket", [] { return shown(CDlgSalePacket::GetInstance()); }},
    // The bank with two stacks on page 0, the house item box, the item
    // container, the disenchant dialog, the teleport prompt and the mall's
    // pop-up menu as laid out.
    {"bank", &openBank},
    {"home_bank", [] { return shown(CDlgHomeItem::GetInstance()); }},
    {"fish", [] { return shown(CDlgItemContainer::GetInstance()); }},
    {"disenchant", [] { return shown(CDlgDisenchant::GetInstance()); }},
    {"vipTeleport", [] { return shown(CDlgVipTeleport::GetInstance()); }},
    {"MallItemBuyTestPopMenu", [] { return shown(cDlgBuyTestPopMenu::GetInstance()); }},
    // The pet skill dialog of the rabbit and the house pet box with two pets.
    {"petskill", &openPetSkill},
    {"home_treasure_box", &openHomePetBox},
    // The recipe teacher with the sample's three weapon recipes (known,
    // learnable, not yet), the skill teacher with three skills, the first
    // job's skill tree over the skill page's learned skills, the log book
    // and the monster book with its first monster chosen.
    {"soce_teachrecipes", &openTeachRecipes},
    {"soce_teachskills", &openTeachSkills},
    {"skilltree0", &openSkillTree},
    {"logBook", [] { return shown(CDlgLogBook::GetInstance()); }},
    {"mobBook", &openMonsterBook},
    // The item mall with two goods and one in the cart, the gamble shop
    // with the sample goods, the glass-ball purchase, the glass-ball shop
    // with two goods and the rename dialog.
    {"item_mall", &openItemMall},
    {"gamable", [] { return shown(DlgGamable::GetInstance()); }},
    {"glassball", [] { return shown(DlgGlassball::GetInstance()); }},
    {"tradeglassball", &openGlassballShop},
    {"vipRename", [] { return shown(CDlgVipRename::GetInstance()); }},
};

bool fail(std::string* error, const std::string& what) {
    if (error != nullptr) *error = what;
    return false;
}

}  // namespace

std::vector<std::string> catalogueNames() {
    std::vector<std::string> names;
    for (const Entry& e : kEntries) names.emplace_back(e.name);
    return names;
}

CDlgBase* openCatalogueDialog(const std::string& name) {
    for (const Entry& e : kEntries) {
        if (name == e.name) return e.open();
    }
    return nullptr;
}

bool drawCatalogueDialog(const std::string& siteFolder, const std::string& name, const std::string& pngPath,
                         DialogPicture* picture, std::string* error, int32_t width, int32_t height,
                         void (*inspect)(CDlgBase*, void*), void* user, void (*release)(void*)) {
    const auto names = catalogueNames();
    if (std::find(names.begin(), names.end(), name) == names.end()) return fail(error, "no dialog named " + name);
    if (!platform::selectWindowBackend(platform::WindowBackend::Headless) &&
        platform::activeWindowBackend() != platform::WindowBackend::Headless)
        return fail(error, "no headless window back end");
    kernel::l3ObjectFactory::install(kernel::l3Kernel_GetServer()->getFactory());
    glrender::RegisterRenderClasses();
    basic::RegisterMediaClasses();
    fillCameraNodeEngineClasses();
    fillTextNodeEngineClasses();
    fillGuiEngineClasses();
    registerEngineClasses();
    registerMaterialClasses();
    registerGuiClasses();
    glrender::useDirect3D9 = false;
    kernel::l3Kernel_CreateDirectory("/data");
    if (!kernel::l3Kernel_Mount("/data", kernel::kMountHostFolder, siteFolder.c_str()))
        return fail(error, "the site folder " + siteFolder + " could not be mounted");
    // The experience table is read once, from the /data of its first use:
    // the dialogs read this site's.
    g_ExpTable = ExpTable();

    bool ok = true;
    std::string what;
    {
        utils::AutoRef<View> view = createAs<View>("View");
        utils::AutoRef<Group> root = createAs<Group>("Nhud3d");
        if (!view || !root || !view->initGfx(width, height, 32, 24, 8, 0, "dialog catalogue", 0, 0)) {
            ok = false;
            what = "the headless view could not be made";
        }
        if (ok) {
            view->setRootNodePtr(root.get());
            view->getDefaultCamera().setViewport(0, 0, width, height);
            view->setClearColor(math::vec4(0.0f, 0.0f, 0.0f, 1.0f));
            if (!GUIManager::getInstance()->initialize(view.get(), root.get(), "/data/config/guistyle.xml")) {
                ok = false;
                what = "the GUI could not be set up";
            }
        }
        // Each picture starts from fresh screen dialogs, made from the site's
        // layouts on this GUI.
        CLogin::Release();
        releaseSelectDialogs();
        CDlgBase* dialog = ok ? openCatalogueDialog(name) : nullptr;
        if (ok && dialog == nullptr) {
            ok = false;
            what = "the dialog " + name + " could not be opened";
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
        if (ok) {
            if (inspect != nullptr) inspect(dialog, user);
            view->frameBegin();
            view->frameClear();
            view->cullCameras(nullptr, nullptr);
            view->render(nullptr);
            ok = view->getDevice()->ReadColorBuffer(0, 0, width, height, 0, glrender::READTYPE_UINT8, pixels.data());
            view->frameEnd();
            if (!ok) what = "the frame could not be read";
        }
        if (ok) {
            // OpenGL reads the bottom row first.
            std::vector<uint8_t> rows(pixels.size());
            const size_t stride = static_cast<size_t>(width) * 4;
            for (int32_t y = 0; y < height; ++y)
                std::memcpy(&rows[static_cast<size_t>(y) * stride], &pixels[static_cast<size_t>(height - 1 - y) * stride],
                            stride);
            if (picture != nullptr) *picture = DialogPicture{width, height, rows};
            if (!pngPath.empty()) {
                const std::filesystem::path out = std::filesystem::absolute(pngPath);
                std::filesystem::create_directories(out.parent_path());
                kernel::l3Kernel_CreateDirectory("/catalogue");
                utils::AutoRef<basic::l3Image> image = createAs<basic::l3Image>("l3Image");
                const std::string file = "/catalogue/" + out.filename().string();
                kernel::l3File* handle = nullptr;
                ok = image && kernel::l3Kernel_Mount("/catalogue", kernel::kMountHostFolder,
                                                     out.parent_path().string().c_str()) &&
                     image->Init(width, height, basic::RGBA8888, rows.data()) &&
                     (handle = kernel::l3Kernel_OpenFile(file.c_str(), 2)) != nullptr && image->WriteToFile(handle);
                if (handle != nullptr) kernel::l3Kernel_CloseFile(handle);
                kernel::l3Kernel_Unmount("/catalogue");
                if (!ok) what = "the picture could not be written to " + pngPath;
            }
        }
        CDlgMgr::getInstance()->destroyAll();
        if (release != nullptr) release(user);
        // The faces the emoticon table registered for this picture go too.
        FaceTable::getInstance().clear();
        // Icons loaded for this picture come from this site and go with it.
        g_IconRes.release();
        GUIManager::deleteInstance();
        if (root) root->removeAllChildren();
        // The skins cached by name hold this device's textures: they go with
        // it, or the next screen's widgets would draw with them. The icon
        // table and the sounds the dialogs played hold resources the view's
        // clear ends, as the application's shutdown drops them first.
        g_IconRes.release();
        SoundDB::getInstance().release();
        kernel::l3Resource_clearCache();
    }
    kernel::l3Kernel_Unmount("/data");
    if (!ok) return fail(error, what);
    return true;
}

}  // namespace ferro::game_support
