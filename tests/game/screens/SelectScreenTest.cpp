// Character select through the protocol test server: role lists, the
// creation and deletion records and replies, errors, reconnects and the
// periodic key message, and the select dialogs' rows and keys.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/gui/controls/Controls.h"
#include "engine/gui/textboxes/EditBox.h"
#include "game/data/ItemDB.h"
#include "game/app/GameTables.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/GameClock.h"
#include "game/screens/SelectDialogs.h"
#include "game/support/GameScreen.h"
#include "netio/Wire.h"
#include "platform/HostFiles.h"
#include "platform/DebugOutput.h"

namespace ferro::test {
namespace {

using testserver::Role;

struct Role46 {
    uint8_t slot;
    const char* name;
    uint32_t id;
    uint8_t profession = 1;
    uint16_t level = 7;
    uint16_t further = 0;  // n: bytes of further data after the summary
};

std::vector<uint8_t> summaryBytes(const Role46& r) {
    std::vector<uint8_t> s(kRoleSummarySize, 0);
    s[0] = r.slot;
    std::memcpy(s.data() + 1, r.name, std::strlen(r.name));
    vexel::netio::putLE32(s.data() + 22, r.id);
    s[26] = r.profession;
    s[27] = 1;
    s[28] = 3;  // hair style
    vexel::netio::putLE16(s.data() + 30, r.level);
    vexel::netio::putLE16(s.data() + 32, 12);
    vexel::netio::putLE16(s.data() + 34, r.further);
    return s;
}

// A role list record: the header, then count entries of the roles given;
// `extra` bytes of further data really follow each entry unless `cut`.
std::vector<uint8_t> roleList(int8_t count, const std::vector<Role46>& roles, uint32_t key = 0, size_t cut = 0) {
    std::vector<uint8_t> r(20, 0);
    vexel::netio::putLE16(r.data(), 14);
    for (int i = 0; i < 8; ++i) r[2 + i] = static_cast<uint8_t>(0x41 + i);
    r[10] = 0xFF;  // no fatigue note
    vexel::netio::putLE32(r.data() + 11, key);
    r[15] = static_cast<uint8_t>(count);
    for (const Role46& role : roles) {
        const auto s = summaryBytes(role);
        r.insert(r.end(), s.begin(), s.end());
        r.insert(r.end(), role.further, 0x5A);
    }
    r.resize(r.size() - cut);
    return r;
}

class SelectScreen : public GameScreen {
protected:
    void SetUp() override {
        GameScreen::SetUp();
        if (HasFatalFailure()) return;
        startServer();
        if (HasFatalFailure()) return;
        savedEye_ = CSelect::cameraEye();
        savedTarget_ = CSelect::cameraTarget();
        // The sample's looks give the male body (look 1) its choices; the
        // female body (look 2) gets three faces, three hair styles and two
        // colours, their values apart from the male body's.
        std::string looks;
        ASSERT_TRUE(platform::readWholeFile((host_.path() / "config" / "charlook.xml").string(), &looks));
        const size_t end = looks.rfind("</root>");
        ASSERT_NE(end, std::string::npos);
        looks.insert(end, R"(<detail look="2">
    <head show="21" desc="f1"/><head show="22" desc="f2"/><head show="23" desc="f3"/>
    <hairstyle show="24" desc="h1"/><hairstyle show="25" desc="h2"/><hairstyle show="26" desc="h3"/>
    <haircolor show="27" desc="c1"/><haircolor show="28" desc="c2"/>
  </detail>
)");
        host_.write("config/charlook.xml", looks);
        CClientCharBase::releaseCharLookConfig();
        // The process's item table reads its files once: an earlier case
        // may have filled it from a folder of its own, so this case reads
        // the sample's items into it (the starting equipment's looks).
        ItemDBClient::getInstance().loadItemTables();
        CVerFlag::GetInstance().setFlags(3);
        theView().GotoLogin();
    }
    void TearDown() override {
        CSelect::cameraEye() = savedEye_;
        CSelect::cameraTarget() = savedTarget_;
        GameScreen::TearDown();
    }
    // Connects to the select role and waits for its handshake.
    void connectSelect() {
        ASSERT_TRUE(CClientNetIO_M::GetInstance().ConnectToServer(kConnectSelect, 0));
        ASSERT_EQ(nextRecord(Role::Select).size(), 64u);
    }
    // Sends a role list and waits until the select screen has taken it.
    void sendRoleList(const std::vector<uint8_t>& record) {
        sendBytes(Role::Select, record);
        ASSERT_TRUE(pollUntil([] { return screenState() == kScreenSelect && theView().peekSelect() != nullptr; }));
    }
    // A record the select role sends, then a connect reply as a marker:
    // once its key is in, the record before it was handled.
    void sendAndSettle(const std::vector<uint8_t>& record) {
        sendBytes(Role::Select, record);
        static uint32_t marker = 1000;
        ++marker;
        send("send select SELECT_CONNECT key=" + std::to_string(marker));
        ASSERT_TRUE(pollUntil([] { return CClientNetIO_M::GetInstance().serverKey == marker; }));
    }
    CSelect* select() { return theView().peekSelect(); }
    std::vector<uint8_t> expectedCreate(const std::string& line) {
        testserver::Step step;
        std::string error;
        EXPECT_TRUE(testserver::parseLine("expect select CREATE_ROLE " + line, step, error)) << error;
        const uint16_t ports[testserver::kRoleCount] = {};
        return testserver::buildRecord(*step.message, step.fields, ports);
    }
    // Rows shown by the role list and the names in them.
    std::vector<std::string> shownRows() {
        std::vector<std::string> names;
        CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance();
        char id[48];
        for (int r = 0; r < kRoleSlots && list != nullptr; ++r) {
            std::snprintf(id, sizeof id, "select_operate.window%d", r);
            Widget* panel = list->GetDlgCtrl(id);
            if (panel == nullptr || !panel->isShown()) continue;
            std::snprintf(id, sizeof id, "select_operate.labelname%d", r);
            names.push_back(list->GetDlgCtrl(id)->getCaption());
        }
        return names;
    }
    // The look options of a body model as the sample's character looks
    // give them (face styles, hair styles, hair colours).
    static std::vector<CDlgSelect_NewChar::LookOption> looks(int32_t model, int32_t list) {
        std::vector<CDlgSelect_NewChar::LookOption> lists[3];
        EXPECT_TRUE(CDlgSelect_NewChar::lookOptions(model, lists)) << model;
        EXPECT_FALSE(lists[list].empty()) << model << "/" << list;
        return lists[list];
    }
    Widget* roleShow(const char* name) { return CDlgSelect_RoleShow::GetInstance()->GetDlgCtrl(name); }

