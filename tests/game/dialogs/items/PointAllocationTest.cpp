// Attribute points on the equipment page of a user in the world: points
// added and taken back with the page's buttons, the buttons enabled from the
// texts, the scripts told at each step, the preview of the sample scripts,
// and the point request as the test server receives it.
#include "PropertyFixture.h"

namespace ferro::test {
namespace {

const char* const kAdd[4] = {"equip.button.stradd", "equip.button.vitadd", "equip.button.agiadd",
                             "equip.button.intadd"};
const char* const kSub[4] = {"equip.button.strsub", "equip.button.vitsub", "equip.button.agisub",
                             "equip.button.intsub"};

class PointAllocation : public PropertyServer {
protected:
    void SetUp() override {
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        // Strength 10 and intelligence 7, in the record and in the script
        // data; 3 points free.
        sendProperty(0, 10);
        sendProperty(3, 7);
        equip_->refreshAll(true);
        freePoints(3);
    }
    void freePoints(int32_t n) {
        sendProperty(15, n);
        told();
    }
    // A request sent now proves nothing went out before it.
    void expectNothingSent() {
        equip_->setSwitchFlags(1, 2);
        equip_->sendSwitchFlags();
        expectFromClient("expect game SWITCH_FLAGS switches=0x0000000200000001");
    }
    std::vector<bool> buttons(const char* const names[4]) {
        std::vector<bool> out;
        for (int i = 0; i < 4; ++i) out.push_back(enabled(names[i]));
        return out;
    }
    std::vector<int32_t> colourOf(const char* name) {
        int32_t r = 0, g = 0, b = 0, a = 0;
        control(name)->getColor(r, g, b, a);
        return {r, g, b, a};
    }
};

TEST_P(PointAllocation, ThreeFreePointsOnStrengthThenAFourthClick) {
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "3");
    EXPECT_EQ(buttons(kAdd), (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(buttons(kSub), (std::vector<bool>{false, false, false, false}));
    EXPECT_FALSE(enabled("equip.button.addpointok"));
    EXPECT_FALSE(enabled("equip.button.addpointreset"));

    for (int i = 0; i < 3; ++i) click(kAdd[0]);
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "0");
    EXPECT_EQ(textOf("equip.statictext.str"), "13");
    EXPECT_EQ(equip_->getPendingPoints(0), 3);
    EXPECT_EQ(buttons(kAdd), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(buttons(kSub), (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(enabled("equip.button.addpointok"));
    EXPECT_TRUE(enabled("equip.button.addpointreset"));
    EXPECT_EQ(told(), (std::vector<std::string>{"afterCChangePoint", "setStaAddEnable true", "afterCChangePoint",
                                                "setStaAddEnable true", "afterCChangePoint",
                                                "setStaAddEnable false"}));
    // The preview of the sample scripts: attack is twice the strength.
    EXPECT_EQ(textOf("equip.statictext.atk"), "26");
    EXPECT_EQ(user()->getDataExtValue("_nAtk"), 20) << "the real value waits for the server";

    // A fourth click changes nothing but still tells the scripts.
    click(kAdd[0]);
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "0");
    EXPECT_EQ(textOf("equip.statictext.str"), "13");
    EXPECT_EQ(told(), (std::vector<std::string>{"afterCChangePoint", "setStaAddEnable false"}));

    // Taking one back; nothing to take back on vitality.
    click(kSub[0]);
    EXPECT_EQ(textOf("equip.statictext.str"), "12");
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "1");
    EXPECT_EQ(buttons(kAdd), (std::vector<bool>{true, true, true, true}));
    told();
    click(kSub[1]);
    EXPECT_EQ(textOf("equip.statictext.vit"), "0");
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "1");
    EXPECT_TRUE(told().empty());
}

TEST_P(PointAllocation, ConfirmSendsOneEntryPerAttributeWithPointsAndOnlyThen) {
    click(kAdd[0]);
    click(kAdd[0]);
    click(kAdd[3]);
    told();
    click("equip.button.addpointok");
    expectFromClient("expect game ADD_POINTS count=2 tail=\"\\x10\\x02\\x00\\x14\\x01\\x00\"");
    EXPECT_EQ(told(), (std::vector<std::string>{"send2SA"}));
    // The allocation stays until the server's answer starts a new one.
    EXPECT_EQ(equip_->getPendingPoints(0), 2);
    sendProperty(0, 12);
    sendProperty(3, 8);
    sendProperty(16, 12);
    sendProperty(20, 8);
    freePoints(0);
    EXPECT_EQ(textOf("equip.statictext.str"), "12");
    EXPECT_EQ(equip_->getPendingPoints(0), 0);

    // Nothing added: nothing sent, the scripts still told.
    click("equip.button.addpointok");
    EXPECT_EQ(told(), (std::vector<std::string>{"send2SA"}));
    expectNothingSent();
}

TEST_P(PointAllocation, MoreThanAByteOfPointsIsSentAs255) {
    freePoints(300);
    for (int i = 0; i < 300; ++i) equip_->addPoint(1);
    EXPECT_EQ(textOf("equip.statictext.vit"), "300");
    equip_->confirmPoints();
    expectFromClient("expect game ADD_POINTS count=1 tail=\"\\x11\\xFF\\x00\"");
}

TEST_P(PointAllocation, ResetRestoresTheTextsAndTheScriptsShowTheirDifferences) {
    click(kAdd[2]);
    click(kAdd[2]);
    told();
    click("equip.button.addpointreset");
    EXPECT_EQ(textOf("equip.statictext.agi"), "0");
    EXPECT_EQ(textOf("equip.statictext.addpoint"), "3");
    EXPECT_EQ(equip_->getPendingPoints(2), 0);
    EXPECT_EQ(told().front(), "CancelAddPoint");
    for (const char* name : {"equip.statictext.str_add", "equip.statictext.vit_add", "equip.statictext.agi_add",
                             "equip.statictext.int_add"})
        EXPECT_EQ(textOf(name), "") << name;

    // The scripts add 5 to strength and take 2 from vitality.
    run("ClientPlayer_PlayerExtData.bonus = { _wStr = 5, _wVit = -2, _wAgi = 0, _wInt = 0 }");
    equip_->refreshAll(true);
    EXPECT_EQ(textOf("equip.statictext.str_add"), "+5");
    EXPECT_EQ(colourOf("equip.statictext.str_add"), (std::vector<int32_t>{0, 255, 0, 255}));
    EXPECT_EQ(textOf("equip.statictext.vit_add"), "-2");
    EXPECT_EQ(colourOf("equip.statictext.vit_add"), (std::vector<int32_t>{255, 0, 0, 255}));
    EXPECT_EQ(textOf("equip.statictext.agi_add"), "");
    EXPECT_EQ(textOf("equip.statictext.str"), "10");
    // The scripts' share is no pending point: only the added one is sent.
    EXPECT_EQ(buttons(kSub), (std::vector<bool>{false, false, false, false}));
    click(kAdd[1]);
    EXPECT_EQ(buttons(kSub), (std::vector<bool>{false, true, false, false}));
    click("equip.button.addpointok");
    expectFromClient("expect game ADD_POINTS count=1 tail=\"\\x11\\x01\\x00\"");
    run("ClientPlayer_PlayerExtData.bonus = { _wStr = 0, _wVit = 0, _wAgi = 0, _wInt = 0 }");
}

INSTANTIATE_TEST_SUITE_P(Headless, PointAllocation, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
