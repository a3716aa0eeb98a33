#pragma once
// CDlgSkill: the skill page of the character panel ("skill.xml"). It keeps
// the player's learned skills (1000 entries, by the server's slot number),
// shows twelve to a page in two icon cells with a level choice for each,
// uses a skill on a click and asks the server to forget one dragged out.
// It owns the skill, buff and presentation tables (SkillTables) and is the
// skill database the scripts and the battle read. Main thread only.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/gui/controls/CellGrid.h"
#include "engine/gui/controls/Controls.h"
#include "engine/gui/textboxes/LogBox.h"
#include "game/hud/ActionBarInfo.h"
#include "game/dialogs/items/DlgRoleBase.h"
#include "game/dialogs/progression/skills/SkillTables.h"

struct lua_State;
class CClientCharBase;
struct BattleBuffRecord;
struct BattleSkillStages;
namespace game {
// A skill's base record as the speed bar checks and uses it.
struct SpeedBarSkill {
    uint8_t flags = 0;        // bit 0: passive
    uint8_t situation = 0;    // bit 0: usable in battle, bit 1: outside
    uint8_t target = 0;       // the target byte handed to the use
    uint32_t needItem = 0;    // an item that must be carried (0 none)
    uint32_t weaponMask = 0;  // weapon classes of which one must be held (0 none)
    int32_t mpCost = 0;
    int32_t rageCost = 0;
    uint8_t effectKind[3] = {};
    int32_t effectValue1[3] = {};
    int32_t effectValue2[3] = {};
    int32_t icon = 0;
};
}  // namespace game

class CDlgSkill : public CDlgRoleBase, public tarrow::ISkillDB {
    DLG_SINGLETON(CDlgSkill)

public:
    static constexpr int32_t kEntries = 1000;
    static constexpr int32_t kPerPage = 12;
    static constexpr int32_t kBaseCapacity = 12;
    static constexpr int32_t kVipExtraSlotsEntry = 12;
    static constexpr uint16_t kCoupleSkillFrom = 60000;
    static constexpr uint16_t kForgetRequest = 731;

    CDlgSkill();
    ~CDlgSkill() override;

    bool Create(bool show, bool modal) override;
    void onInitDlg() override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    // --- the tables ----------------------------------------------------------
    SkillTables& tables() { return tables_; }
    const tarrow::SkillInfo* getSkillInfo(uint16_t skillId, uint8_t level) override;
    const SkillInfoClient& GetSkillBaseInfo(uint16_t id, uint8_t level) { return tables_.GetSkillBaseInfo(id, level); }
    const SkillInfoClient* GetCommandSkillInfo(uint8_t kind, uint16_t id, uint8_t level) {
        return tables_.GetCommandSkillInfo(kind, id, level);
    }
    void LoadSkillBaseInfo() { tables_.LoadSkillBaseInfo(); }
    const tarrow::BuffInfoClient& GetBuffInfo(int32_t id) { return tables_.GetBuffInfo(id); }
    bool LoadSkillRes() { return tables_.LoadSkillRes(); }
    void BuildSkillStages(uint16_t resId, std::vector<SkillStage>& out, bool alternate) {
        tables_.BuildSkillStages(resId, out, alternate);
    }
    // A buff's tool tip: its name and its rounds; false (with a line saying
    // so) for an unknown buff.
    static bool CreateBuffPrompt(int32_t buffId, vexel::engine::QePrompt& prompt, int32_t rounds);
    // A skill's tool tip.
    bool CreateSkillPrompt(uint16_t id, uint8_t level, vexel::engine::QePrompt& prompt);

    // --- what the rest of the game reads of the tables (false or null: no
    // record of that id and level) ---------------------------------------
    // A skill record as the item texts show it: its name (code page 936),
    // level byte and its three learning conditions (kind, value).
    struct SkillText {
        std::string name;
        uint8_t level = 0;
        uint8_t kind[3] = {};
        int32_t value[3] = {};
    };
    bool skillText(uint16_t id, uint8_t level, SkillText& out);
    // The name of a skill at any level; reads the table when it is empty.
    const char* skillName(uint16_t id);
    // A buff's name.
    const char* buffName(uint16_t id);
    // The record's repeating flag (0x800): the action bar uses it again.
    bool skillRepeats(uint16_t id, uint8_t level);
    // The record as the speed bar checks and uses it.
    bool speedBarSkill(uint16_t id, uint8_t level, game::SpeedBarSkill& out);
    // The steps of a skill's presentation in a battle round (the second
    // effect set when asked), and a buff's record as the battle shows it.
    bool battleSkillStages(uint16_t id, uint8_t level, bool secondSet, BattleSkillStages& out);
    bool battleBuffRecord(int32_t buffId, BattleBuffRecord& out);
    // Whether the learned skill at a slot may be used at a level on a world
    // target (target kind 0 none or the user, 1 a player, 2 a monster or
    // NPC, 5 a pet): the slot holds a skill, the table has its record and
    // its use conditions pass (their refusal shown).
    bool usableOn(int32_t slot, int32_t level, uint8_t targetKind, CClientCharBase* target);
    // The tool tip of a skill tree cell (group below 0: a common skill),
    // by what the player has learned of the skill up to the tree's top.
    bool CreateSkillTreePrompt(int32_t group, uint16_t id, uint8_t top, vexel::engine::QePrompt& prompt);