    vexel::math::vec3 savedEye_, savedTarget_;
};

TEST_P(SelectScreen, RoleListsAreTakenOrRefusedWithinTheirRecord) {
    const struct {
        const char* what;
        std::vector<uint8_t> record;
        int32_t count;                  // role count afterwards
        std::vector<int32_t> previews;  // slots with a preview
        int32_t selected;
        std::vector<std::string> rows;
        bool refused;
    } cases[] = {
        {"no roles", roleList(0, {}), 0, {}, -1, {}, false},
        {"slots 0 and 2", roleList(2, {{0, "Ann", 11}, {2, "Bob", 12, 2, 9, 5}}), 2, {0, 2}, 0, {"Ann", "Bob"}, false},
        {"slot 5", roleList(2, {{1, "Ann", 11}, {5, "Bad", 12}}), 2, {1}, -1, {}, true},
        {"further data past the record", roleList(2, {{0, "Ann", 11}, {3, "Cut", 12, 1, 1, 8}}, 0, 4), 2, {0}, -1, {},
         true},
        {"more roles counted than sent", roleList(3, {{0, "Ann", 11}, {1, "Bob", 12}}), 3, {0, 1}, -1, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        theView().GotoLogin();
        connectSelect();
        platform::DebugOutputCapture log;
        sendRoleList(c.record);
        CSelect* s = select();
        EXPECT_EQ(s->roleCount(), c.count);
        std::vector<int32_t> previews;
        for (int32_t slot = 0; slot < kRoleSlots; ++slot)
            if (s->preview(slot) != nullptr) previews.push_back(slot);
        EXPECT_EQ(previews, c.previews);
        EXPECT_EQ(log.text().find("[CSelect::OnS2CPlayerLogin]") != std::string::npos, c.refused) << log.text();
        if (!c.refused) {
            EXPECT_EQ(s->selectedSlot(), c.selected);
            EXPECT_EQ(shownRows(), c.rows);
            for (int32_t slot = 0; slot < kRoleSlots; ++slot)
                if (s->preview(slot)) {
                    EXPECT_EQ(s->preview(slot)->visible(), slot == c.selected) << slot;
                }
            EXPECT_EQ(roleShow("select_roleshow.button.entergame")->isEnabled(), c.count > 0);
            EXPECT_EQ(roleShow("select_roleshow.button.deleterole")->isEnabled(), c.count > 0);
            EXPECT_EQ(boxTexts(), c.count == 0 ? std::vector<std::u16string>{text("SELECT_NOROLE")}
                                               : std::vector<std::u16string>{});
        }
        closeAllBoxes();
    }
}

TEST_P(SelectScreen, SelectCharRecordsOfAnotherLengthChangeNothing) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    const std::string gameHost = CClientNetIO_M::GetInstance().gameHost;
    for (size_t size : {15u, 17u}) {
        std::vector<uint8_t> record(size, 0);
        vexel::netio::putLE16(record.data(), 18);
        vexel::netio::putLE32(record.data() + 10, 0x0A000001);
        sendAndSettle(record);
        EXPECT_EQ(CClientNetIO_M::GetInstance().currentKind(), kServerSelect) << size;
        EXPECT_EQ(CClientNetIO_M::GetInstance().gameHost, gameHost) << size;
    }
    // The right length connects to the game server with the record's ids.
    send("send select SELECT_CHAR sm_key=5 sm_index=6 game_ip=0x7F000001 game_port=$port(game)");
    auto connected = nextFrom(Role::Game);
    ASSERT_TRUE(connected && connected->event);
    const auto handshake = nextRecord(Role::Game);
    ASSERT_EQ(handshake.size(), 65u);
    EXPECT_EQ(vexel::netio::getLE32(handshake.data() + 44), 5u);
    EXPECT_EQ(vexel::netio::getLE32(handshake.data() + 48), 6u);
}

TEST_P(SelectScreen, TheCreationRequestIsByteForByteForEachChoice) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    select()->BeginCreateRole();
    EXPECT_EQ(select()->newRoleSlot(), 1);
    EXPECT_EQ(nextRecord(Role::Select), (std::vector<uint8_t>{347 & 0xFF, 347 >> 8})) << "the equipment text is asked";
    CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(dialog->IsShow());
    EXPECT_FALSE(CDlgSelect_Operate::IsShown());
    for (int32_t profession = 0; profession < 6; ++profession) {
        for (bool male : {true, false}) {
            SCOPED_TRACE(std::to_string(profession) + (male ? " male" : " female"));
            dialog->SetSex(male);
            dialog->SetProfession(profession);
            dialog->StepOption(1, profession);   // hair style: wraps at 3
            dialog->StepOption(2, -1);           // hair colour: the last
            dialog->StepOption(0, 1);            // face: the second
            dialog->nameField()->setText("Hero");
            dialog->OnOk();
            EXPECT_FALSE(dialog->okButton()->isEnabled()) << "until the reply";
            const int body = male ? 1 : 2;
            const auto faces = looks(body, 0), hairs = looks(body, 1), colours = looks(body, 2);
            ASSERT_FALSE(faces.empty() || hairs.empty() || colours.empty());
            const auto expected = expectedCreate(
                "slot=1 name=\"Hero\" profession=" + std::to_string(1 << profession) + " body=" + std::to_string(body) +
                " hair_style=" + std::to_string(hairs[size_t(profession) % hairs.size()].value) +
                " hair_colour=" + std::to_string(colours.back().value) +
                " face=" + std::to_string(faces[1 % faces.size()].value));
            EXPECT_EQ(nextRecord(Role::Select), expected);
            dialog->EnableOkAndBack();
        }
    }
}

TEST_P(SelectScreen, NamesAreCountedInCodePage936Bytes) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    select()->BeginCreateRole();
    ASSERT_EQ(nextRecord(Role::Select).size(), 2u);
    CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance();
    // The field takes 20 characters; eleven of two bytes each are 22 bytes.
    for (const char16_t* name : {u"", u"\x82F1\x96C4\x82F1\x96C4\x82F1\x96C4\x82F1\x96C4"
                                                               u"\x82F1\x96C4\x82F1"}) {
        dialog->nameField()->setTextW(name);
        dialog->OnOk();
        ASSERT_EQ(CMsgBox::openCount(), 1);
        EXPECT_NE(CMsgBox::openBoxes().front()->getText().find(u"20"), std::u16string::npos);
        EXPECT_TRUE(dialog->okButton()->isEnabled()) << "nothing was sent";
        closeAllBoxes();
    }
    dialog->nameField()->setText("abcdefghijklmnopqrst");  // 20 bytes
    dialog->OnOk();
    EXPECT_EQ(nextRecord(Role::Select).size(), kCreateRoleSize);
}

