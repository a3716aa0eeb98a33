// Other players' requests from the test server: each opens its box (text,
// style, flag, countdown), a click on the box's buttons (or its countdown
// running out) sends the reply the server compares field by field; records
// too short, unknown requesters and the bounds of the wedding texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/gui/textboxes/EditBox.h"
#include "game/app/CGameHint.h"
#include "game/data/Item.h"
#include "game/data/ItemDB.h"
#include "game/hud/InputBox.h"
#include "game/world/SocialFixture.h"
#include "game/dialogs/items/DlgTradePlayer.h"
#include "game/dialogs/progression/quests/DlgQuest.h"
#include "game/dialogs/social/wedding/DlgWedding.h"
#include "netio/Wire.h"
#include "kernel/LogCapture.h"
#include "platform/Clock.h"

namespace ferro::test {
namespace {

using vexel::engine::CMsgBox;

// Requests reach the client in two ways here. send() and sendBytes() go through the test server,
// so a test must poll with waitBoxes() or pollUntil() before it looks at the outcome. consume()
// hands a record straight to one handler and gives back its result at once, which suits refusals.
// Replies are read back in the order they were sent, and expectNext() yields an empty string when
// the next record matches.
class WorldRequests : public SocialFixture {
protected:
    void TearDown() override {
        // The wedding invitation test sets a time zone for the process; without this reset it
        // would carry over into later tests. The dialogs below are shared instances too, so they
        // go before the base fixture takes the world down.
        platform::setTimeZone(nullptr);
        CInputBox::Destroy();
        CDlgWeddingGuest::Destroy();
        CDlgWeddingTimeTable::Destroy();
        CDlgQuest::Destroy();
        SocialFixture::TearDown();
    }
    // Hides the base consume(), which takes finished bytes, with one that builds the record from a
    // text line. Tests holding a patched record must therefore name PopulationFixture::consume
    // themselves.
    int32_t consume(int32_t (CGame::*op)(vexel::netio::NetInfo*, const uint8_t*, uint32_t),
                    const std::string& line) {
        return PopulationFixture::consume(op, record(line));
    }
};

TEST_P(WorldRequests, GiftBoxesTakeTheirTextFromCountAndGoldAndAnswerTheGiver) {
    struct Case {
        const char* fields;
        const char* text;
        bool accept;
    };
    // A zero count drops the item part and zero gold drops the gold part. The last row shows that
    // the count is read as signed: 0xFFFFFFFF is -1, which is not zero, so the item part stays.
    const Case cases[] = {
        {"count=2 item=501 gold=30", "Bo gives 2 Sword and 30 gold", true},
        {"count=0 item=501 gold=30", "Bo gives 30 gold", false},
        {"count=3 item=502 gold=0", "Bo gives 3 Herb", true},
        {"count=0xFFFFFFFF item=502 gold=0", "Bo gives -1 Herb", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        send(std::string("send game GIVE giver_key=21 ") + c.fields);
        CMsgBox* box = waitBoxes(1);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(textOf(box), c.text);
        EXPECT_EQ(box->getKind(), 4u);
        EXPECT_FALSE(box->usesLog());
        EXPECT_EQ(box->getRemaining(), 10000u);
        clickBox(box, c.accept);
        EXPECT_EQ(expectNext(std::string("GIVE_ANSWER giver_key=21 answer=") + (c.accept ? "1" : "0")), "");
        // Each pass must leave no box open, because waitBoxes(1) in the next pass counts the open
        // boxes.
        EXPECT_EQ(CMsgBox::openCount(), 0);
    }
    // Nothing to give, an unknown giver and a short record: no box.
    ScopedLogCapture log;
    EXPECT_EQ(consume(&CGame::OnA2CPlayerGive, "GIVE giver_key=21 count=0 gold=0"), -1);
    // The count and gold are valid here, so the unknown giver alone causes the refusal; the log
    // line below names the id.
    EXPECT_EQ(consume(&CGame::OnA2CPlayerGive, "GIVE giver_key=99 count=1 gold=1"), -1);
    EXPECT_EQ(log.count("[CGame::OnA2CPlayerGive]Can't find giver id=99."), 1);
    // Giver, count and gold would all be accepted, so only the shortened length can explain the
    // -1.
    EXPECT_EQ(consume(&CGame::OnA2CPlayerGive, "GIVE giver_key=21 count=1 gold=1 size=21"), -1);
    EXPECT_EQ(CMsgBox::openCount(), 0);

    // A name with conversions shows as typed, in boxes and hints alike.
    send("send game OTHER_APPEAR id_key=25 name=\"%n%s\" grid_x=4 grid_y=4 dest_x=4 dest_y=4");
    // The next call skips the server and looks the giver up at once, so the player must already be
    // in the world.
    ASSERT_TRUE(pollUntil([&] { return player(25) != nullptr; }));
    EXPECT_EQ(consume(&CGame::OnA2CPlayerGive, "GIVE giver_key=25 count=0 gold=5"), 0);
    CMsgBox* box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), "%n%s gives 5 gold");
    EXPECT_EQ(consume(&CGame::onA2CMarriageOtherDisagree, "MARRIAGE_DISAGREE id_key=25"), 0);
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"%n%s says no to %n%s", "sys: %n%s/%n%s"}));
}