    // --- the learned skills ----------------------------------------------------
    ActionBarInfo* getSkill(int32_t index);
    bool hasSkill(uint16_t id, uint8_t level) const;
    int32_t findSkillSlot(uint16_t id, uint8_t level) const;
    int32_t getLearnedCount() const { return learnedCount_; }
    uint16_t enchantSkill(int32_t index) const;
    uint16_t enchantRate(int32_t index) const;
    bool setEnchantSkill(int32_t index, uint16_t enchantSkillId, uint16_t rate);
    bool clearEnchantSkill(int32_t index);
    // Each call the next occupied entry as a 4-byte record (slot number,
    // skill id, current level), null at the end (the walk starts over).
    static const tarrow::SkillData_Ver0* traverseSkills(CDlgSkill* dialog);

    int32_t getCapacity() const;
    int32_t getPageCount() const;
    int32_t getSlotsOnPage(int32_t page) const;
    int32_t getCurrentPage() const { return page_; }
    void setCurrentPage(int32_t page) { page_ = page; }
    bool getShownSkill(int32_t position, ActionBarInfo& out) const;
    // A drop from the page onto the speed bar: which of the two cells the
    // dragged widget is (0 the left, 1 the right, -1 neither or no page),
    // and the entry of shown position `argument` (the item's index x 2 +
    // its cell); false for an empty position.
    static int32_t speedBarCell(const vexel::engine::Widget* widget);
    static bool speedBarEntry(int32_t argument, ActionBarInfo& entry);
    vexel::engine::GUI_cell* getLeftCell() const { return cells_[0].get(); }
    vexel::engine::GUI_cell* getRightCell() const { return cells_[1].get(); }
    vexel::engine::Widget* getNameLabel(int32_t k) const { return names_[size_t(k)].get(); }
    vexel::engine::Widget* getLevelLabel(int32_t k) const { return levels_[size_t(k)].get(); }
    vexel::engine::Widget* getLevelDown(int32_t k) const { return downs_[size_t(k)].get(); }
    vexel::engine::Widget* getLevelUp(int32_t k) const { return ups_[size_t(k)].get(); }
    vexel::engine::Widget* getPrevButton() const { return prev_.get(); }
    vexel::engine::Widget* getNextButton() const { return next_.get(); }
    vexel::engine::Widget* getPageLabel() const { return pageLabel_.get(); }

    bool canLearnSkill(uint16_t id, int32_t level, bool showHint);
    bool testConditionBySkillID(uint16_t id, uint8_t level, bool showHint, uint8_t phase, uint8_t actorKind,
                                uint8_t targetKind, CClientCharBase* target, int32_t extra);
    bool testCondition(uint8_t kind, int32_t value, bool showHint, uint8_t phase, uint8_t actorKind,
                       uint8_t targetKind, CClientCharBase* target, int32_t extra);

    void refreshPage();
    // The page drawn again when it exists: the learned list or its capacity
    // changed.
    static void refreshIfCreated();
    void showSlot(int32_t position);
    void updateCellRows();
    void clearAll();

    // Messages 216 and 376: 0 taken, -1 refused (logged).
    int32_t onA2CSkillList(const uint8_t* message, uint32_t length);
    int32_t onA2CSkillLearn(const uint8_t* message, uint32_t length);

    // The skill page's script functions: "getBuffInfoFromC",
    // "SetEnchantSkill" and "ClearEnchantSkill".
    static void registerLua(lua_State* L);

private:
    void bindControls();
    int32_t cellPosition(const vexel::engine::Widget* sender, int32_t datum) const;
    void useEntry(ActionBarInfo* entry);
    static void sendForget(void* value);

    SkillTables tables_;
    std::array<vexel::utils::AutoRef<vexel::engine::GUI_cell>, 2> cells_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kPerPage> names_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kPerPage> levels_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kPerPage> downs_;
    std::array<vexel::utils::AutoRef<vexel::engine::Widget>, kPerPage> ups_;
    vexel::utils::AutoRef<vexel::engine::Widget> prev_;
    vexel::utils::AutoRef<vexel::engine::Widget> next_;
    vexel::utils::AutoRef<vexel::engine::Widget> pageLabel_;
    vexel::utils::AutoRef<vexel::engine::Widget> skillTree_;
    std::vector<ActionBarInfo> entries_;
    // The enchantment on each entry: skill id and rate.
    std::vector<std::array<uint16_t, 2>> enchants_;
    int32_t learnedCount_ = 0;
    std::array<ActionBarInfo*, kPerPage> shown_{};
    int32_t page_ = 0;
};
