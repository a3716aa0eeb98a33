// The emoticon table and picker, the action faces with request 414 and the
// server's 415, and the speech bubbles.
#include "ChatFixture.h"
#include "engine/gui/display/GUIManager.h"
#include "game/net/ClientNetIO.h"
#include "game/app/MyView.h"
#include "game/hud/ActionBarInfo.h"
#include "game/world/Game.h"
#include "tools/testserver/Scenario.h"

namespace ferro::test {
namespace {

using namespace game::chat;
using testserver::Role;
using vexel::engine::GUIManager;

class ChatFaces : public ChatTest {};

TEST_P(ChatFaces, TheEmoticonTableFillsThePickerAndTheRegistry) {
    host_.write("config/face.xml", R"(<?xml version="1.0" encoding="gb2312" ?>
<root>
    <face id="1" str="aa" file="/data/skin/image/face/01.png" />
    <face id="2" str="aa" file="/data/skin/image/face/02.png" width="20" />
    <face id="3" str="bb" file="/data/skin/image/face/ab.png" uv="0.5,0,1,0.5" width="64" height="16" />
    <face str="cc" />
</root>
)");
    CDlgChatFace* picker = CDlgChatFace::GetInstance();
    EXPECT_EQ(picker->getCodes(), (std::vector<std::string>{"aa", "aa", "bb", "cc"}));
    ASSERT_EQ(picker->getFaces().size(), 3u);
    // A later duplicate replaces the picker's record.
    const FaceRecord& aa = picker->getFaces().at("aa");
    EXPECT_EQ(aa.icon, 2);
    EXPECT_EQ(aa.width, 20);
    EXPECT_EQ(aa.height, 32);
    const FaceRecord& cc = picker->getFaces().at("cc");
    EXPECT_EQ(cc.icon, 0);
    EXPECT_TRUE(cc.file.empty());
    EXPECT_EQ(std::vector<float>(cc.uv, cc.uv + 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(cc.width, 32);
    // The registry keeps the first face of a code; rectangles go in pixels
    // of the drawn size.
    const vexel::engine::FaceTable& faces = vexel::engine::FaceTable::getInstance();
    ASSERT_NE(faces.findFace(u"aa"), nullptr);
    EXPECT_EQ(faces.findFace(u"aa")->file, "/data/skin/image/face/01.png");
    ASSERT_NE(faces.findFace(u"bb"), nullptr);
    EXPECT_EQ(faces.findFace(u"bb")->source, (vexel::engine::GuiRect{32, 0, 32, 8}));
    EXPECT_EQ(picker->getGrid()->getCount(), 8);  // the layout's cells hold the four faces
}

TEST_P(ChatFaces, WithoutATableThePickerStaysEmpty) {
    std::filesystem::remove(host_.path() / "config/face.xml");
    EXPECT_TRUE(CDlgChatFace::GetInstance()->getCodes().empty());
    CDlgChatFace::Destroy();
    host_.write("config/face.xml", "<faces><face str=\"x\" /></faces>");
    EXPECT_TRUE(CDlgChatFace::GetInstance()->getCodes().empty());
}

TEST_P(ChatFaces, AClickedFaceAppendsItsCodeToTheTarget) {
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->Show(true, false);
    CDlgChatFace* picker = CDlgChatFace::GetInstance();
    auto clickCell = [&](int32_t cell) {
        return picker->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, picker->getGrid(), cell));
    };
    // Hidden, the picker has no target: a click changes nothing.
    EXPECT_EQ(clickCell(0), vexel::engine::kDlgHandled);
    EXPECT_TRUE(CDlgChat::textOf(chat->getInput()).empty());
    // The face button opens it for the chat input.
    chat->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, chat->GetDlgCtrl("chat.button.face")));
    ASSERT_TRUE(CDlgChatFace::IsShow());
    EXPECT_EQ(picker->getTarget(), chat->getInput());
    chat->getInput()->setText("hi");
    clickCell(2);
    EXPECT_EQ(CDlgChat::textOf(chat->getInput()), "hi#ab");
    EXPECT_TRUE(chat->isInputFocused());
    EXPECT_EQ(clickCell(3), vexel::engine::kDlgNotHandled);  // no fourth face
    // Escape's step hides it first, then takes the focus away.
    chat->closeFaceOrBlur();
    EXPECT_FALSE(CDlgChatFace::IsShow());
    EXPECT_EQ(picker->getTarget(), nullptr);
    EXPECT_TRUE(chat->isInputFocused());
    chat->closeFaceOrBlur();
    EXPECT_FALSE(chat->isInputFocused());
}