TEST_P(WorldRequests, PetTradeAndMarriageBoxesReplyAndTheTradeBoxRunsOut) {
    send("send game GIVE_PET giver_key=22");
    CMsgBox* box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), "a pet for you");
    clickBox(box, true);
    EXPECT_EQ(expectNext("GIVE_PET_ANSWER giver_key=22 answer=1"), "");

    // A trade box the trade dialog remembers; its countdown declines.
    send("send game TRADE_REQUEST id_key=21");
    box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), "Bo wants to trade");
    EXPECT_EQ(CDlgTradePlayer::GetInstance()->getRequestBox(), box);
    // The first tick leaves the box open at 9.5 s, the second brings the total to 10.1 s and
    // closes it. Running out counts as a refusal, so answer 0 goes out without a click.
    CMsgBox::tickOpenBoxes(9.5f);
    EXPECT_EQ(CMsgBox::openCount(), 1);
    CMsgBox::tickOpenBoxes(0.6f);
    EXPECT_EQ(CMsgBox::openCount(), 0);
    EXPECT_EQ(expectNext("TRADE_ANSWER id_key=21 answer=0"), "");
    // No requester: no box.
    EXPECT_EQ(consume(&CGame::OnA2CTradePlayerRequest, "TRADE_REQUEST id_key=0"), 0);
    // An unknown requester gives 0 here, while the gift handler returns -1 for an unknown giver.
    EXPECT_EQ(consume(&CGame::OnA2CTradePlayerRequest, "TRADE_REQUEST id_key=98"), 0);
    EXPECT_EQ(CMsgBox::openCount(), 0);
    // The start record alone opens the trade: player 22 has sent no request, and the earlier one
    // from 21 has already been declined.
    send("send game TRADE_START id_key=22");
    ASSERT_TRUE(pollUntil([&] { return CDlgTradePlayer::IsShow(); }));
    EXPECT_EQ(CDlgTradePlayer::GetInstance()->getTargetMPID(), rvMPID(22, 0));
    EXPECT_TRUE(world().GetUser()->isTrading());

    // Marriage: the two-answer box of its own style, answered in the log
    // style; a refusal also hides the quest dialog.
    CDlgQuest::GetInstance()->CDlgBase::Show(true);
    send("send game MARRIAGE_CONFIRM id_key=22");
    box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(textOf(box), "Cy proposes");
    EXPECT_EQ(box->getKind(), 5u);
    EXPECT_TRUE(box->usesLog());
    // The quest dialog lies over the box's buttons: it moves aside.
    CDlgQuest::GetInstance()->setPosition(600, 100);
    clickBox(box, false);
    EXPECT_EQ(expectNext("MARRIAGE_ANSWER id_key=22 answer=0"), "");
    EXPECT_FALSE(CDlgQuest::IsShow());
    // Shown again so that the check after the agree and disagree records can see it hidden. Naming
    // CDlgBase calls the base version of Show() directly, past any override.
    CDlgQuest::GetInstance()->CDlgBase::Show(true);

    ScopedLogCapture log;
    EXPECT_EQ(consume(&CGame::onA2CMarriageConfirm, "MARRIAGE_CONFIRM id_key=77"), 0);
    EXPECT_EQ(log.count("[CGame::onA2CMarriageConfirm] :Player(MPID: 77) not find!"), 1);
    EXPECT_EQ(consume(&CGame::onA2CMarriageOtherDisagree, "MARRIAGE_DISAGREE id_key=21"), 0);
    EXPECT_EQ(consume(&CGame::onA2CMarriageOtherAgree, "MARRIAGE_AGREE id_key=21"), 0);
    // The first line comes from the unknown proposer, the other two from the disagreement. The
    // agreement adds no line.
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"no such partner", "Bo says no to Bo", "sys: Bo/Bo"}));
    EXPECT_FALSE(CDlgQuest::IsShow());
    EXPECT_EQ(CMsgBox::openCount(), 0);
    CDlgQuest::Destroy();
}