TEST_P(SelectScreen, CreationRepliesAreBoundedAndTheGoodOneAddsTheRole) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    select()->BeginCreateRole();
    ASSERT_EQ(nextRecord(Role::Select).size(), 2u);
    auto reply = [](size_t size, uint8_t preview, uint16_t further) {
        std::vector<uint8_t> r(size, 0);
        vexel::netio::putLE16(r.data(), 352);
        r[2] = preview;
        const auto s = summaryBytes({1, "New", 21});
        std::memcpy(r.data() + 3, s.data(), std::min<size_t>(s.size(), size > 3 ? size - 3 : 0));
        if (size >= 51) vexel::netio::putLE16(r.data() + 49, further);
        return r;
    };
    platform::DebugOutputCapture log;
    for (const auto& bad : {reply(50, 1, 0), reply(51, 7, 0), reply(55, 1, 5)}) {
        sendAndSettle(bad);
        EXPECT_EQ(select()->roleCount(), 1);
        EXPECT_TRUE(CDlgSelect_NewChar::IsShown());
    }
    EXPECT_NE(log.text().find("[CSlect::OnS2CPlayerCreateRole]"), std::string::npos);
    sendAndSettle(reply(55, 1, 4));
    EXPECT_EQ(select()->roleCount(), 2);
    EXPECT_EQ(select()->selectedSlot(), 1);
    EXPECT_FALSE(CDlgSelect_NewChar::IsShown());
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Ann", "New"}));
    ASSERT_NE(select()->preview(1), nullptr);
    EXPECT_EQ(select()->preview(1)->further(), std::vector<uint8_t>(4, 0));
}