TEST_P(ChatFaces, ThePickerOpensBelowItsTargetOrAboveItNearTheBottom) {
    CDlgChat* chat = CDlgChat::GetInstance();
    chat->Show(true, false);
    CDlgChatFace* picker = CDlgChatFace::GetInstance();
    const vexel::engine::GuiRect box = picker->getRootWindow()->getRect();
    const vexel::engine::GuiRect desktop = GUIManager::getInstance()->getRect();
    // The chat bar lies at the bottom: the picker ends above its input.
    picker->showFor(nullptr, true);
    const vexel::engine::GuiRect input = chat->getInput()->getScreenRect();
    EXPECT_EQ(picker->getRootWindow()->getRect().y, input.y - box.h);
    EXPECT_EQ(picker->getRootWindow()->getRect().x, input.x);
    // A target high up and at the right edge: below it, moved left.
    vexel::engine::Widget* target = chat->getTargetBox();
    chat->getRootWindow()->setRect(desktop.w - 100, 10, chat->getRootWindow()->getRect().w, 30);
    picker->showFor(target, true);
    const vexel::engine::GuiRect high = target->getScreenRect();
    EXPECT_EQ(picker->getRootWindow()->getRect().y, high.y + high.h + 5);
    EXPECT_EQ(picker->getRootWindow()->getRect().x, desktop.w - box.w);
    picker->showFor(nullptr, false);
    EXPECT_EQ(vexel::engine::CDlgMgr::getInstance()->_pActivePopup, nullptr);
}

TEST_P(ChatFaces, TheActionTableKeepsWhatItReadBeforeABadEntry) {
    std::vector<FaceActionInfo> records;
    EXPECT_EQ(parseActionTable(R"(<root>
        <actionicon icon="7" action="3" type="1" vip="1" sound="9" prompt="a" prompt2="b" />
        <actionicon icon="8" action="4" type="0" sound="70000" prompt="c" prompt2="d" />
        <actionicon icon="9" action="5" type="0" prompt="e" />
        <actionicon icon="10" action="6" type="0" prompt="f" prompt2="g" />
    </root>)",
                               records),
              ActionTableResult::kBadEntry);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].flags, 3);
    EXPECT_EQ(records[0].sound, 9);
    EXPECT_EQ(records[0].icon, 7);
    EXPECT_EQ(records[1].flags, 0);
    EXPECT_EQ(records[1].sound, 70000) << "a sound id is 32 bits wide";
    records.clear();
    EXPECT_EQ(parseActionTable("<list />", records), ActionTableResult::kNoRoot);

    // The dialog goes on with the entries before the bad one.
    host_.write("config/actionicon.xml", R"(<root>
        <actionicon icon="1" action="3" type="1" prompt="wave" prompt2="w" />
        <actionicon icon="2" type="1" prompt="x" prompt2="y" />
    </root>)");
    EXPECT_EQ(CDlgFace::GetInstance()->getRecords().size(), 1u);
    EXPECT_EQ(CDlgFace::GetInstance()->getGrid()->getCount(), 1);
    ASSERT_NE(CDlgFace::GetInstance()->GetAction(0), nullptr);
    EXPECT_EQ(CDlgFace::GetInstance()->GetAction(0)->prompt, "wave");
    EXPECT_EQ(CDlgFace::GetInstance()->GetAction(1), nullptr);
}

class ChatFaceServer : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        if (HasFatalFailure()) return;
        connectGame();
        if (HasFatalFailure()) return;
    }
    std::vector<uint8_t> next() { return nextRecord(Role::Game); }
};