TEST_P(WorldRequests, DuelBoxesByKindAndOnlyARequesterWithinTenCellsIsAnswered) {
    const std::string job = StringRes::getJobString(1);
    struct Case {
        const char* line;
        std::string text;
    };
    // The kind only selects the wording: 4 is the plain duel and 8 the word duel. Kind 5 has no
    // text, yet its box still opens and its answer is still sent.
    const Case cases[] = {
        {"send game DUEL_REQUEST id_key=21 kind=4", "Lv9 " + job + "Bo asks for a duel"},
        {"send game DUEL_REQUEST id_key=21 kind=8", "Lv9 " + job + "Bo asks for a word duel"},
        {"send game DUEL_REQUEST id_key=21 kind=5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        send(c.line);
        CMsgBox* box = waitBoxes(1);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(textOf(box), c.text);
        EXPECT_TRUE(box->usesLog());
        EXPECT_EQ(box->getRemaining(), 10000u);
        clickBox(box, true);
        EXPECT_EQ(expectNext("DUEL_ANSWER id_key=21 answer=1"), "");
    }
    // Ten cells away is near enough; eleven is not, and nothing goes out.
    send("send game OTHER_APPEAR id_key=23 name=\"Di\" grid_x=13 grid_y=4 dest_x=13 dest_y=4");
    // Di and Ed share a row and stand one column apart, so the limit is pinned between x 13 and x
    // 14.
    send("send game OTHER_APPEAR id_key=24 name=\"Ed\" grid_x=14 grid_y=4 dest_x=14 dest_y=4");
    ASSERT_TRUE(pollUntil([&] { return player(23) != nullptr && player(24) != nullptr; }));
    send("send game DUEL_REQUEST id_key=23 kind=4");
    clickBox(waitBoxes(1), false);
    EXPECT_EQ(expectNext("DUEL_ANSWER id_key=23 answer=0"), "");
    send("send game DUEL_REQUEST id_key=24 kind=4");
    // The box opens for the distant requester as well. It is the accepted answer that is held
    // back, and the chat says why.
    clickBox(waitBoxes(1), true);
    // The marker is sent after the click, so finding it as the next record proves that no answer
    // went out before it.
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"too far"}));
    // Unknown requester, short record.
    EXPECT_EQ(consume(&CGame::OnA2CRequestDuel, "DUEL_REQUEST id_key=5"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CRequestDuel, "DUEL_REQUEST id_key=21 size=13"), -1);
    EXPECT_EQ(CMsgBox::openCount(), 0);

    // The result names stay within their fields.
    const std::string full(21, 'X');
    // Offset 23 is the 2-byte record id plus the 21-byte first name. The 21 letters fill the
    // second field up to byte 44 and leave no terminator, so the reader must stop at the field's
    // width. One byte less, 43, is refused below.
    EXPECT_EQ(PopulationFixture::consume(&CGame::OnA2CDuelResult, patched("DUEL_RESULT first=\"Bo\"", 23, full)), 0);
    EXPECT_EQ(chatLines().back(), "Bo(Bo) beat " + full + "(" + full + ")");
    EXPECT_EQ(consume(&CGame::OnA2CDuelResult, "DUEL_RESULT size=43"), -1);
}

