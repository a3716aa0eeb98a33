// The skill page in the game seams: the consumers of the skill list and
// skill learned messages, the world's reset, the GM reload commands, the
// battle's presentation and buff lookups, and what the speed bar, item
// texts and scripts ask of the learned skills. Filled while the library
// loads.
#include <cstring>

#include "game/app/GameSeams.h"
#include "game/battle/BattleCharState.h"
#include "game/battle/BattleSteps.h"
#include "game/hud/SpeedBarSeams.h"
#include "game/lua/ClientObjectsLua.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "library/luabind/luabind.h"
#include "netio/MsgQueue.h"

namespace {

using vexel::netio::NetInfo;

// Adapts a member function of the page to the plain function signature that the consumer table
// takes. The handler is a template argument, so each handler gets its own function and needs no
// data beside the pointer. The cast is unchecked, so owner must be the CDlgSkill that skillPage
// returns.
template <int32_t (CDlgSkill::*Operation)(const uint8_t*, uint32_t)>
int32_t call(void* owner, NetInfo*, const uint8_t* message, uint32_t* length) {
    // The mask drops the bits of the length word that are not part of the size. A null length
    // counts as 0 bytes, and the handler still runs.
    const uint32_t size = length != nullptr ? (*length & vexel::netio::kPackSizeMask) : 0;
    if (message == nullptr) return -1;
    return (static_cast<CDlgSkill*>(owner)->*Operation)(message, size);
}

// The table stores this function rather than the page itself, so the page is looked up when it is
// asked for and not while the table is filled.
void* skillPage() { return CDlgSkill::GetInstance(); }

// Copies one step of a skill's presentation into the battle's own type, so that the battle needs
// nothing of SkillTables. The events keep the order of the stage's effects.
BattleStep toBattleStep(const SkillStage& stage) {
    BattleStep step;
    step.func = stage.func;
    step.para = stage.para;
    step.duration = stage.duration;
    step.resultTime = stage.result;
    step.limit = stage.limit;
    step.hitAction = stage.affectedAction;
    step.dieMode = stage.dieMode;
    for (const SkillEffect& effect : stage.effects)
        step.events.push_back(BattleStepEvent{effect.type, effect.pos, effect.start, effect.duration, effect.name});
    return step;
}

// The scripts' functions of the skill tables and the learned skills.
tarrow::BuffInfoClient luaGetBuffInfo(int32_t id) { return CDlgSkill::GetInstance()->GetBuffInfo(id); }
bool luaSetEnchantSkill(int32_t index, uint16_t skill, uint16_t rate) {
    return CDlgSkill::GetInstance()->setEnchantSkill(index, skill, rate);
}
bool luaClearEnchantSkill(int32_t index) { return CDlgSkill::GetInstance()->clearEnchantSkill(index); }

}  // namespace