TEST_P(ChatFaceServer, AnActionFaceAsksTheServerByTypeAndByName) {
    // An idle user: the speed bar's entries may be used.
    CClientCharUser* user = character<CClientCharUser>("Ann", 11, true);
    user->setState(CClientCharUser::kStateIdle);
    CDlgFace* faces = CDlgFace::GetInstance();
    ASSERT_EQ(faces->getRecords().size(), 3u);
    EXPECT_EQ(faces->getGrid()->getCount(), 3);
    // Type 1 (a body action) sends its id as the action, type 0 as the
    // expression; the other byte is 255.
    faces->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSECLICK, faces->getGrid(), 0));
    EXPECT_EQ(next(), (std::vector<uint8_t>{414 & 0xFF, 414 >> 8, 255, 3}));
    // The speed bar's action entry uses the action of its index.
    ActionBarInfo shortcut{};
    shortcut._cType = ActionBarInfo::kAction;
    shortcut.setValue(1);
    shortcut.Validate();
    EXPECT_TRUE(shortcut.Use());
    EXPECT_EQ(next(), (std::vector<uint8_t>{414 & 0xFF, 414 >> 8, 2, 255}));
    faces->doActionByName(cp936("坐下").c_str());
    EXPECT_EQ(next(), (std::vector<uint8_t>{414 & 0xFF, 414 >> 8, 255, 5}));
    // A chat line "/" and a name that is no command does the action.
    EXPECT_TRUE(theView().GetGame()->SendChat(kChatNormal, "/smile", "", false));
    EXPECT_EQ(next(), (std::vector<uint8_t>{414 & 0xFF, 414 >> 8, 2, 255}));
    // Unknown names and indexes: the hint; an empty name: nothing.
    faces->doActionByName("");
    faces->doActionByName("nope");
    faces->doAction(3);
    EXPECT_EQ(mainLines(), (std::vector<std::u16string>{wide("【系统】没有这个动作。"), wide("【系统】没有这个动作。")}));
    // A user in battle may not.
    user->setState(6);
    faces->doAction(0);
    EXPECT_EQ(mainLines().back(), wide("【系统】现在不能做动作。"));
    // Nothing went out before a marker request.
    ASSERT_TRUE(sendRequest(playerInfoRequest("marker")));
    expectFromClient("expect game PLAYER_INFO_ASK name=\"marker\"");

    CDlgFace::DragInfo drag;
    EXPECT_TRUE(faces->getDragInfo(faces->getGrid(), 2, drag));
    EXPECT_EQ(drag.kind, CDlgFace::kDragKind);
    EXPECT_EQ(drag.first, 2);
    EXPECT_EQ(drag.second, 2);
    EXPECT_FALSE(faces->getDragInfo(faces->getGrid(), 3, drag));
    EXPECT_FALSE(faces->getDragInfo(nullptr, 0, drag));
}

TEST_P(ChatFaceServer, TheServersFaceActionPlaysOnThePlayerThatDidIt) {
    CClientCharPlayer* bo = character<CClientCharPlayer>("Bo", 21);
    struct Case {
        const char* line;
        int32_t expression;  // Bo's afterwards
    };
    const Case cases[] = {
        {"send game FACE_ACTION id_key=21 expression=3", 3},
        {"send game FACE_ACTION id_key=21 expression=0xF0 action=0xFE", 3},  // both negative
        {"send game FACE_ACTION id_key=21 expression=7", 3},                  // above 6: ignored
        {"send game FACE_ACTION id_key=99 expression=1", 3},                  // nobody in view
        {"send game FACE_ACTION id_key=21 expression=6 size=11", 3},          // short: refused
        {"send game FACE_ACTION id_key=21 expression=6", 6},
    };
    for (const Case& c : cases) {
        send(c.line);
        // Each record is followed by a marker record the client shows, so
        // that the case knows the first one was handled.
        send("send game PLAYER_CHAT channel=8 length=1 tail=\".\"");
        ASSERT_TRUE(pollUntil([] { return !mainLines().empty(); })) << c.line;
        CDlgChatLog::GetInstance()->reset();
        EXPECT_EQ(bo->getExpression(), c.expression) << c.line;
    }
}

// --- bubbles ---------------------------------------------------------------