TEST_P(WorldRequests, TwoOpenDuelAndSummonBoxesEachAnswerTheirOwnRequester) {
    send("send game DUEL_REQUEST id_key=21 kind=4");
    CMsgBox* first = waitBoxes(1);
    send("send game DUEL_REQUEST id_key=22 kind=4");
    // The first box is still open when the second arrives. Each box has to keep its own requester:
    // one shared value would make the click on the first box answer player 22.
    CMsgBox* second = waitBoxes(2);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    clickBox(first, true);
    EXPECT_EQ(expectNext("DUEL_ANSWER id_key=21 answer=1"), "");
    clickBox(second, false);
    EXPECT_EQ(expectNext("DUEL_ANSWER id_key=22 answer=0"), "");

    // Two summons with different values and texts.
    send("send game VIP_SUMMON value=7 summoner=\"Bo\" target=\"north\" values=\"abcdefghijklmnopqrstuvwx\" "
         "text=\"first\" last=70");
    first = waitBoxes(1);
    send("send game VIP_SUMMON value=8 summoner=\"Cy\" target=\"south\" text=\"second\" last=80");
    second = waitBoxes(2);
    ASSERT_TRUE(first != nullptr && second != nullptr);
    EXPECT_EQ(textOf(first), "Bo summons you");
    EXPECT_EQ(textOf(second), "Cy summons you");
    // Summons count the other way round from the gift, trade and duel replies: accepting sends 0
    // and refusing sends 1. The reply also repeats the request's value, target, values, text and
    // last, so the box must hold them until the click.
    clickBox(first, true);
    EXPECT_EQ(expectNext("VIP_SUMMON_ANSWER answer=0 value=7 target=\"north\" values=\"abcdefghijklmnopqrstuvwx\" "
                         "text=\"first\" last=70"),
              "");
    // Accepted during a battle: the refusal goes out.
    startBattle({userFighter(2)});
    // A failed ASSERT inside startBattle() only leaves that helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    // This record must be taken off the queue first, or the next expectNext() would read it
    // instead of the summon's reply. The id travels low byte first: 783 is 0x030F, so 0x0F comes
    // before 0x03.
    ASSERT_EQ(nextRecord(testserver::Role::Game), (std::vector<uint8_t>{783 & 0xFF, 783 >> 8}));  // scene ready
    clickBox(second, true);
    // The click accepted, but the battle turns the reply into the refusing 1.
    EXPECT_EQ(expectNext("VIP_SUMMON_ANSWER answer=1 value=8 target=\"south\" text=\"second\" last=80"), "");
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"not in a battle"}));
    endBattle();
}

TEST_P(WorldRequests, VipSummonTextsFillingTheirFieldsAreCutAndRecordsOfOtherSizesRefused) {
    const std::string fullTarget(21, 'T');
    const std::string fullText(16, 'S');
    // Both texts fill their fields without a terminator. The reply carries 20 of the 21 target
    // letters and 15 of the 16 text letters, as the last byte of each field is kept for the ending
    // zero.
    send("send game VIP_SUMMON value=1 summoner=\"Bo\" target=\"" + fullTarget + "\" text=\"" + fullText + "\"");
    clickBox(waitBoxes(1), false);
    EXPECT_EQ(expectNext("VIP_SUMMON_ANSWER answer=1 value=1 target=\"" + fullTarget.substr(0, 20) + "\" text=\"" +
                         fullText.substr(0, 15) + "\""),
              "");
    // With 91 and 93 both refused, the handler takes a record of exactly 92 bytes and not merely
    // one that is long enough.
    EXPECT_EQ(consume(&CGame::OnC2AVipSummonRequest, "VIP_SUMMON size=91"), -1);
    EXPECT_EQ(consume(&CGame::OnC2AVipSummonRequest, "VIP_SUMMON size=93"), -1);
    EXPECT_EQ(CMsgBox::openCount(), 0);
}