TEST_P(SelectScreen, DeletionNeedsTheExactConfirmationText) {
    connectSelect();
    sendRoleList(roleList(2, {{0, "Ann", 11}, {3, "Bob", 12}}));
    CDlgSelect_Operate::peekInstance()->SelectRow(1);
    EXPECT_EQ(select()->selectedSlot(), 3);
    CDlgSelect_DelConfirm* confirm = CDlgSelect_DelConfirm::Open();
    ASSERT_NE(confirm, nullptr);
    const uint32_t handle = confirm->getDlgHandle();
    EXPECT_EQ(confirm->confirmationText(), "\xC9\xBE\xB3\xFD");  // the layout's text, code page 936
    EXPECT_TRUE(confirm->field()->getCaptionW().empty());
    confirm->field()->setTextW(u"\x5220");
    confirm->OnOk();
    ASSERT_EQ(CDlgBase::fromDlgHandle(handle), confirm) << "a wrong text leaves it open";
    confirm->field()->setTextW(u"\x5220\x9664");
    confirm->OnOk();
    EXPECT_EQ(CDlgBase::fromDlgHandle(handle), nullptr);
    EXPECT_EQ(nextRecord(Role::Select), (std::vector<uint8_t>{353 & 0xFF, 353 >> 8, 3}));
    EXPECT_FALSE(roleShow("select_roleshow.button.createrole")->isEnabled());
    // A slot outside the five is ignored; the right one removes the role.
    sendAndSettle({356 & 0xFF, 356 >> 8, 9});
    EXPECT_EQ(select()->roleCount(), 2);
    // Nor does a slot that holds no role lower the count.
    sendAndSettle({356 & 0xFF, 356 >> 8, 1});
    EXPECT_EQ(select()->roleCount(), 2);
    EXPECT_EQ(shownRows(), (std::vector<std::string>{"Ann", "Bob"}));
    sendAndSettle({356 & 0xFF, 356 >> 8, 3});
    EXPECT_EQ(select()->roleCount(), 1);
    EXPECT_EQ(select()->preview(3), nullptr);
    EXPECT_EQ(shownRows(), std::vector<std::string>{"Ann"});
    EXPECT_TRUE(roleShow("select_roleshow.button.createrole")->isEnabled());
}