class ChatBubbles : public ChatTest {
protected:
    // Characters project straight onto the 800 x 600 screen: x and y
    // scaled, the depth their z.
    void SetUp() override {
        ChatTest::SetUp();
        if (HasFatalFailure()) return;
        vexel::math::mat44 straight;
        straight.setIdentity();
        CClientCharBase::setPlateScreen(nullptr, &straight, 800, 600);
    }
    void TearDown() override {
        CClientCharBase::setPlateScreen(nullptr, nullptr, 0, 0);
        ChatTest::TearDown();
    }
    // Stands a character where its head shows at (x, y) with that depth,
    // as the world's frame projects it.
    static void head(CClientCharBase* who, int32_t x, int32_t y, float depth) {
        who->setWorldPos(CClientCharBase::vec3(float(x - 400) / 400.0f, float(300 - y) / 300.0f - who->getHeight(),
                                               depth));
        who->updateScreenPositions();
        EXPECT_NEAR(who->GetHeadScreenX(), x, 1);  // truncated to whole pixels
        EXPECT_NEAR(who->GetHeadScreenY(), y, 1);
    }
    static DlgChatBleb* bubbleOf(ChatBleb::Kind kind, uint64_t key) {
        const auto& map = ChatBleb::getInstance().bubbles(kind);
        auto it = map.find(key);
        return it == map.end() ? nullptr : ChatBleb::bubbleOf(it->second);
    }
};

TEST_P(ChatBubbles, ABubbleFitsItsTextAndStandsOverTheHead) {
    CClientCharPlayer* bo = character<CClientCharPlayer>("Bo", 21);
    head(bo, 400, 300, 0.5f);
    ChatBleb::getInstance().addBleb("a", bo, 0);
    DlgChatBleb* bubble = bubbleOf(ChatBleb::kPlayer, 21);
    ASSERT_NE(bubble, nullptr);
    const vexel::engine::GuiRect frame = bubble->getFrame()->getRect();
    const vexel::engine::GuiRect text = bubble->getText()->getRect();
    const vexel::engine::GuiRect tail = bubble->getTail()->getRect();
    // One character is narrower than 30: the text area takes 31.
    EXPECT_EQ(frame.w, 41);
    EXPECT_EQ(text, (vexel::engine::GuiRect{5, 5, 31, frame.h - 10}));
    EXPECT_GT(text.h, 0);
    EXPECT_EQ(tail, (vexel::engine::GuiRect{6, frame.h - 3, 29, 23}));
    EXPECT_EQ(frame.x, 400 - 20);
    EXPECT_EQ(frame.y, 300 - (frame.h + 23));
    EXPECT_TRUE(bubble->getFrame()->isShown());

    // A long line wraps at 290 pixels.
    ChatBleb::getInstance().addBleb(std::string(200, 'w').c_str(), bo, 0);
    EXPECT_LE(bubble->getFrame()->getRect().w, 300);
    EXPECT_GT(bubble->getFrame()->getRect().h, frame.h);
    // Off the view or behind the camera: hidden.
    head(bo, -400, 300, 0.5f);
    ChatBleb::getInstance().update(0.0f);
    EXPECT_FALSE(bubble->getFrame()->isShown());
    head(bo, 400, 300, 1.5f);
    ChatBleb::getInstance().update(0.0f);
    EXPECT_FALSE(bubble->getFrame()->isShown());
    head(bo, 400, 300, 0.9f);
    ChatBleb::getInstance().update(0.0f);
    EXPECT_TRUE(bubble->getFrame()->isShown());
}