TEST_P(WorldRequests, PartyInvitationsShowTheStudentNumberAndAnswerFortyOrFortyOne) {
    // Bo's database id 312345678: leading digit 3 names job bit 4.
    const std::string number3 = "No.1234/" + std::string(StringRes::getJobString(4)) + "/56/78";
    send("send game TEAM_REQUEST id_key=21");
    CMsgBox* box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    // The number is cut from the nine digits of the database id: 312345678 gives the job digit 3,
    // then 1234, 56 and 78, with the job's name placed after the 1234.
    EXPECT_EQ(textOf(box), "Bo asks to join\nLv(9) " + number3);
    EXPECT_EQ(box->getRemaining(), 0u) << "no countdown";
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"Bo knocks, Bo waits", "Bo asks to join"}));
    clickBox(box, true);
    // Team answers have codes of their own: 40 accepts and 41 refuses, in place of 1 and 0.
    EXPECT_EQ(expectNext("TEAM_ANSWER id_key=21 answer=40"), "");

    // Leading digits 0 and 7 name no job.
    for (const char* dbid : {"12345678", "712345678"}) {
        SCOPED_TRACE(dbid);
        send(std::string("send game OTHER_APPEAR id_key=30 name=\"Fay\" level=3 grid_x=4 grid_y=4 dbid=") + dbid);
        ASSERT_TRUE(pollUntil([&] { return player(30) != nullptr; }));
        send("send game TEAM_REQUEST id_key=30");
        box = waitBoxes(1);
        ASSERT_NE(box, nullptr);
        // The id 12345678 counts as 012345678, so its leading digit is 0. Both 0 and 7 fall back
        // to job string 0, and the other digits split as before.
        EXPECT_EQ(textOf(box), "Fay asks to join\nLv(3) No.1234/" + std::string(StringRes::getJobString(0)) + "/56/78");
        clickBox(box, false);
        EXPECT_EQ(expectNext("TEAM_ANSWER id_key=30 answer=41"), "");
        // The next pass uses key 30 again. Were the old player still there, the wait for the new
        // one would succeed at once and the box would show the old database id.
        send("send game PLAYER_DISAPPEAR id_key=30");
        ASSERT_TRUE(pollUntil([&] { return player(30) == nullptr; }));
    }
    // Only a record of ten bytes; an unknown requester shows nothing.
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamRequest, "TEAM_REQUEST id_key=21 size=9"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamRequest, "TEAM_REQUEST id_key=21 size=11"), -1);
    EXPECT_EQ(consume(&CGame::OnA2CPlayerTeamRequest, "TEAM_REQUEST id_key=55"), 0);
    EXPECT_EQ(CMsgBox::openCount(), 0);
}

TEST_P(WorldRequests, AWeddingInvitationShowsItsLocalDateInCodePage936) {
    // In this zone notation the sign is reversed: CST-8 lies eight hours east of UTC.
    platform::setTimeZone("CST-8");
    // 1700000000 is 2023-11-14 22:13:20 UTC, the 15th at 6 in UTC+8.
    const std::string full(21, 'Z');
    // Offset 27 is the record id (2), the time (4) and the first name (21). The second name then
    // fills its 21 bytes up to 48 without a terminator, and a record of 47 is refused at the end
    // of the test.
    sendBytes(testserver::Role::Game, patched("WEDDING_REQUEST time=1700000000 first=\"Bo\"", 27, full));
    CMsgBox* box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    // The literal is split after each escape because a hex escape takes in every hex digit that
    // follows: \xEA directly before 11 would be read as one number.
    EXPECT_EQ(textOf(box), "2023\xC4\xEA" "11\xD4\xC2" "15\xC8\xD5" "6\xB5\xE3: Bo weds " + full);
    EXPECT_EQ(box->getKind(), 0u);
    EXPECT_TRUE(box->usesLog());
    EXPECT_EQ(box->getRemaining(), 10000u);
    clickBox(box, true);
    EXPECT_EQ(nextIdThroughMarker(), kMarker) << "an invitation has no reply";
    // A time before 1970 stays negative on its way to 64 bits.
    EXPECT_EQ(consume(&CGame::OnA2CWeddingRequest, "WEDDING_REQUEST time=0xFFFFFFFF first=\"A\" second=\"B\""), 0);
    box = waitBoxes(1);
    ASSERT_NE(box, nullptr);
    // 0xFFFFFFFF is -1, one second before 1970 in UTC, which is 07:59:59 on 1 January in UTC+8.
    // Widened without its sign it would land in the year 2106.
    EXPECT_EQ(textOf(box), "1970\xC4\xEA" "1\xD4\xC2" "1\xC8\xD5" "7\xB5\xE3: A weds B");
    EXPECT_EQ(consume(&CGame::OnA2CWeddingRequest, "WEDDING_REQUEST size=47"), -1);
}

