// The hair style dialog on the user's look 13 (four hair styles "short",
// "long", "tail", "bald" and three colours "black", "brown", "gold"): the
// stepping over the look's lists, the preview's turning, and the request
// 733 that OK sends while the hair item (920) is still in its inventory
// slot.
#include "EquipPeripheryFixture.h"

namespace ferro::test {
namespace shell_change_cases {

using ShellChange = EquipPeriphery;

constexpr uint32_t kHairItem = 920;
constexpr int32_t kHairLook = 13;

class HairDialog : public ShellChange {
protected:
    // The user wears the look with the given style and colour bytes and the
    // dialog is opened for inventory slot 4.
    CDlgShellChange* open(int32_t look, uint8_t style, uint8_t colour) {
        EXPECT_TRUE(user()->loadLook(look, true));
        user()->setLook(uint32_t(style) | uint32_t(colour) << 8, 0);
        CDlgShellChange* dialog = CDlgShellChange::GetInstance();
        dialog->setItemSlot(4);
        dialog->Show(true, false);
        return dialog;
    }
    std::string caption(const char* name) {
        vexel::engine::Widget* w = CDlgShellChange::GetInstance()->GetDlgCtrl(name);
        return w != nullptr ? w->getCaption() : "(none)";
    }
    std::pair<std::string, std::string> shown() {
        return {caption("shellchange.statictext.hairstyledesc"), caption("shellchange.statictext.haircolordesc")};
    }
    int32_t click(const char* button, int32_t type = vexel::engine::GUIEVENT_MOUSECLICK) {
        CDlgShellChange* dialog = CDlgShellChange::GetInstance();
        vexel::engine::Widget* w = dialog->GetDlgCtrl(button);
        EXPECT_NE(w, nullptr) << button;
        return clickOn(dialog, w, type);
    }
};

TEST_P(HairDialog, StylesAndColoursStepRoundTheLooksLists) {
    CDlgShellChange* dialog = open(kHairLook, 0, 1);
    ASSERT_NE(dialog->lookRecord(), nullptr);
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"short", "brown"}));
    struct Step {
        const char* button;
        int32_t style, colour;
        const char* styleText;
        const char* colourText;
    };
    const Step steps[] = {
        {"shellchange.button.hairstyleprev", 3, 1, "bald", "brown"},
        {"shellchange.button.hairstylenext", 0, 1, "short", "brown"},
        {"shellchange.button.hairstylenext", 1, 1, "long", "brown"},
        {"shellchange.button.haircolornext", 1, 2, "long", "gold"},
        {"shellchange.button.haircolornext", 1, 0, "long", "black"},
        {"shellchange.button.haircolorprev", 1, 2, "long", "gold"},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(click(s.button), vexel::engine::kDlgHandled) << s.button;
        EXPECT_EQ((std::vector<int32_t>{dialog->hairStyle(), dialog->hairColour()}),
                  (std::vector<int32_t>{s.style, s.colour}))
            << s.button;
        EXPECT_EQ(shown(), (std::pair<std::string, std::string>{s.styleText, s.colourText})) << s.button;
        // The preview wears the choice; the user does not.
        EXPECT_EQ(dialog->preview()->getLook()[0], s.style);
        EXPECT_EQ(dialog->preview()->getLook()[1], s.colour);
        EXPECT_EQ(user()->getLook()[0], 0);
    }
}

TEST_P(HairDialog, AnEmptyListOrALookBytePastItsListChangesNothingShown) {
    // Look 11 has no hair styles or colours: the steps do nothing.
    CDlgShellChange* dialog = open(11, 2, 1);
    ASSERT_NE(dialog->lookRecord(), nullptr);
    for (const char* button : {"shellchange.button.hairstyleprev", "shellchange.button.hairstylenext",
                               "shellchange.button.haircolorprev", "shellchange.button.haircolornext"})
        click(button);
    EXPECT_EQ((std::vector<int32_t>{dialog->hairStyle(), dialog->hairColour()}), (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"", ""}));
    dialog->Show(false, false);
    // Style byte 9 and colour byte 200 of look 13 name no entry: the texts
    // stay; stepping goes on from there.
    open(kHairLook, 9, 200);
    EXPECT_EQ(shown(), (std::pair<std::string, std::string>{"", ""}));
    click("shellchange.button.hairstylenext");
    EXPECT_EQ(dialog->hairStyle(), 2);
    EXPECT_EQ(shown().first, "tail");
}