TEST_P(ChatBubbles, BubblesRetireAfterThreeSecondsCountedFromTheLastLine) {
    CClientCharPlayer* bo = character<CClientCharPlayer>("Bo", 21);
    ChatBleb& bleb = ChatBleb::getInstance();
    bleb.addBleb("one", bo, 0);
    bleb.update(2.0f);
    bleb.addBleb("two", bo, 0);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kPlayer).size(), 1u);
    bleb.update(2.0f);
    ASSERT_EQ(bleb.bubbles(ChatBleb::kPlayer).size(), 1u);
    EXPECT_EQ(linesOf(bubbleOf(ChatBleb::kPlayer, 21)->getText()), std::vector<std::u16string>{u"two"});
    // Behind the camera it still ages.
    head(bo, 400, 300, 2.0f);
    bleb.update(0.5f);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kPlayer).size(), 1u);
    bleb.update(0.5f);
    EXPECT_TRUE(bleb.bubbles(ChatBleb::kPlayer).empty());
    EXPECT_EQ(bleb.poolSize(), 1u);
    // A speaker who left is retired at once; the pool's bubble serves the
    // next speaker.
    CClientCharPlayer* cy = character<CClientCharPlayer>("Cy", 22);
    bleb.addBleb("hi", cy, 0);
    EXPECT_EQ(bleb.poolSize(), 0u);
    EXPECT_EQ(bleb.madeCount(), 1u);
    leaveView(cy);
    bleb.update(0.1f);
    EXPECT_TRUE(bleb.bubbles(ChatBleb::kPlayer).empty());
    bleb.addBleb("again", bo, 0);
    theView().GetGame()->resetDialogs(true);
    EXPECT_TRUE(bleb.bubbles(ChatBleb::kPlayer).empty());
    EXPECT_EQ(bleb.poolSize(), 1u);
}

TEST_P(ChatBubbles, ManyLinesFromTwentySpeakersMakeTwentyBubblesAtMost) {
    std::vector<CClientCharPlayer*> speakers;
    for (uint32_t i = 0; i < 20; ++i)
        speakers.push_back(character<CClientCharPlayer>(("p" + std::to_string(i)).c_str(), 100 + i));
    ChatBleb& bleb = ChatBleb::getInstance();
    for (int line = 0; line < 1000; ++line) {
        bleb.addBleb("line", speakers[size_t(line * 7 % 20)], 0);
        bleb.update(0.25f);
    }
    EXPECT_LE(bleb.madeCount(), 20u);
    const size_t made = bleb.madeCount();
    bleb.update(3.0f);
    EXPECT_EQ(bleb.poolSize(), made);
    // Speakers after the warm-up find their bubbles in the pool.
    for (int line = 0; line < 100; ++line) bleb.addBleb("more", speakers[size_t(line) % made], 0);
    EXPECT_EQ(bleb.madeCount(), made);
}

TEST_P(ChatBubbles, EachKindOfSpeakerHasItsOwnKeyAndBattleKeepsOnlyItsScene) {
    CClientCharPlayer* bo = character<CClientCharPlayer>("Bo", 21);
    CClientCharNPC* npc = character<CClientCharNPC>("Guard", 21);
    CClientCharMonster* wolf = character<CClientCharMonster>("Wolf", 5);
    CClientCharPet* pet = character<CClientCharPet>("Pup", 21);
    ChatBleb& bleb = ChatBleb::getInstance();
    bleb.addBleb("p", bo, 0);
    bleb.addBleb("n", npc, 0);
    bleb.addBleb("pet", pet, 4);
    bleb.addBleb("m", wolf, 12);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kPlayer).count(21), 1u);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kNpc).count(21), 1u);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kPet).count(21), 1u);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kMonster).count(12), 1u);
    enterBattle();
    bleb.addBleb("pet in battle", pet, 4);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kBattlePet).count(4), 1u);
    placeInBattle(4, pet);
    placeInBattle(12, wolf);
    // In battle only speakers of the battle scene (kind 1) keep theirs.
    bo->setSceneKind(0);
    pet->setSceneKind(1);
    wolf->setSceneKind(1);
    npc->setSceneKind(0);
    bleb.update(0.1f);
    EXPECT_TRUE(bleb.bubbles(ChatBleb::kPlayer).empty());
    EXPECT_TRUE(bleb.bubbles(ChatBleb::kNpc).empty());
    EXPECT_EQ(bleb.bubbles(ChatBleb::kBattlePet).size(), 1u);
    EXPECT_EQ(bleb.bubbles(ChatBleb::kMonster).size(), 1u);
    // Kind 2 finds the owner's shown pet, which this owner has none of.
    EXPECT_TRUE(bleb.bubbles(ChatBleb::kPet).empty());
}

INSTANTIATE_TEST_SUITE_P(Headless, ChatFaces, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, ChatFaceServer, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Headless, ChatBubbles, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