TEST_P(SelectScreen, TheKeyMessageGoesOutOnTheKeyConnectionAfter15Seconds) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}, 0xA1B2C3D4));
    select()->Update(10.0f);
    select()->Update(5.0f);  // exactly 15: not yet
    select()->EnterGame();   // a marker: the next record the server reads
    EXPECT_EQ(nextRecord(Role::Select), (std::vector<uint8_t>{17, 0, 0}));
    select()->Update(0.5f);
    std::vector<uint8_t> key(14, 0);
    vexel::netio::putLE16(key.data(), 80);
    vexel::netio::putLE32(key.data() + 2, 0xA1B2C3D4);
    EXPECT_EQ(nextRecord(Role::Select), key);
    // Entering twice sends one record: the wait box is open.
    select()->EnterGame();
    CClientNetIO_M::GetInstance().keyConnection = rvMPID{};
    select()->Update(16.0f);  // not the key connection: nothing
    const uint8_t probe[2] = {347 & 0xFF, 347 >> 8};
    CClientNetIO_M::GetInstance().Send(probe, 2);
    EXPECT_EQ(nextRecord(Role::Select), (std::vector<uint8_t>{probe[0], probe[1]}));
}

TEST_P(SelectScreen, KickBoxesLeadBackToLoginWhenClosed) {
    for (const auto& [code, key, back] : {std::tuple{36, "ERROR_KICKED", true}, std::tuple{6, "ERROR_ID_PWD", false}}) {
        SCOPED_TRACE(code);
        theView().GotoLogin();
        connectSelect();
        sendRoleList(roleList(1, {{0, "Ann", 11}}));
        send("send select SELECT_ERROR code=" + std::to_string(code));
        ASSERT_TRUE(pollUntil([] { return CMsgBox::openCount() == 1; }));
        EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text(key)});
        answerOldestBox();
        ServerEventMgr::getInstance().DispachEvent();
        EXPECT_EQ(screenState(), back ? kScreenLogin : kScreenSelect);
        EXPECT_EQ(CLogin::IsShown(), back);
    }
}

TEST_P(SelectScreen, ThreeReconnectsThenTheConnectError) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(server_->closeRole(Role::Select));
        // The client comes back with its handshake.
        ASSERT_EQ(nextRecord(Role::Select).size(), 64u) << i;
        EXPECT_EQ(select()->reconnectsLeft(), 2 - i);
    }
    ASSERT_TRUE(server_->closeRole(Role::Select));
    ASSERT_TRUE(pollUntil([] { return CMsgBox::openCount() == 1; }));
    EXPECT_EQ(boxTexts(), std::vector<std::u16string>{text("ERROR_CONNECT")});
    answerOldestBox();
    ServerEventMgr::getInstance().DispachEvent();
    EXPECT_EQ(screenState(), kScreenLogin);
}