TEST_P(WorldRequests, WeddingGiftsAndVowsStayWithinTheirRecords) {
    // The user (1005) is of slot 0's couple, and the guest list holds Bo
    // and Gus without gifts: each gift is marked on its giver's row.
    playerData().nDBID = 1005;
    // Three bytes of header and one slot of 64. Offsets 3 and 7 hold the couple's two database
    // ids, and the 8 at offset 53 is the number the guest list is opened with below.
    std::vector<uint8_t> slot(3 + 64, 0);
    vexel::netio::putLE16(slot.data(), 507);
    vexel::netio::putLE32(slot.data() + 3, 1005);
    vexel::netio::putLE32(slot.data() + 7, 2006);
    vexel::netio::putLE16(slot.data() + 53, 8);
    sendBytes(testserver::Role::Game, slot);
    // IsCreated() is asked first, so GetInstance() is not called until the record has made the
    // dialog.
    ASSERT_TRUE(pollUntil([] {
        return CDlgWeddingTimeTable::IsCreated() && CDlgWeddingTimeTable::GetInstance()->isUserOfCouple(0);
    }));
    CDlgWeddingGuest* guests = CDlgWeddingGuest::GetInstance();
    guests->open(8);
    std::vector<uint8_t> list = {513 & 0xFF, 513 >> 8, 1, 2, 0};
    for (const auto& [id, name] : {std::pair{31, "Bo"}, std::pair{32, "Gus"}}) {
        // A guest takes 26 bytes, with the id first and the name from offset 4. The name is copied
        // without its terminator, so the zeroed buffer has to supply it.
        std::vector<uint8_t> guest(26, 0);
        vexel::netio::putLE32(guest.data(), uint32_t(id));
        std::memcpy(guest.data() + 4, name, std::strlen(name));
        list.insert(list.end(), guest.begin(), guest.end());
    }
    sendBytes(testserver::Role::Game, list);
    ASSERT_TRUE(pollUntil([&] { return guests->count() == 2; }));
    // The giver's name runs to the record's end when unterminated.
    EXPECT_EQ(consume(&CGame::OnA2CWeddingGift, "WEDDING_GIFT gift=2 giver=\"Bo\""), 0);
    // Size 3 keeps only the record id and the gift, and the tail adds three letters with no ending
    // zero. The name's length can thus come only from the record's length. At size 2 even the gift
    // is missing, hence the refusal below.
    EXPECT_EQ(consume(&CGame::OnA2CWeddingGift, "WEDDING_GIFT gift=3 size=3 tail=\"Gus\""), 0);
    EXPECT_EQ(consume(&CGame::OnA2CWeddingGift, "WEDDING_GIFT size=2"), -1);
    EXPECT_EQ(std::string(guests->guest(0).name), "Bo");
    EXPECT_EQ(guests->guest(0).gift, 2);
    EXPECT_EQ(std::string(guests->guest(1).name), "Gus");
    EXPECT_EQ(guests->guest(1).gift, 3);
    EXPECT_EQ(chatLines(), (std::vector<std::string>{"Bo brings something", "Gus brings a lot"}));

    // Vows of 256 bytes show as the fixed hint; 257, or one byte more than
    // the record holds, are refused.
    const std::string vow(256, 'v');
    const std::string vowLine = "WEDDING_VOW_CHANGED speaker=1 length=256 tail=\"" + vow + "\"";
    EXPECT_EQ(consume(&CGame::OnA2CChangeWeddingEnounce, vowLine), 0);
    EXPECT_EQ(platform::fromUtf16(CGameHint::getInstance().fixedHint().text, platform::CodePage::Cp936),
              "groom: " + vow);
    EXPECT_FLOAT_EQ(CGameHint::getInstance().fixedHint().duration, 120.0f);
    EXPECT_EQ(CGameHint::getInstance().fixedHint().colour, 0xFFFF00FFu);
    EXPECT_EQ(consume(&CGame::OnA2CChangeWeddingEnounce, "WEDDING_VOW_CHANGED speaker=2 length=3 tail=\"yes\""), 0);
    EXPECT_EQ(platform::fromUtf16(CGameHint::getInstance().fixedHint().text, platform::CodePage::Cp936),
              "bride: yes");
    // The tail really holds 257 bytes, so the refusal comes from the limit of 256 and not from
    // missing data. The next call is the reverse: a small length of 4 with only 3 bytes behind it.
    EXPECT_EQ(consume(&CGame::OnA2CChangeWeddingEnounce,
                      "WEDDING_VOW_CHANGED speaker=1 length=257 tail=\"" + vow + "v\""),
              -1);
    EXPECT_EQ(consume(&CGame::OnA2CChangeWeddingEnounce, "WEDDING_VOW_CHANGED speaker=1 length=4 tail=\"yes\""), -1);
    // The refused vows must leave the hint that was showing before them untouched.
    EXPECT_EQ(platform::fromUtf16(CGameHint::getInstance().fixedHint().text, platform::CodePage::Cp936),
              "bride: yes");
}