// Hands the rest of the game its ways into the skill page. The functions stored here capture
// nothing and fetch the page on each call, so filling the tables does not need the page to exist.
void CDlgSkill::installSeams() {
    CDlgRoleBase::registerPage(kPageSkill, {[]() -> CDlgRoleBase* { return CDlgSkill::GetInstance(); },
                                            [] { return CDlgSkill::IsCreated(); }, nullptr});
    game::GameSeams& seams = game::gameSeams();
    seams.msgConsumers[216] = {&skillPage, &call<&CDlgSkill::onA2CSkillList>};
    seams.msgConsumers[376] = {&skillPage, &call<&CDlgSkill::onA2CSkillLearn>};
    seams.reloadSkillInfo = [] { CDlgSkill::GetInstance()->LoadSkillBaseInfo(); };
    seams.reloadSkillRes = [] { CDlgSkill::GetInstance()->LoadSkillRes(); };
    // Only a page that already exists is drawn again; the check comes first so that a refresh does
    // not go through GetInstance for nothing.
    seams.skillPageRefresh = [] {
        if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->refreshPage();
    };
    seams.battleSkillStages = [](uint16_t skillId, uint8_t level, bool secondSet, BattleSkillStages& out) {
        CDlgSkill* page = CDlgSkill::GetInstance();
        // GetSkillBaseInfo returns a reference and cannot report a missing record, so the table is
        // asked first. On false, out is left as it was.
        if (!page->tables().hasSkillRecord(skillId, level)) return false;
        const SkillInfoClient& info = page->GetSkillBaseInfo(skillId, level);
        out.type = info._cType;
        out.name = info._sName;
        std::vector<SkillStage> stages;
        page->BuildSkillStages(info.res, stages, secondSet);
        // The caller may pass an out that was filled before; without the clear its old steps would
        // stay in front of the new ones.
        out.steps.clear();
        for (const SkillStage& stage : stages) out.steps.push_back(toBattleStep(stage));
        return true;
    };
    seams.battleBuffRecord = [](int32_t buffId, BattleBuffRecord& out) {
        const tarrow::BuffInfoClient& buff = CDlgSkill::GetInstance()->GetBuffInfo(buffId);
        // The lookup returns a reference for an unknown id too; an _nID of 0 is what marks that
        // there is no such buff.
        if (buff._nID == 0u) return false;
        out.position = buff._cType;
        for (uint32_t k = 0; k < tarrow::BuffInfo::kFuncs; ++k) out.effectKinds[k] = buff.func[k];
        out.startEffect = buff._sFx_Init;
        out.startPoint = buff._nFx_Init_Pos;
        out.holdEffect = buff._sFx_Hold;
        out.holdPoint = buff._nFx_Hold_Pos;
        out.sound = buff._sSound_Init;
        return true;
    };
    seams.skillText = [](uint16_t id, uint8_t level, game::GameSeams::SkillText& out) {
        CDlgSkill* page = CDlgSkill::GetInstance();
        if (!page->tables().hasSkillRecord(id, level)) return false;
        const SkillInfoClient& info = page->GetSkillBaseInfo(id, level);
        out.name = info._sName;
        out.level = info._cLevel;
        // Kind and value at the same index form one learning condition, so the two arrays must be
        // copied in step.
        for (int32_t k = 0; k < 3; ++k) {
            out.kind[k] = info.learnLimit[k];
            out.value[k] = info.learnLimitPara[k];
        }
        return true;
    };
    seams.userHasSkill = [](uint16_t id, uint8_t level) { return CDlgSkill::GetInstance()->hasSkill(id, level); };
    seams.buffName = [](uint16_t id) -> const char* {
        const tarrow::BuffInfoClient& buff = CDlgSkill::GetInstance()->GetBuffInfo(id);
        // The pointer leads into the buff record's own string, so it is good only while that
        // record stays unchanged.
        return buff._nID != 0u ? buff._sName.c_str() : nullptr;
    };
    seams.skillRepeats = [](uint16_t id, uint8_t level) {
        // Tests one bit of the property word: 0x801 & 0x800 is 0x800, so the skill repeats, while
        // 0x001 gives 0 and it does not.
        return (CDlgSkill::GetInstance()->GetSkillBaseInfo(id, level).property & 0x800) != 0;
    };
    seams.walkSkills = [] { CDlgSkill::traverseSkills(CDlgSkill::GetInstance()); };
    // The scripts' skill table and learned entries, and the extra skill room
    // of the VIP effects, which changes how many cells the page offers.
    seams.skillTable = []() -> tarrow::ISkillDB* { return CDlgSkill::GetInstance(); };
    seams.learnedSkill = [](int32_t index) { return CDlgSkill::GetInstance()->getSkill(index); };
    seams.skillCapacityChanged = [] {
        if (CDlgSkill::IsCreated()) CDlgSkill::GetInstance()->refreshPage();
    };
    // The scripts' skill functions.
    seams.gameLuaSteps[game::kLuaSkillRecords] = [](lua_State* L) {
        // The skill records' classes, "GetSkillInfo" and "GetClientSkill",
        // which reach this page through the skill table slots below.
        game::lua::registerSkillRecordsLua(L);
        luabind::module(L)[luabind::def("getBuffInfoFromC", &luaGetBuffInfo)];
        luabind::module(L)[luabind::def("SetEnchantSkill", &luaSetEnchantSkill)];
        luabind::module(L)[luabind::def("ClearEnchantSkill", &luaClearEnchantSkill)];
    };

    game::SpeedBarSeams& bar = game::speedBarSeams();
    bar.skillInfo = [](uint16_t id, uint8_t level, game::SpeedBarSkill& out) {
        CDlgSkill* page = CDlgSkill::GetInstance();
        if (!page->tables().hasSkillRecord(id, level)) return false;
        const SkillInfoClient& info = page->GetSkillBaseInfo(id, level);
        // Starts from the defaults, so nothing of an earlier skill remains in an out that is used
        // again.
        out = game::SpeedBarSkill{};
        // Only bit 0, the passive flag, is passed on: a property of 0x801 gives flags 1. The
        // repeating bit has its own function, skillRepeats.
        out.flags = static_cast<uint8_t>(info.property & 1);
        out.situation = info.needSituation;
        // The cast keeps the low byte of the target word, so 0x0102 would arrive as 0x02.
        out.target = static_cast<uint8_t>(info._wNeedTarget);
        out.needItem = static_cast<uint32_t>(info._nUseItem.get());
        out.weaponMask = static_cast<uint32_t>(info.needWeapon.get());
        out.mpCost = info._wUseMP;
        out.rageCost = info._wUseRage;
        for (int32_t k = 0; k < 3; ++k) {
            out.effectKind[k] = static_cast<uint8_t>(info.func[k]);
            out.effectValue1[k] = info.valueX[k];
            out.effectValue2[k] = info.valueY[k];
        }
        out.icon = info.icon;
        return true;
    };
    bar.learnedSkillIndex = [](uint16_t id, uint8_t level) {
        return CDlgSkill::GetInstance()->findSkillSlot(id, level);
    };
    bar.learnedSkill = [](int32_t index) { return CDlgSkill::GetInstance()->getSkill(index); };
    // Runs the skill's own conditions with hints on, so a refusal is shown to the player. Target
    // kind 0 goes with the null target: no world target takes part in this check.
    bar.skillExtraCondition = [](uint16_t id, uint8_t level) {
        return CDlgSkill::GetInstance()->testConditionBySkillID(id, level, true, 1, 1, 0, nullptr, 0);
    };
    bar.skillPrompt = [](uint16_t id, uint8_t level, vexel::engine::QePrompt& prompt) {
        return CDlgSkill::GetInstance()->CreateSkillPrompt(id, level, prompt);
    };
    // The speed bar's two steps for a drag from this page: the first function tells which cell the
    // widget is, the second turns a shown position into its entry. Item 3 of the right cell is
    // position 3 x 2 + 1 = 7.
    bar.sources[game::kSourceSkills] = {
        [](const vexel::engine::Widget* widget) -> int32_t {
            if (!CDlgSkill::IsCreated() || widget == nullptr) return -1;
            CDlgSkill* page = CDlgSkill::GetInstance();
            if (widget == page->getLeftCell()) return 0;
            if (widget == page->getRightCell()) return 1;
            return -1;
        },
        [](int32_t argument, ActionBarInfo& entry) {
            return CDlgSkill::IsCreated() && CDlgSkill::GetInstance()->getShownSkill(argument, entry);
        }};
    // The inventory's item use: function code 50 and condition kind 6.
    seams.canLearnSkill = [](uint16_t id, int32_t level, bool show) {
        return CDlgSkill::GetInstance()->canLearnSkill(id, level, show);
    };
    seams.skillName = [](uint16_t id) -> const char* {
        SkillTables& tables = CDlgSkill::GetInstance()->tables();
        tables.hasSkillRecord(id, 0);  // reads the table when it is empty
        const auto& skills = tables.skills();
        // The id sits in the upper 16 bits of the key, so the search from level 0 lands on the
        // lowest level the skill has. For id 5 it starts at 5 << 16 = 327680 and may find 327681,
        // whose upper half is 5. If skill 5 has no record, the search stops at a later id or the
        // end, and the check below gives null.
        const auto it = skills.lower_bound(SkillTables::skillKey(id, 0));
        return it != skills.end() && (it->first >> 16) == id ? static_cast<const char*>(it->second._sName) : nullptr;
    };
}

namespace {
// The comma expression calls installSeams and then yields true, which makes the initialisation of
// this constant the call itself. It runs during static initialisation, so gameSeams() and
// speedBarSeams() must be usable by then.
const bool g_installed = (CDlgSkill::installSeams(), true);
}  // namespace
