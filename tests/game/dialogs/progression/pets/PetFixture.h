#pragma once
// The pet page of a user who entered the fixture map through the protocol
// test server (level 9), with the sample world's monsters, icons, skills
// and pet scripts. The dialogs the page offers pets to (the trade, the
// stall, the composite box, the mail) are the real ones; the VIP room comes
// from the real buff list's entry.
#include "../../items/PropertyFixture.h"

#include <set>
#include <string>
#include <vector>

#include "game/app/CGameHint.h"
#include "game/battle/buffs/DlgBuffer.h"
#include "game/battle/Battle.h"
#include "game/lua/ClientLua.h"
#include "game/lua/GameRecordsLua.h"
#include "game/lua/TaskData.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "game/dialogs/progression/pets/DlgPetRows.h"
#include "game/dialogs/progression/quests/QuestManage.h"
#include "game/dialogs/progression/skills/DlgSkill.h"
#include "game/dialogs/social/mail/DlgMailSend.h"
#include "kernel/LogCapture.h"
#include "platform/Text.h"

namespace ferro::test {

class PetPage : public PropertyServer {
protected:
    // The characters' script classes come with the user's script step;
    // naming it links it into this program.

    void SetUp() override {
        // The characters' script classes come with the user's script step,
        // which the shipped program links whole; naming it here links it
        // into this one (its library fills the same slot while it loads).
        volatile auto clientChars = &::registerClientChars;
        (void)clientChars;
        PropertyServer::SetUp();
        if (HasFatalFailure()) return;
        loadPlainStyles(R"(
    <gui guiname="window"><style name="default"><render mode="null" /></style></gui>
    <gui guiname="scrollbar"><style name="default"><render mode="null" /></style></gui>)");
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        for (const char* file : {"config/mob.xml", "config/petCompound.xml", "config/skillbase.bin",
                                 "config/buffinfo.xml", "config/skillres.xml"}) {
            std::string bytes;
            ASSERT_TRUE(platform::readWholeFile((site / file).string(), &bytes)) << file;
            host_.write(file, bytes);
        }
        g_MobDB = CMobDB();
        setVipRoom(0);
        lua_State* L = vexel::kernel::l3Kernel_GetLuaManager()->state();
        game::lua::registerPetRecordsLua(L);
        CDlgPet::registerLua(L);
        luabind::module(L)[luabind::class_<tarrow::ISkillDB>("ISkillDB")];
        std::string text;
        ASSERT_TRUE(platform::readWholeFile((site / "script/client/pets.lua").string(), &text));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(text.data(), text.size(), "pets.lua"));
        pets_ = CDlgPet::GetInstance();
        ASSERT_NE(pets_->getRowCell(0), nullptr) << "pet.xml bound";
    }
    void TearDown() override {
        theBattle().setStage(BATTLESTAGE_PEACE);
        CDlgMailSend::Destroy();
        CDlgPet::Destroy();
        CDlgSkill::Destroy();
        CQuestManage::Destroy();
        run("PetManage = nil ClientPet_ExtData = nil ClientPet_ExtDataInLua = nil Dlg_PetSta = nil "
            "CanPutPetToBattle = nil SetPetExtDataValue = nil PetSlots = nil said = nil Task = nil QuestCalls = nil "
            "Func = nil NMSG_Accept = nil AcceptMsg = nil");
        g_MobDB = CMobDB();
        PropertyServer::TearDown();
    }

    // The extra pet room the buff list's VIP entry grants.
    static void setVipRoom(int32_t extra) {
        DlgBuffer::getInstance()->getVIPData(CDlgPet::kVipExtraPetRoom)->m_dwValue1 = uint32_t(extra);
    }

    // A 96-byte pet record.
    struct Pet {
        uint8_t slot = 0;
        int32_t mob = 1;
        uint8_t level = 5;
        uint16_t faith = 820;
        const char* name = "";
        uint16_t attrs[4] = {10, 8, 12, 6};
        uint16_t rates[4] = {256, 192, 320, 128};
        uint16_t points = 3;
        uint8_t places = 2;
        int32_t exp = 40;
        uint8_t rebirth = 0;
    };
    static tarrow::PetData petRecord(const Pet& p) {
        tarrow::PetData r{};
        r.petId = 7000u + p.slot;
        r._cPos = p.slot;
        r._nMobID = p.mob;
        std::snprintf(r.name, sizeof r.name, "%s", p.name);
        r._cLevel = p.level;
        r._nExp = p.exp;
        r._wFaith = p.faith;
        r._nHP = 90;
        r._nMP = 30;
        r._wStr = p.attrs[0];
        r._wVit = p.attrs[1];
        r._wAgi = p.attrs[2];
        r._wInt = p.attrs[3];
        r._wStrRate = p.rates[0];
        r._wVitRate = p.rates[1];
        r._wAgiRate = p.rates[2];
        r._wIntRate = p.rates[3];
        r._wAddPoint = p.points;
        r._cSkillMax = p.places;
        r._nRebirth = p.rebirth;
        return r;
    }
    static void append(std::vector<uint8_t>& out, const tarrow::PetData& r) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
        out.insert(out.end(), bytes, bytes + sizeof r);
    }
    // GMA2C_PET_LIST of the pets; count may claim more than there are.
    static std::vector<uint8_t> petList(const std::vector<Pet>& list, int32_t count = -1) {
        std::vector<uint8_t> out = {195, 0, uint8_t(count < 0 ? list.size() : size_t(count))};
        for (const Pet& p : list) append(out, petRecord(p));
        return out;
    }
    static std::vector<uint8_t> petAdd(const Pet& p) {
        std::vector<uint8_t> out = {196, 0};
        append(out, petRecord(p));
        return out;
    }
    // The sample world's quest scripts, whose Task.completeIds says which
    // tasks are complete.
    void loadQuestScripts() {
        const std::filesystem::path scripts = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site/script/client";
        for (const char* file : {"task.lua", "quests.lua", "quest_calls.lua"}) {
            std::string chunk;
            ASSERT_TRUE(platform::readWholeFile((scripts / file).string(), &chunk)) << file;
            ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(chunk.data(), chunk.size(), file)) << file;
        }
    }
    // The slots 0..n-1 filled with rabbits.
    void fill(int32_t n) {
        std::vector<Pet> list;
        for (int32_t i = 0; i < n; ++i) {
            Pet p;
            p.slot = uint8_t(i);
            list.push_back(p);
        }
        ASSERT_EQ(consume(petList(list)), 0);
    }

    int32_t event(uint32_t type, vexel::engine::Widget* sender, int32_t data1 = 0, int32_t data2 = 0) {
        vexel::engine::GuiQueuedEvent e;
        e.Type = type;
        e.sender = sender;
        e.Data1 = data1;
        e.Data2 = data2;
        return pets_->ProcessMsg(e);
    }
    static std::string caption(const vexel::engine::Widget* w) { return w != nullptr ? w->getCaption() : "(none)"; }
    static std::string cp936(const char* utf8) {
        return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
    }

    CDlgPet* pets_ = nullptr;
};

}  // namespace ferro::test