TEST_P(WorldRequests, TheVowInputSendsOneTo256Bytes) {
    // The shortest vow, then the longest one and its neighbour below. OnOk() closes the box each
    // time, so every pass asks for a new one.
    for (const size_t bytes : {size_t{1}, size_t{255}, size_t{256}}) {
        SCOPED_TRACE(bytes);
        send("send game WEDDING_VOW_ASK");
        ASSERT_TRUE(pollUntil([&] { return CInputBox::IsShow(); }));
        CInputBox* box = CInputBox::GetInstance();
        const std::string vow(bytes, 'w');
        box->getEdit()->setText(vow.c_str());
        box->OnOk();
        EXPECT_EQ(expectNext("WEDDING_VOW text=\"" + vow + "\""), "");
        EXPECT_FALSE(CInputBox::IsShow());
    }
    // Longer texts stay in the box, and an empty one sends nothing.
    send("send game WEDDING_VOW_ASK");
    ASSERT_TRUE(pollUntil([&] { return CInputBox::IsShow(); }));
    CInputBox::GetInstance()->getEdit()->setText(std::string(257, 'w').c_str());
    // This attempt leaves the input open, so the same box can be emptied and confirmed again
    // below. One look for the marker then covers both attempts.
    CInputBox::GetInstance()->OnOk();
    CInputBox::GetInstance()->getEdit()->setText("");
    CInputBox::GetInstance()->OnOk();
    closeAllBoxes();  // the box that told the text was too long
    EXPECT_EQ(nextIdThroughMarker(), kMarker);
}

TEST_P(WorldRequests, AnAcceptedTradeEndsTheContactOfAnNpcThatDoesNotTradeItself) {
    // The user talks to an NPC of kind 1, then to one of kind 105.
    catalogue(601, 1, "Guard");
    catalogue(602, 105, "Broker");
    send("send game NPC_APPEAR id_key=61 dbid=601 grid_x=4 grid_y=5");
    send("send game NPC_APPEAR id_key=62 dbid=602 grid_x=5 grid_y=5");
    // Records are handled in the order they were sent, so once the second NPC is there the first
    // one is too.
    ASSERT_TRUE(pollUntil([&] { return world().FindNPC(rvMPID(62, 0)) != nullptr; }));
    // The user's contact ends with its close request before the answer.
    for (const auto& [npc, closes] : {std::pair{61u, true}, std::pair{62u, false}}) {
        SCOPED_TRACE(npc);
        world().GetUser()->setContactNPC(rvMPID(npc, 0), 0);
        send("send game TRADE_REQUEST id_key=22");
        clickBox(waitBoxes(1), true);
        if (closes) {
            // Replies are read in order, so this also checks that the close request leaves before
            // the trade answer. For the broker the answer must be the very next record.
            EXPECT_EQ(expectNext("NPC_CONTACT_CLOSE id_key=" + std::to_string(npc)), "");
        }
        EXPECT_EQ(expectNext("TRADE_ANSWER id_key=22 answer=1"), "");
        EXPECT_EQ(world().GetUser()->getContactNPC() == rvMPID(), closes);
    }
    // The loop ended with the broker as contact. The guard is set again because he is the one an
    // accepted trade would drop, so keeping him shows the effect of the refusal.
    world().GetUser()->setContactNPC(rvMPID(61, 0), 0);
    send("send game TRADE_REQUEST id_key=22");
    clickBox(waitBoxes(1), false);
    EXPECT_EQ(expectNext("TRADE_ANSWER id_key=22 answer=0"), "");
    EXPECT_EQ(world().GetUser()->getContactNPC(), rvMPID(61, 0)) << "a refusal keeps the contact";
}

// Tests written with TEST_P run only once they are instantiated; the single value gives each of
// them one run.
INSTANTIATE_TEST_SUITE_P(Headless, WorldRequests, ::testing::Values(false));

}  // namespace
}  // namespace ferro::test
