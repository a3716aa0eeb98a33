#pragma once
// The mailbox's records: a letter of the title list, the open letter's
// attachment slots, the readers of the title list (685) and of a letter's
// content (687), and the builders of every mail request. Readers stop at
// the message end and at the count and length limits; builders give the
// exact bytes, unused bytes zero.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/data/Item.h"

namespace game::mail {

// A letter identifier with every bit set: no letter.
constexpr uint64_t kNoMail = ~uint64_t(0);

// Message and request ids.
constexpr uint16_t kMsgNewMail = 684;
constexpr uint16_t kMsgTitleList = 685;
constexpr uint16_t kMsgSendResult = 686;
constexpr uint16_t kMsgContext = 687;
constexpr uint16_t kMsgGetItemResult = 688;
constexpr uint16_t kMsgDelResult = 689;
constexpr uint16_t kMsgBackResult = 690;
constexpr uint16_t kMsgForwardResult = 691;
constexpr uint16_t kReqTitleList = 677;
constexpr uint16_t kReqSend = 678;
constexpr uint16_t kReqContext = 679;
constexpr uint16_t kReqTakeAttachment = 680;
constexpr uint16_t kReqDelete = 681;
constexpr uint16_t kReqReturn = 682;
constexpr uint16_t kReqForward = 683;
constexpr uint16_t kReqOpenOld = 162;
constexpr uint16_t kReqOldButton = 158;

// Limits, in code page 936 bytes.
constexpr size_t kMaxLetters = 50;
constexpr size_t kMaxNameBytes = 20;
constexpr size_t kMaxTitleBytes = 30;
constexpr size_t kMaxTextBytes = 500;  // a text must stay below this
constexpr size_t kMaxAttachments = 12;
constexpr size_t kMaxRecordBytes = 120;
constexpr size_t kLetterFixedBytes = 28;

// The icons of the letter rows.
constexpr int32_t kIconPlain = 413;
constexpr int32_t kIconMoney = 414;
constexpr int32_t kIconItems = 415;

// One letter of the title list.
struct CMailTitleData {
    uint64_t id = kNoMail;
    char sender[21] = {};
    char title[31] = {};
    uint32_t time = 0;      // the sort key
    int32_t seconds = 0;    // remaining, counted down by the client
    uint8_t unread = 0;
    uint32_t money = 0;     // attached money, 0 none
    uint32_t codMoney = 0;  // to pay on taking the attachments, 0 none
    uint8_t hasItems = 0;   // the letter still holds items or pets
};

// One attachment of the open letter.
struct MailAttachment {
    static constexpr int32_t kItem = 0;
    static constexpr int32_t kPet = 1;
    uint8_t asRecord = 0;  // arrived as a full record
    int32_t kind = kItem;
    int32_t position = 0;  // as the server numbers it; 0 is the money
    int32_t itemId = 0;    // an item sent by id
    int32_t count = 0;     // its count
    int32_t petMobId = 0;  // a pet sent by id
    int32_t petLevel = 0;
    tarrow::Item item{};   // an item sent as a record
    uint8_t pet[96] = {};  // the first 96 bytes of a pet sent as a record
};

// --- 685 ---------------------------------------------------------------------------
struct TitleList {
    uint8_t result = 0;
    uint8_t extra = 0;  // offset 3, kept unused
    std::vector<CMailTitleData> letters;
};
// What a reader did.
enum class ReadEnd {
    Whole,    // every field read
    Cut,      // the message ended inside an entry; the entries before it kept
    Refused,  // a count or length past its limit; the entries before it kept
    Short,    // the fixed head is missing; nothing read
};
// Reads a title list; `used` is the number of bytes read (0 when refused).
ReadEnd readTitleList(const uint8_t* message, uint32_t length, TitleList& out, uint32_t& used);

// --- 687 ---------------------------------------------------------------------------
struct AttachmentRecord {
    uint32_t value = 0;  // item id or pet monster id
    uint8_t kind = 0;
    uint8_t position = 0;
    uint8_t recordLength = 0;       // as sent
    std::vector<uint8_t> record;    // at most the first 120 bytes
    uint32_t value2 = 0;            // by id: the item count or the pet level
    uint32_t kept = 0;              // by id: stored, unused
};
struct MailContent {
    uint8_t result = 0;
    uint64_t id = kNoMail;
    std::string text;  // below 500 bytes
    std::vector<AttachmentRecord> attachments;
};
ReadEnd readMailContent(const uint8_t* message, uint32_t length, MailContent& out, uint32_t& used);

// --- requests ------------------------------------------------------------------------
std::vector<uint8_t> titleListRequest();
std::vector<uint8_t> contextRequest(uint64_t id);
std::vector<uint8_t> deleteRequest(uint64_t id);
std::vector<uint8_t> returnRequest(uint64_t id);
std::vector<uint8_t> takeRequest(uint64_t id, uint8_t position);
// 678: the texts are cut here to 20, 29 and 499 bytes at a character
// boundary; `places` are the bytes of the filled places in place order.
std::vector<uint8_t> sendRequest(const char* recipient, const char* title, const char* text, uint32_t money,
                                 uint32_t codMoney, uint32_t postage, const std::vector<uint8_t>& places);
// 683: recipient cut to 19 bytes, title to 29.
std::vector<uint8_t> forwardRequest(uint64_t id, const char* recipient, const char* title);
std::vector<uint8_t> oldMailRequest(uint16_t id, uint32_t value);
void sendToServer(const std::vector<uint8_t>& record);

// --- helpers -------------------------------------------------------------------------
// The text's first bytes that fit into maxBytes without splitting a
// two-byte character.
std::string cutText(const char* text, size_t maxBytes);
// Equal when the bytes are equal with ASCII letters folded; other bytes
// (code page 936 lead and trail bytes) compare as they are.
bool equalsAsciiFold(const char* a, const char* b);
// The sender name of system letters, as its code page 936 bytes.
extern const char kSystemSender[];
bool isSystemSender(const char* name);
bool isGmSender(const char* name);

// The postage of an item of value v and count c at a rate, and of a pet.
int64_t itemFee(int64_t value, int64_t rate, int64_t count);
int64_t petFee(int64_t level, int64_t rate);

}  // namespace game::mail