TEST_P(HairDialog, OkSendsTheChoiceOnlyWhileTheItemIsInItsSlot) {
    put(record(4, kHairItem));
    CDlgShellChange* dialog = open(kHairLook, 0, 0);
    click("shellchange.button.hairstylenext");
    click("shellchange.button.haircolorprev");
    EXPECT_EQ(click("shellchange.button.ok"), vexel::engine::kDlgHandled);
    expectFromClient("expect game SHELL_CHANGE slot=4 style=1 colour=2");
    EXPECT_FALSE(CDlgShellChange::IsShown());
    EXPECT_EQ(dialog->getItemSlot(), CDlgShellChange::kNoSlot);
    // Shown again without a new slot: the hint, OK disabled, nothing sent.
    dialog->Show(true, false);
    click("shellchange.button.ok");
    EXPECT_EQ(shownTexts(), (std::vector<std::string>{periphery936("换发券已不在原处。")}));
    EXPECT_FALSE(dialog->GetDlgCtrl("shellchange.button.ok")->isEnabled());
    dialog->Show(false, false);
    // The item left its slot after the dialog opened.
    open(kHairLook, 0, 0);
    EXPECT_TRUE(dialog->GetDlgCtrl("shellchange.button.ok")->isEnabled());
    put(record(4, 0));
    click("shellchange.button.ok");
    EXPECT_TRUE(CDlgShellChange::IsShown());
    // A slot holding another item is no hair item either.
    put(record(4, kStone));
    dialog->Show(true, false);
    click("shellchange.button.ok");
    // The first request since is the next one sent.
    put(record(4, kHairItem));
    open(kHairLook, 3, 2);
    click("shellchange.button.ok");
    expectFromClient("expect game SHELL_CHANGE slot=4 style=3 colour=2");
}

TEST_P(HairDialog, UsingTheHairItemOpensTheDialogForItsSlot) {
    ASSERT_TRUE(user()->loadLook(kHairLook, true));
    put(record(6, kHairItem));
    item_->useItem(6);
    ASSERT_TRUE(CDlgShellChange::IsCreated());
    EXPECT_TRUE(CDlgShellChange::IsShown());
    EXPECT_EQ(CDlgShellChange::GetInstance()->getItemSlot(), 6);
}

TEST_P(HairDialog, HoldingATurnButtonTurnsThePreviewUntilReleasedOrLeft) {
    CDlgShellChange* dialog = open(kHairLook, 0, 0);
    auto step = game::gameTables().worldDialogSteps[game::kStepDlgShellChangeIfShown];
    ASSERT_NE(step, nullptr);
    click("shellchange.button.turnleft", vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    EXPECT_TRUE(dialog->turningLeft());
    const float before = dialog->modelView().getTurnAngle();
    step(0.25f);
    step(0.25f);
    const float turned = dialog->modelView().getTurnAngle();
    EXPECT_FLOAT_EQ(turned, before - 0.5f);
    click("shellchange.button.turnleft", vexel::engine::GUIEVENT_MOUSELEAVE);
    EXPECT_FALSE(dialog->turningLeft());
    step(0.25f);
    EXPECT_EQ(dialog->modelView().getTurnAngle(), turned);
    click("shellchange.button.turnright", vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    step(0.5f);
    EXPECT_FLOAT_EQ(dialog->modelView().getTurnAngle(), turned + 0.5f);
    click("shellchange.button.turnright");
    EXPECT_FALSE(dialog->turningRight());
    // Cancel hides.
    click("shellchange.button.cancel");
    EXPECT_FALSE(CDlgShellChange::IsShown());
}

INSTANTIATE_TEST_SUITE_P(Headless, HairDialog, ::testing::Values(false));

}  // namespace shell_change_cases
}  // namespace ferro::test