TEST_P(SelectScreen, TheLastSelectedSlotIsPreselectedOnReturn) {
    connectSelect();
    sendRoleList(roleList(2, {{0, "Ann", 11}, {2, "Bob", 12}}));
    CDlgSelect_Operate* list = CDlgSelect_Operate::peekInstance();
    list->ProcessKeyDown(89);  // Down: row 1, slot 2
    EXPECT_EQ(select()->selectedSlot(), 2);
    theView().GotoLogin();
    connectSelect();
    sendRoleList(roleList(2, {{0, "Ann", 11}, {2, "Bob", 12}}));
    EXPECT_EQ(select()->selectedSlot(), 2);
    list = CDlgSelect_Operate::peekInstance();
    EXPECT_EQ(list->currentRow(), 1) << "rows count occupied slots";
    auto* box = dynamic_cast<GUI_checkbox*>(list->GetDlgCtrl("select_operate.select1"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    // Down on the last row wraps to the first; Up from there to the last.
    list->ProcessKeyDown(89);
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(select()->selectedSlot(), 0);
    list->ProcessKeyDown(88);
    EXPECT_EQ(list->currentRow(), 1);
    // Delete (on key up) asks for the confirmation.
    const size_t before = CDlgMgr::getInstance()->_listModal.size();
    list->ProcessKeyUp(70);
    EXPECT_EQ(CDlgMgr::getInstance()->_listModal.size(), before + 1);
    // Slot 2 gone: the first occupied slot is preselected.
    theView().GotoLogin();
    connectSelect();
    sendRoleList(roleList(2, {{0, "Ann", 11}, {4, "Cid", 13}}));
    EXPECT_EQ(select()->selectedSlot(), 0);
}

TEST_P(SelectScreen, TheCreationDialogOffersProfessionsThreeAndFiveOnlyWithTheirFlags) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    CVerFlag::GetInstance().setFlags(0);
    CDlgSelect_NewChar::Release();
    select()->BeginCreateRole();
    CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance();
    char id[64];
    for (int p = 0; p < 6; ++p) {
        std::snprintf(id, sizeof id, "select_newchar.checkbox.department%d", p);
        Widget* box = dialog->GetDlgCtrl(id);
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isShown()) << p;
        EXPECT_EQ(box->isEnabled(), p != 3 && p != 5) << p;
    }
    dialog->SetProfession(3);
    EXPECT_FALSE(dialog->okButton()->isEnabled());
    // The hair style list wraps both ways.
    const int32_t hairs = static_cast<int32_t>(looks(dialog->bodyModel(), 1).size());
    ASSERT_GT(hairs, 0);
    dialog->StepOption(1, hairs);
    EXPECT_EQ(dialog->optionIndex(1), 0);
    dialog->StepOption(1, -1);
    EXPECT_EQ(dialog->optionIndex(1), hairs - 1);
}

TEST_P(SelectScreen, PreviewsArePlayerCharactersStandingAtTheirSlots) {
    connectSelect();
    const char* names[kRoleSlots] = {"Ann", "Bob", "Cid", "Dan", "Eve"};
    std::vector<Role46> roles;
    for (uint8_t slot = 0; slot < kRoleSlots; ++slot) roles.push_back({slot, names[slot], 11u + slot});
    auto record = roleList(kRoleSlots, roles);
    // Slot 3's role: hair colour 6, face 2, suit 1, look 9 in equipment slot 2.
    uint8_t* dan = record.data() + 20 + 3 * kRoleSummarySize;
    dan[29] = 6;
    dan[36] = 1;
    dan[37] = 2;
    dan[38 + 2] = 9;
    sendRoleList(record);
    CSelect* s = select();
    ASSERT_EQ(s->selectedSlot(), 0);
    // The sample select grid: half-unit cells from (-20, -30), flat; the
    // places are row 60, columns 40, 38, 42, 36 and 44, taken at their cells'
    // centres.
    const int32_t columns[kRoleSlots] = {40, 38, 42, 36, 44};
    Node* group = nullptr;
    for (int32_t slot = 0; slot < kRoleSlots; ++slot) {
        SCOPED_TRACE(slot);
        RolePreview* p = s->preview(slot);
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->getPosition()[0], -20.0f + (static_cast<float>(columns[slot]) + 0.5f) * 0.5f, 1e-5f);
        EXPECT_NEAR(p->getPosition()[1], 0.0f, 1e-5f);
        EXPECT_NEAR(p->getPosition()[2], -30.0f + 60.5f * 0.5f, 1e-5f);
        EXPECT_EQ(p->getName(), names[slot]);
        EXPECT_EQ(p->getLookId(), 1) << "the look of body model 1";
        EXPECT_NE(p->getModelNode(), nullptr);
        ASSERT_NE(p->GetTransform(), nullptr);
        EXPECT_EQ(p->GetTransform()->isShown(), slot == 0);
        // All hang under the one role group, which hangs in layer 2.
        if (group == nullptr) group = p->GetTransform()->getParent();
        EXPECT_EQ(p->GetTransform()->getParent(), group);
    }
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getParent(), theView().getLayer2());
    const RolePreview* dressed = s->preview(3);
    EXPECT_EQ(dressed->hairColour(), 6);
    EXPECT_EQ(dressed->getLook()[1], 6) << "the hair colour is the model's hair skin";
    EXPECT_EQ(dressed->hairStyle(), 3);
    EXPECT_EQ(dressed->faceStyle(), 2);
    EXPECT_EQ(dressed->suit(), 1);
    EXPECT_EQ(dressed->getSuit(), 1) << "the character itself shows the second set";
    EXPECT_EQ(s->preview(2)->getSuit(), 0);
    EXPECT_EQ(dressed->equipment(), (std::array<uint16_t, 8>{0, 0, 9, 0, 0, 0, 0, 0}));
    // Choosing row 3 shows that role alone.
    CDlgSelect_Operate::peekInstance()->SelectRow(3);
    for (int32_t slot = 0; slot < kRoleSlots; ++slot)
        EXPECT_EQ(s->preview(slot)->GetTransform()->isShown(), slot == 3) << slot;
}

