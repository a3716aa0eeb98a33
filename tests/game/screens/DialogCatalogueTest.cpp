// The dialog catalogue: every dialog opens from the sample layouts on a
// headless frame and is saved as a PNG; the login screen's fields, the
// role list's rows and the creation dialog's professions as drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>

#include "engine/gui/dlg/DlgBase.h"
#include "game/data/GameClock.h"
#include "game/data/StringRes.h"
#include "engine/gui/controls/MapView.h"
#include "game/hud/DlgMap.h"
#include "game/hud/Loading.h"
#include "engine/gui/controls/CellGrid.h"
#include "game/dialogs/progression/pets/DlgPet.h"
#include "platform/Text.h"
#include "platform/HostFiles.h"
#include "game/support/DialogCatalogue.h"
#include "support/TestSupport.h"

namespace ferro::test {
namespace {

using game_support::colourAt;
using game_support::DialogPicture;
using vexel::engine::CDlgBase;
using vexel::engine::GuiRect;

const std::string kSite = std::string(FERRO_SAMPLE_FOLDER) + "/site";

// What the inspection saw, filled while the dialog is open.
struct Seen {
    std::vector<std::string> missing;
    std::vector<GuiRect> rects;
    std::vector<bool> flags;
    std::string text;
    std::string map;
};

bool draw(const std::string& name, Seen& seen, void (*inspect)(CDlgBase*, void*), DialogPicture* picture = nullptr) {
    std::string error;
    const bool ok = game_support::drawCatalogueDialog(kSite, name, "", picture, &error, 800, 600, inspect, &seen);
    EXPECT_TRUE(ok) << error;
    return ok;
}

TEST(DialogCatalogue, EveryDialogIsSavedAsAPicture) {
    TempDir out;
    const auto names = game_support::catalogueNames();
    EXPECT_EQ(names, (std::vector<std::string>{"login", "select_roleshow", "select_operate", "select_newchar",
                                               "select_delchar_confirm", "item", "wait", "timer", "inputbox", "loading",
                                               "map", "smallmap", "chatlog", "chat", "chat_filter", "chatface", "face",
                                               "repeatTimes", "speedbarh", "speedbarh0", "speedbarv", "speedbarv0",
                                               "battlehint", "equip", "usercmd", "audiencecmd", "portraituser",
                                               "maintoolbar",
                                               "expprogress", "help", "PlayerPopMenu", "fpsHint", "ListboxNameWnd",
                                               "world_speak_hint", "staff", "switch", "keyboard", "system",
                                               "systemGameConfig", "systemChatConfig", "systemInputConfig",
                                               "background",
                                               // What closes a battle, and the buff list.
                                               "battleresult", "battleBonuds", "buffer",
                                               "systemDisplayConfig", "systemSoundConfig", "sample_play", "skill",
                                               // The pet page with the three sample pets.
                                               "pet",
                                               // The quest log, the quest dialog and the NPC dialog.
                                               "questmanage", "quest", "npcdialog",
                                               // The friend list, the point-cost question, the team.
                                               "soce_friend", "summon_msgbox", "team", "teamportrait",
                                               // The forum frame.
                                               "bbsFrame",
                                               // The stalls and the player trade.
                                               "stall", "stall_buy", "tradeplayer",
                                               // The guild and wedding dialogs.
                                               "guild", "guildmanage", "weddingTimeTable", "weddingGuest",
                                               // The title list, the durability figure, the
                                               // information card, the hair style dialog.
                                               "ListboxTitleWnd", "endure", "card", "shellchange",
                                               // The mailbox.
                                               "mail_inbox", "mail_receive", "mail_send",
                                               // The profession page, the crafting window, the recipe book.
                                               "profession", "manufacture", "recipe",
                                               // The NPC services.
                                               "npctrade", "npctradefix", "compositeBox", "gemRemove", "give",
                                               // The sale board and the sale packet.
                                               "Sale", "SalePacket",
                                               // The bank and the dialogs around it.
                                               "bank", "home_bank", "fish", "disenchant", "vipTeleport",
                                               "MallItemBuyTestPopMenu",
                                               // The pet skill dialog and the house pet box.
                                               "petskill", "home_treasure_box",
                                               // The teachers, the first skill tree and the two books.
                                               "soce_teachrecipes", "soce_teachskills", "skilltree0", "logBook",
                                               "mobBook",
                                               // The item mall, the gamble shop, glass balls, renaming.
                                               "item_mall", "gamable", "glassball", "tradeglassball",
                                               "vipRename"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string png = (out.path() / (name + ".png")).string();
        DialogPicture picture;
        std::string error;
        ASSERT_TRUE(game_support::drawCatalogueDialog(kSite, name, png, &picture, &error)) << error;
        EXPECT_EQ(picture.width, 800);
        EXPECT_EQ(picture.rgba.size(), 800u * 600u * 4u);
        const std::string bytes = out.read(name + ".png");
        ASSERT_GT(bytes.size(), 8u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
    std::string error;
    EXPECT_FALSE(game_support::drawCatalogueDialog(kSite, "no_such", "", nullptr, &error));
    EXPECT_EQ(error, "no dialog named no_such");
}

TEST(DialogCatalogue, TheLoginScreenPlacesItsFieldsAndShowsTheVersion) {
    Seen seen;
    draw("login", seen, [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<Seen*>(user);
        for (const char* name : {"login.edit.account", "login.edit.password"}) {
            if (auto* w = dialog->GetDlgCtrl(name))
                s.rects.push_back(w->getRect());
            else
                s.missing.push_back(name);
        }
        if (auto* version = dialog->GetDlgCtrl("login.label.version")) s.text = version->getCaption();
    });
    EXPECT_TRUE(seen.missing.empty());
    EXPECT_EQ(seen.rects, (std::vector<GuiRect>{{110, 20, 200, 24}, {110, 60, 200, 24}}));
    EXPECT_EQ(seen.text, g_StringRes.GetString("CLIENT_VERSION"));
}

// The sample skin's plain tiles (scripts/sample/site.py): the window's, the
// edit field's and a button's enabled state.
constexpr std::array<int, 3> kWindowColour{40, 80, 120};
constexpr std::array<int, 3> kEditColour{235, 235, 220};
constexpr std::array<int, 3> kButtonColour{128, 128, 128};

TEST(DialogCatalogue, WindowsFieldsAndButtonsWearTheSampleSkin) {
    // Points inside each dialog's window, its fields and its buttons, away
    // from the other controls; the layouts place them
    // (scripts/sample/select.py).
    const struct {
        const char* name;
        std::vector<std::pair<int, int>> window, edits, buttons;
    } cases[] = {
        // Window (200, 300, 400, 240); fields at (110, 20) and (110, 60),
        // 200 x 24; the login button at (20, 130), 80 x 28.
        {"login", {{205, 305}, {590, 530}, {590, 400}}, {{490, 332}, {490, 372}}, {{260, 444}}},
        // Window (250, 240, 300, 130); the field at (20, 46), 260 x 24; OK
        // at (40, 86), 90 x 28.
        {"select_delchar_confirm", {{255, 245}, {540, 360}}, {{520, 298}}, {{335, 340}}},
        // Window (120, 80, 560, 420); the name field at (20, 20), 180 x 24;
        // OK at (20, 380), 80 x 28.
        {"select_newchar", {{125, 85}, {670, 490}}, {{290, 112}}, {{180, 474}}},
        // The battle's bars (scripts/sample/battle.py). The command bar's
        // window (100, 100, 160, 156) draws nothing, so that the combatant
        // it stands beside shows through: buttons of 44 x 22 at (68 + 48
        // column, 4 + 26 row) inside it, nine of them; the two repeat
        // buttons lie over its (0, 0, 32, 32).
        {"usercmd", {}, {}, {{204, 120}, {244, 120}, {234, 200}, {194, 220}}},
        // The spectator bar: window (360, 500, 80, 30), its button at
        // (4, 4), 72 x 22.
        {"audiencecmd", {{438, 515}, {400, 528}}, {}, {{400, 515}, {366, 506}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        DialogPicture picture;
        if (!draw(c.name, seen, nullptr, &picture)) continue;
        for (const auto& [x, y] : c.window) {
            const auto got = colourAt(picture, x, y);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], kWindowColour[i], 3) << x << "," << y;
        }
        for (const auto& [x, y] : c.edits) {
            const auto got = colourAt(picture, x, y);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], kEditColour[i], 3) << x << "," << y;
        }
        for (const auto& [x, y] : c.buttons) {
            const auto got = colourAt(picture, x, y);
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], kButtonColour[i], 3) << x << "," << y;
        }
        // Outside the window the frame's clear colour stays.
        EXPECT_EQ(colourAt(picture, 5, 5), (std::array<int, 3>{0, 0, 0}));
    }
}

TEST(DialogCatalogue, TheRoleListShowsTwoRowsAndHidesThree) {
    Seen seen;
    draw("select_operate", seen, [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<Seen*>(user);
        char id[48];
        for (int r = 0; r < 5; ++r) {
            std::snprintf(id, sizeof id, "select_operate.window%d", r);
            auto* w = dialog->GetDlgCtrl(id);
            s.flags.push_back(w != nullptr && w->isShown());
        }
        if (auto* name = dialog->GetDlgCtrl("select_operate.labelname1")) s.text = name->getCaption();
        if (auto* map = dialog->GetDlgCtrl("select_operate.labelmap1")) s.map = map->getCaption();
    });
    EXPECT_EQ(seen.flags, (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(seen.text, "Bob");
    // Bob stands on map 2, the sample level table's town.
    EXPECT_EQ(seen.map, "\xC7\xE0\xCA\xAF\xD5\xF2");
}

TEST(DialogCatalogue, WithoutTheVersionFlagsProfessionsThreeAndFiveAreDisabled) {
    for (const uint32_t flags : {0u, 3u}) {
        SCOPED_TRACE(flags);
        CVerFlag::GetInstance().setFlags(flags);
        Seen seen;
        draw("select_newchar", seen, [](CDlgBase* dialog, void* user) {
            auto& s = *static_cast<Seen*>(user);
            char id[64];
            for (int p = 0; p < 6; ++p) {
                std::snprintf(id, sizeof id, "select_newchar.checkbox.department%d", p);
                auto* w = dialog->GetDlgCtrl(id);
                s.flags.push_back(w != nullptr && w->isShown() && w->isEnabled());
            }
        });
        const bool on = flags != 0;
        EXPECT_EQ(seen.flags, (std::vector<bool>{true, true, true, on, true, on}));
    }
}

// --- the world's general dialogs ---------------------------------------------

// The progress bars' skin as the sample paints it: the empty body and the
// filled bar.
constexpr std::array<int, 3> kBarEmpty{40, 40, 90}, kBarFilled{230, 160, 30};

TEST(DialogCatalogue, TheWaitBarIsFilledOverHalfItsWidth) {
    Seen seen;
    DialogPicture picture;
    draw("wait", seen, [](CDlgBase* dialog, void* user) {
        if (auto* bar = dialog->GetDlgCtrl("wait.bar")) static_cast<Seen*>(user)->rects.push_back(bar->getScreenRect());
    }, &picture);
    ASSERT_EQ(seen.rects.size(), 1u);
    const GuiRect bar = seen.rects[0];
    ASSERT_EQ(bar.w, 200);
    const int32_t y = bar.y + bar.h / 2;
    // Half of 256 fills half of 200 pixels: 0..99 filled, 100..199 empty.
    // Each 16-pixel piece of the skin is stretched, so the filtered pixels
    // next to a piece's edge blend; the checks keep clear of them.
    for (int32_t x : {8, 50, 92}) EXPECT_EQ(colourAt(picture, bar.x + x, y), kBarFilled) << x;
    for (int32_t x : {108, 150, 192}) EXPECT_EQ(colourAt(picture, bar.x + x, y), kBarEmpty) << x;
    // Nothing of the bar outside its rectangle.
    EXPECT_NE(colourAt(picture, bar.x + 100, bar.y - 2), kBarEmpty);
    EXPECT_NE(colourAt(picture, bar.x + 50, bar.y + bar.h + 1), kBarFilled);
}

TEST(DialogCatalogue, TheLoadingScreenShowsThePictureOfItsLevelsStyleAndATip) {
    // The quarters of each loading picture as the sample paints them:
    // top left, top right, bottom left, bottom right.
    const std::map<std::string, std::vector<std::array<int, 3>>> pictures{
        {"loading1", {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}, {220, 220, 40}}},
        {"loading2", {{40, 200, 200}, {200, 40, 200}, {240, 240, 240}, {120, 60, 20}}},
        {"loading_town", {{90, 140, 60}, {160, 120, 80}, {60, 90, 140}, {200, 180, 140}}},
    };
    CLoading::ClearTips();
    Seen seen;
    DialogPicture picture;
    draw("loading", seen, [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<Seen*>(user);
        s.text = dialog->getRootWindow()->getStyleName();
        if (auto* tip = dialog->GetDlgCtrl("loading.text")) s.missing.push_back(tip->getCaption());
    }, &picture);
    CLoading::ClearTips();
    // The sample town names its own style.
    EXPECT_EQ(seen.text, "loading_town");
    ASSERT_EQ(pictures.count(seen.text), 1u);
    const std::vector<std::array<int, 3>>& quarters = pictures.at(seen.text);
    EXPECT_EQ(colourAt(picture, 200, 150), quarters[0]);
    EXPECT_EQ(colourAt(picture, 600, 150), quarters[1]);
    EXPECT_EQ(colourAt(picture, 200, 400), quarters[2]);
    EXPECT_EQ(colourAt(picture, 600, 400), quarters[3]);
    // One of the sample's tips, drawn at progress 0 (the bar all empty).
    std::string tipsXml;
    ASSERT_TRUE(platform::readWholeFile(kSite + "/config/tips.xml", &tipsXml));
    const std::vector<std::string> tips = CLoading::parseTips(tipsXml);
    ASSERT_EQ(seen.missing.size(), 1u);
    EXPECT_NE(std::find(tips.begin(), tips.end(), seen.missing[0]), tips.end()) << seen.missing[0];
    EXPECT_EQ(colourAt(picture, 150, 600 - 52), kBarEmpty);
}

// The small map of the sample town: its picture in one plain colour, the
// player's dot and an NPC's dot in the colours of their styles' squares of
// the dot skin (scripts/sample/maps.py).
TEST(DialogCatalogue, TheSmallMapDrawsThePlayerAndAnNpcInTheirDotStyles) {
    constexpr std::array<int, 3> kTown{90, 120, 160};
    constexpr std::array<int, 3> kUserDot{250, 40, 40};
    constexpr std::array<int, 3> kBankDot{220, 140, 40};
    Seen seen;
    DialogPicture picture;
    draw("smallmap", seen, [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<Seen*>(user);
        vexel::engine::GUI_dotmap* map = static_cast<CDlgSamllMap*>(dialog)->getDotMap();
        if (map == nullptr) return;
        s.rects.push_back(map->getScreenRect());
        for (auto* dot : {map->addDot(1, 64, 64, 16, 16, "user_r", "Ann"), map->addDot(2, 72, 60, 16, 16, "npc_bank", "")})
            if (dot != nullptr) s.rects.push_back(dot->getScreenRect());
    }, &picture);
    ASSERT_EQ(seen.rects.size(), 3u);
    const GuiRect map = seen.rects[0], user = seen.rects[1], npc = seen.rects[2];
    // The view of 64 cells over 128 pixels: 2 pixels a cell, the centre
    // cell (64, 64) in the middle.
    EXPECT_EQ(user.x + user.w / 2, map.x + map.w / 2);
    EXPECT_EQ(npc.x - user.x, 16);
    EXPECT_EQ(npc.y - user.y, -8);
    EXPECT_EQ(colourAt(picture, map.x + 10, map.y + 10), kTown);
    EXPECT_EQ(colourAt(picture, map.x + map.w - 10, map.y + map.h - 10), kTown);
    EXPECT_EQ(colourAt(picture, user.x + 8, user.y + 8), kUserDot);
    EXPECT_EQ(colourAt(picture, user.x + 2, user.y + 13), kUserDot);
    EXPECT_EQ(colourAt(picture, npc.x + 8, npc.y + 8), kBankDot);
    EXPECT_EQ(colourAt(picture, npc.x + 13, npc.y + 2), kBankDot);
    EXPECT_EQ(colourAt(picture, npc.x + 8, npc.y + 20), kTown);
}

// The pet page with the three sample pets: the rows' texts, the bars'
// value texts, and the battle, show and release controls off under the
// page's lock.
TEST(DialogCatalogue, ThePetPageListsTheSamplePetsAndLocksItsControls) {
    struct PetSeen {
        std::vector<std::string> rows;
        std::vector<std::string> bars;
        std::vector<bool> before, locked;
    } seen;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(kSite, "pet", "", nullptr, &error, 800, 600,
                                                  [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<PetSeen*>(user);
        char name[64];
        for (int32_t r = 1; r <= 4; ++r) {
            std::string row;
            for (const char* field : {"name", "lvl", "faith"}) {
                std::snprintf(name, sizeof name, "pet.statictext.petlist.%s%02d", field, r);
                auto* w = dialog->GetDlgCtrl(name);
                row += (w != nullptr ? w->getCaption() : "(none)") + "|";
            }
            s.rows.push_back(row);
        }
        for (const char* bar : {"pet.progressbar.hp", "pet.progressbar.mp", "pet.progressbar.exp"}) {
            auto* w = dialog->GetDlgCtrl(bar);
            s.bars.push_back(w != nullptr ? w->getCaption() : "(none)");
        }
        auto controls = [dialog] {
            std::vector<bool> out;
            for (const char* c : {"pet.checkbox.battle", "pet.checkbox.show", "pet.button.discard"}) {
                auto* w = dialog->GetDlgCtrl(c);
                out.push_back(w != nullptr && w->isEnabled());
            }
            return out;
        };
        s.before = controls();
        auto* page = static_cast<CDlgPet*>(dialog);
        page->lockDialog();
        s.locked = controls();
        page->unlockDialog();
    }, &seen)) << error;
    auto cp936 = [](const char* utf8) {
        return platform::convertText(utf8, platform::CodePage::Utf8, platform::CodePage::Cp936).value();
    };
    EXPECT_EQ(seen.rows, (std::vector<std::string>{cp936("野兔") + "|5|82.0|", cp936("阿灰") + "|8|65.0|",
                                                   cp936("小红") + "|3|76.0|", "|||"}));
    // The rabbit without scripts: the maxima are 0; its experience against
    // the sample table's level 5.
    ASSERT_EQ(seen.bars.size(), 3u);
    EXPECT_EQ(seen.bars[0], "90/0");
    EXPECT_EQ(seen.bars[1], "30/0");
    EXPECT_EQ(seen.bars[2].substr(0, 3), "40/");
    // The rabbit may be shown and released; nothing of it under the lock.
    EXPECT_EQ(seen.before, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(seen.locked, (std::vector<bool>{false, false, false}));
}

// The house pet box with two pets: the energy bar's text, the feeding
// pet's box cell locked and shown in its feeding place; the pet skill
// dialog's level texts and buttons.
TEST(DialogCatalogue, ThePetBoxAndThePetSkillDialogShowTheirValues) {
    struct BoxSeen {
        std::string energy;
        std::vector<bool> items, locks, feeding;
    } box;
    std::string error;
    ASSERT_TRUE(game_support::drawCatalogueDialog(kSite, "home_treasure_box", "", nullptr, &error, 800, 600,
                                                  [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<BoxSeen*>(user);
        auto* bar = dialog->GetDlgCtrl("home_treasure_box.progressbar.boxenergy");
        s.energy = bar != nullptr ? bar->getCaption() : "(none)";
        auto* cells = dynamic_cast<vexel::engine::GUI_cell*>(dialog->GetDlgCtrl("home_treasure_box.cell.petlist"));
        auto* places = dynamic_cast<vexel::engine::GUI_cell*>(dialog->GetDlgCtrl("home_treasure_box.cell.boxlist"));
        for (int32_t k = 0; k < 4; ++k) {
            s.items.push_back(cells != nullptr && cells->getItem(k) != nullptr);
            s.locks.push_back(cells != nullptr && cells->isLocked(k));
        }
        for (int32_t p = 0; p < 5; ++p) s.feeding.push_back(places != nullptr && places->getItem(p) != nullptr);
    }, &box)) << error;
    EXPECT_EQ(box.energy, "37/200");
    EXPECT_EQ(box.items, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(box.locks, (std::vector<bool>{false, false, true, false}));
    EXPECT_EQ(box.feeding, (std::vector<bool>{false, true, false, false, false}));

    struct SkillSeen {
        std::vector<std::string> levels;
        std::vector<bool> buttons;
    } skills;
    ASSERT_TRUE(game_support::drawCatalogueDialog(kSite, "petskill", "", nullptr, &error, 800, 600,
                                                  [](CDlgBase* dialog, void* user) {
        auto& s = *static_cast<SkillSeen*>(user);
        char name[64];
        for (int32_t n = 0; n < 4; ++n) {
            std::snprintf(name, sizeof name, "petskill.label.%d.level", n);
            auto* w = dialog->GetDlgCtrl(name);
            s.levels.push_back(w != nullptr && w->isShown() ? w->getCaption() : "(hidden)");
            for (const char* side : {"left", "right"}) {
                std::snprintf(name, sizeof name, "petskill.button.%d.%s", n, side);
                auto* b = dialog->GetDlgCtrl(name);
                s.buttons.push_back(b != nullptr && b->isShown());
            }
        }
    }, &skills)) << error;
    // Slash at 3 of 3 (only the left button), the whirlwind's fixed level,
    // the passive wall at 1, an empty place.
    EXPECT_EQ(skills.levels, (std::vector<std::string>{"3/3", "2", "1/1", "(hidden)"}));
    EXPECT_EQ(skills.buttons, (std::vector<bool>{true, false, false, false, false, false, false, false}));
}

}  // namespace
}  // namespace ferro::test
