#pragma once
// The three mail dialogs on the chat dialogs' headless screen (sample
// layouts, string table, icons, item and monster tables), the mail's
// message consumers and item places installed, the own player record (name
// and gold) on the equipment page, the real pet list, and the requests
// reaching the real test server.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/gui/popups/MsgBox.h"
#include "game/data/GameClock.h"
#include "game/data/ItemDB.h"
#include "game/data/MobLevelRes.h"
#include "game/hud/SmallHud.h"
#include "game/data/records/GameRecords.h"
#include "game/dialogs/items/DlgItem.h"
#include "game/dialogs/social/chat/ChatFixture.h"
#include "game/dialogs/social/mail/DlgMailInbox.h"
#include "game/dialogs/social/mail/DlgMailReceive.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "game/dialogs/social/mail/MailRecords.h"
#include "game/dialogs/social/mail/MailUi.h"
#include "game/support/PlayerLists.h"

namespace ferro::test {

// The real pet list with pets of level 12 in slots 0 to count - 1.
inline void mailPets(int32_t count) {
    std::vector<tarrow::PetData> pets;
    for (int32_t slot = 0; slot < count; ++slot) pets.push_back(petRecordOf(uint8_t(slot), 1, 12));
    givePets(pets);
}
inline bool petInMail(int32_t slot) { return CDlgPet::GetInstance()->isPetInMail(slot); }

class MailTest : public ChatTest {
protected:
    void SetUp() override {
        ChatTest::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="edit"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="button"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="editlog"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/mob.xml", "skin/image/icon/lock.png"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        std::string items;
        ASSERT_TRUE(platform::readWholeFile((site / "config/item.xml").string(), &items));
        ASSERT_TRUE(ItemDBClient::getInstance().parseItemXml(items));
        savedFlags_ = CVerFlag::GetInstance().getFlags();
        CVerFlag::GetInstance().setFlags(1u << VERFLAG_MAILITEM);
        givePets({});
        std::strcpy(ownRecord().sName, "Ann");
        ownRecord().dwGold = 10000;
    }
    void TearDown() override {
        for (void (*destroy)() : {&CDlgMailInbox::Destroy, &CDlgMailReceive::Destroy, &CDlgMailSend::Destroy,
                                  &CDlgItem::Destroy, &CDlgListboxName::Destroy, &CDlgPet::Destroy})
            destroy();
        CVerFlag::GetInstance().setFlags(savedFlags_);
        ChatTest::TearDown();
    }

    // The inventory's right click on a slot of its first page: the shown
    // writing tab takes the item.
    static void rightClickInventory(int32_t slot) {
        CDlgItem* inventory = CDlgItem::GetInstance();
        inventory->ProcessMsg(event(vexel::engine::GUIEVENT_MOUSERIGHTCLICK, inventory->getCellWidget(), slot));
    }
    // The pet list's right click on a pet: the shown writing tab takes it.
    static void offerPet(int32_t index) {
        CDlgPet* pets = CDlgPet::GetInstance();
        pets->selectPet(index, true, false);
        pets->offerSelectedPet(pets->getListRowByIndex(index));
    }

    // The "/mail" command typed by a player of a GM account: the inbox asks
    // the server for its titles.
    static void askForTheInbox() {
        ownRecord().nAccountLV = 1;
        ASSERT_TRUE(theView().GetGame()->SendChat(game::chat::kChatNormal, "/mail", "", false));
    }

    // Bytes of a sample fixture built by the sample generator.
    static std::vector<uint8_t> fixture(const char* name) {
        std::string bytes;
        const std::filesystem::path path = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "fixtures/mail" / name;
        EXPECT_TRUE(platform::readWholeFile(path.string(), &bytes)) << name;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

public:
    // One letter of a title list, as the server sends it.
    struct Letter {
        uint64_t id;
        std::string sender, title;
        uint32_t time = 0;
        uint8_t unread = 0;
        int32_t seconds = 86400 * 3;
        uint32_t money = 0, cod = 0;
        uint8_t items = 0;
    };
    static void put32(std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
protected:
    static std::vector<uint8_t> titleList(const std::vector<Letter>& letters, uint8_t result = 0) {
        std::vector<uint8_t> out = {uint8_t(685 & 0xFF), uint8_t(685 >> 8), result, 0, uint8_t(letters.size())};
        for (const Letter& l : letters) {
            put32(out, uint32_t(l.id));
            put32(out, uint32_t(l.id >> 32));
            out.push_back(uint8_t(l.sender.size()));
            out.insert(out.end(), l.sender.begin(), l.sender.end());
            out.push_back(uint8_t(l.title.size()));
            out.insert(out.end(), l.title.begin(), l.title.end());
            put32(out, l.time);
            out.push_back(l.unread);
            put32(out, uint32_t(l.seconds));
            put32(out, l.money);
            put32(out, l.cod);
            out.push_back(l.items);
        }
        return out;
    }
    // A letter's content with attachments sent by id: (value, kind,
    // position, value2).
    struct ById {
        uint32_t value;
        uint8_t kind, position;
        uint32_t value2;
    };
    static std::vector<uint8_t> content(uint64_t id, const std::string& text, const std::vector<ById>& attachments) {
        std::vector<uint8_t> out = {uint8_t(687 & 0xFF), uint8_t(687 >> 8), 0};
        put32(out, uint32_t(id));
        put32(out, uint32_t(id >> 32));
        out.push_back(uint8_t(text.size()));
        out.push_back(uint8_t(text.size() >> 8));
        out.insert(out.end(), text.begin(), text.end());
        out.push_back(uint8_t(attachments.size()));
        for (const ById& a : attachments) {
            put32(out, a.value);
            out.push_back(a.kind);
            out.push_back(a.position);
            out.push_back(0);
            put32(out, a.value2);
            put32(out, 0);
        }
        return out;
    }
    static std::vector<uint8_t> result(uint16_t id, uint8_t code, uint64_t letter = 0, int8_t position = 0) {
        std::vector<uint8_t> out(id == 688 ? 17 : 16, 0);
        out[0] = uint8_t(id);
        out[1] = uint8_t(id >> 8);
        out[2] = code;
        if (id == 688) {
            out[16] = uint8_t(position);
        } else {
            for (int i = 0; i < 8; ++i) out[8 + i] = uint8_t(letter >> (8 * i));
        }
        return out;
    }

    // The row cell's icon rectangle of a row (the sheet square it shows).
    static int32_t rowIconX(int32_t row) {
        vexel::engine::GUI_cell_data* item = CDlgMailInbox::GetInstance()->rowCell()->getItem(row);
        return item != nullptr ? item->getNormalRect().x : -1;
    }
    static std::string caption(vexel::engine::Widget* w) { return w != nullptr ? w->getCaption() : "<none>"; }

    uint32_t savedFlags_ = 0;
};

}  // namespace ferro::test