TEST_P(SelectScreen, StartingEquipmentShowsTheLooksOfItsItems) {
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    select()->BeginCreateRole();
    ASSERT_EQ(nextRecord(Role::Select).size(), 2u);
    CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance();
    dialog->SetProfession(0);
    // Profession bit 1 (profession 0) wears item 2 (look 2) in slot 7 and
    // item 4 (no look) in slot 0; the line of profession bit 2 is another
    // profession's, and slot 9 is beyond the eight shown.
    const std::string text = "1|7|2\r\n1|0|4\r\n2|1|1\r\n1|9|2";
    std::vector<uint8_t> record(6, 0);
    vexel::netio::putLE16(record.data(), 348);
    vexel::netio::putLE32(record.data() + 2, static_cast<uint32_t>(text.size()));
    record.insert(record.end(), text.begin(), text.end());
    sendAndSettle(record);
    const RolePreview* p = select()->preview(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->equipment(), (std::array<uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 2}));
    EXPECT_TRUE(p->visible());
    dialog->SetProfession(1);
    EXPECT_EQ(p->equipment(), (std::array<uint16_t, 8>{0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_P(SelectScreen, ScriptsSetTheSelectCameraAndTheLookBeingCreated) {
    registerSelectLua(L);
    // Without the creation dialog the look change has nothing to change.
    run("SetSelectCamera(1.5, 2, -3, 0.25, 0.5, -0.75)\nChangeLook(2)");
    EXPECT_EQ(CDlgSelect_NewChar::peekInstance(), nullptr);
    connectSelect();
    sendRoleList(roleList(1, {{0, "Ann", 11}}));
    vexel::math::vec3 seenEye, seenTarget, up;
    theView().getCamera().getEyeCentreUp(&seenEye, &seenTarget, &up);
    // The camera reads back its eye and a point one unit along its view.
    const float toTarget[3] = {0.25f - 1.5f, 0.5f - 2.0f, -0.75f + 3.0f};
    const float length = std::sqrt(toTarget[0] * toTarget[0] + toTarget[1] * toTarget[1] + toTarget[2] * toTarget[2]);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(seenEye[i], (std::array<float, 3>{1.5f, 2.0f, -3.0f})[i]) << i;
        EXPECT_NEAR(seenTarget[i] - seenEye[i], toTarget[i] / length, 1e-5f) << i;
    }
    select()->BeginCreateRole();
    CDlgSelect_NewChar* dialog = CDlgSelect_NewChar::peekInstance();
    ASSERT_NE(dialog, nullptr);
    dialog->SetSex(true);
    ASSERT_EQ(dialog->bodyModel(), 1);
    run("ChangeLook(2)");
    EXPECT_EQ(dialog->bodyModel(), 2);
    const uint8_t firstHair = looks(2, 1).front().value;
    EXPECT_EQ(dialog->optionValue(1), firstHair) << "the first hair style of model 2";
    const RolePreview* preview = select()->preview(1);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->bodyModel(), 2);
    EXPECT_EQ(preview->getLookId(), 2);
    EXPECT_EQ(preview->hairStyle(), firstHair);
    // A call the function does not take is the script's error, nothing else.
    EXPECT_FALSE(vexel::kernel::l3Kernel_GetLuaManager()->DoString("ChangeLook('x', {})"));
    EXPECT_EQ(dialog->bodyModel(), 2);
}

INSTANTIATE_TEST_SUITE_P(OpenGL, SelectScreen, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
