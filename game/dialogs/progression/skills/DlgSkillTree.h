#pragma once
// The skill tree pages: one small dialog per job ("skilltree0.xml" to
// "skilltree5.xml") whose icon cells are the tree. A cell named
// "skilltree.<group>.<skill id>.<top level>" shows that skill's icon,
// locked while the player has not learned the skill; any other cell is
// empty. The cells are rebuilt each time a page is shown. The pages only
// show; they send nothing. Main thread only.
#include <cstdint>

#include "engine/gui/dlg/DlgSingleton.h"

class CDlgSkillTreeBase : public vexel::engine::CDlgSingleton {
public:
    // A tree cell's name read strictly as "skilltree.%d.%d.%d" (nothing
    // before, between or after); false for any other name.
    struct CellName {
        int32_t group = 0;
        int32_t skill = 0;
        int32_t top = 0;
    };
    static bool parseCellName(const char* name, CellName& out);

    bool Create(bool show, bool modal) override;
    int32_t ProcessMsg(const vexel::engine::GuiQueuedEvent& event) override;
    void Show(bool show, bool playSound = true) override;
    void onInitDlg() override {}
    bool createPromptInfo(vexel::engine::Widget* widget, vexel::engine::GUIPrompt& prompt) override;

    virtual const char* layoutFile() const = 0;
    // Fills every cell from its name and the learned skills.
    void rebuildCells();

    // The page of a job value (1, 2, 4, 8, 16, 32), created on first use;
    // null for any other value. Whether the page of a job exists and is
    // shown.
    static CDlgSkillTreeBase* pageOfJob(int32_t job);
    static bool isJobPageShown(int32_t job);
    static CDlgSkillTreeBase* pageOfJobIfCreated(int32_t job);
    // Hides every tree page that is shown.
    static void hideAll();
};

#define FERRO_SKILL_TREE_PAGE(Class, File)                                \
    class Class : public CDlgSkillTreeBase {                              \
        DLG_SINGLETON(Class)                                              \
    public:                                                               \
        const char* layoutFile() const override { return File; }          \
    };

FERRO_SKILL_TREE_PAGE(CDlgSkillTree0, "skilltree0.xml")
FERRO_SKILL_TREE_PAGE(CDlgSkillTree1, "skilltree1.xml")
FERRO_SKILL_TREE_PAGE(CDlgSkillTree2, "skilltree2.xml")
FERRO_SKILL_TREE_PAGE(CDlgSkillTree3, "skilltree3.xml")
FERRO_SKILL_TREE_PAGE(CDlgSkillTree4, "skilltree4.xml")
FERRO_SKILL_TREE_PAGE(CDlgSkillTree5, "skilltree5.xml")

#undef FERRO_SKILL_TREE_PAGE
