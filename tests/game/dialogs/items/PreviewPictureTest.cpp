// The character previews of the hair style dialog and the item mall drawn
// on a headless frame as a player sees them: the site's GUI skin, its start
// script's character materials and the sample player model (look 13). Where
// the model shows is worked out here: the boxes the model generator writes
// for each part of the player, seen through a camera built from the
// preview's rules over the window the layout gives it (the model view's
// close-up for the hair dialog, the mall's parallel view from a corner for
// the mall). Inside the model's projection the frame holds the player
// texture's colour, elsewhere in the preview the window's tile of the skin
// image; another hair style, a good tried on or a turn moves that boundary
// where the parts project.
#include "EquipPeripheryFixture.h"

#include <cmath>
#include <sstream>

#include "engine/animation/EquipLook.h"
#include "game/dialogs/items/DlgVipTeleport.h"
#include "game/dialogs/items/ItemMall.h"
#include "tools/PngPicture.h"

namespace ferro::test {
namespace preview_picture {

using vexel::engine::GuiRect;

// A part of the sample player as tools/charmodels writes it: a box in
// skeleton space (z up), shown in the engine as (x, z, -y).
struct PartBox {
    const char* mesh;
    double lo[3], hi[3];
};
constexpr PartBox kHead0{"head0", {-0.1, -0.1, 1.5}, {0.1, 0.1, 1.72}};
constexpr PartBox kHair0{"hair0", {-0.11, -0.11, 1.66}, {0.11, 0.11, 1.76}};
constexpr PartBox kHair1{"hair1", {-0.12, -0.13, 1.45}, {0.12, 0.11, 1.8}};
constexpr PartBox kFace0{"face0", {-0.08, 0.1, 1.55}, {0.08, 0.11, 1.68}};
constexpr PartBox kCape0{"cape0", {-0.15, -0.13, 0.9}, {0.15, -0.11, 1.45}};
constexpr PartBox kBody0{"body0", {-0.15, -0.1, 0.8}, {0.15, 0.1, 1.5}};
constexpr PartBox kBody1{"body1", {-0.2, -0.13, 0.8}, {0.2, 0.13, 1.5}};
constexpr PartBox kHands0{"hands0", {-0.3, -0.05, 0.85}, {0.3, 0.05, 0.95}};
constexpr PartBox kFeet0{"feet0", {-0.12, -0.05, 0.0}, {0.12, 0.15, 0.08}};
constexpr PartBox kLegs0{"legs0", {-0.12, -0.08, 0.08}, {0.12, 0.08, 0.8}};
// The skeleton's corner bones, whose span is the model's bound.
constexpr double kBoundLo[3] = {-0.3, -0.2, 0.0}, kBoundHi[3] = {0.3, 0.2, 1.8};

// The player as player.xml dresses it with every entry at 0 but the hair
// and the body: look byte 0 picks the hair (a style the description lacks
// shows hair 0), the body armour's model id the body.
std::vector<PartBox> dressed(const PartBox& hair, const PartBox& body = kBody0) {
    return {kHead0, hair, kFace0, kCape0, body, kHands0, kFeet0, kLegs0};
}

struct Vec {
    double x, y, z;
};
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
Vec cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
Vec unit(Vec a) { return a * (1.0 / std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)); }

// Whether the ray from o along d (from the near distance on) meets a part
// whose engine box is turned by `turn` radians about y (a facing turned from
// (0, 1) to (sin turn, cos turn)).
bool rayHits(const std::vector<PartBox>& parts, Vec o, Vec d, double nearDistance, double turn = 0.0) {
    // The ray in the model's own space: turned back by the facing.
    const double c = std::cos(turn), s = std::sin(turn);
    const Vec from{o.x * c - o.z * s, o.y, o.x * s + o.z * c};
    const Vec along{d.x * c - d.z * s, d.y, d.x * s + d.z * c};
    for (const PartBox& p : parts) {
        // The engine's box: x, the skeleton's z up, the skeleton's y
        // turned to -z.
        const double lo[3] = {p.lo[0], p.lo[2], -p.hi[1]}, hi[3] = {p.hi[0], p.hi[2], -p.lo[1]};
        const double start[3] = {from.x, from.y, from.z}, v[3] = {along.x, along.y, along.z};
        double enter = nearDistance, leave = 1e9;
        for (int i = 0; i < 3 && enter <= leave; ++i) {
            if (std::fabs(v[i]) < 1e-12) {
                if (start[i] < lo[i] || start[i] > hi[i]) leave = -1.0;
                continue;
            }
            double a = (lo[i] - start[i]) / v[i], b = (hi[i] - start[i]) / v[i];
            if (a > b) std::swap(a, b);
            enter = std::max(enter, a);
            leave = std::min(leave, b);
        }
        if (enter <= leave) return true;
    }
    return false;
}

// The model view's camera over a window: the eye (1 - head offset) of the
// bound's top high, distance factor x 1.432 from the bound's centre at the
// azimuth (rotation / 180 + 0.5) x 3.14159 plus the turn, shifted by 0.025
// along x and z, looking level at the centre; a 15 degree vertical field of
// view over the whole window. Look 13 gives no camera attributes: the
// defaults (head offset 0.125, factor 1, rotation 0.5235983729362488).
struct PreviewCamera {
    GuiRect window;
    double turn = 0.0;

    Vec eye() const {
        const double angle = (0.5235983729362488 / 180.0 + 0.5) * 3.14159 + turn;
        const double distance = 1.432;
        return {std::cos(angle) * distance + 0.025, eyeHeight(), std::sin(angle) * distance + 0.025};
    }
    static double eyeHeight() { return (1.0 - 0.125) * kBoundHi[2]; }
    // Whether the ray through the screen point (x, y) meets a part.
    bool hits(const std::vector<PartBox>& parts, double x, double y) const {
        const Vec from = eye();
        const Vec target{(kBoundLo[0] + kBoundHi[0]) / 2.0, eyeHeight(), -(kBoundLo[1] + kBoundHi[1]) / 2.0};
        const Vec f = unit(target - from);
        const Vec r = unit(cross(f, {0.0, 1.0, 0.0}));
        const Vec u = cross(r, f);
        const double t = std::tan(0.2617917 / 2.0);
        const double aspect = double(window.w) / double(window.h);
        const double nx = (x - window.x) / window.w * 2.0 - 1.0, ny = 1.0 - (y - window.y) / window.h * 2.0;
        const Vec d = f + r * (nx * t * aspect) + u * (ny * t);
        return rayHits(parts, from, d, 0.1);  // from the near plane on
    }
};

// The mall's camera over its window: a parallel view level with the top of
// the model's bound (its height), from (2.5, height, 2.5) towards the y
// axis, through a box aspect x s wide each way and s high each way, where
// s = 1.2 x the model's effect scale, (half extents x + y + z) x 0.6667 of
// the bound; the model itself turned by `turn`.
struct MallCamera {
    GuiRect window;
    double turn = 0.0;

    static double height() { return kBoundHi[2]; }
    static double halfHeight() {
        const double half = (kBoundHi[0] - kBoundLo[0] + kBoundHi[1] - kBoundLo[1] + kBoundHi[2] - kBoundLo[2]) / 2.0;
        return 1.2 * (half * 0.6667);
    }
    bool hits(const std::vector<PartBox>& parts, double x, double y) const {
        const Vec eye{2.5, height(), 2.5};
        const Vec f = unit(Vec{0.0, height(), 0.0} - eye);
        const Vec r = unit(cross(f, {0.0, 1.0, 0.0}));
        const Vec u = cross(r, f);
        const double s = halfHeight(), aspect = double(window.w) / double(window.h);
        const double nx = (x - window.x) / window.w * 2.0 - 1.0, ny = 1.0 - (y - window.y) / window.h * 2.0;
        // Every ray leaves the eye's plane parallel to the view.
        const Vec from = eye + r * (nx * aspect * s) + u * (ny * s);
        return rayHits(parts, from, f, 0.01, turn);
    }
};

// A texture colour as the OpenGL device keeps a character's: 5-6-5 bits.
Rgb kept565(const uint8_t* c) {
    return Rgb{uint8_t((c[0] >> 3 << 3) | (c[0] >> 5)), uint8_t((c[1] >> 2 << 2) | (c[1] >> 6)),
               uint8_t((c[2] >> 3 << 3) | (c[2] >> 5))};
}

class PreviewPicture : public EquipPeriphery {
protected:
    void SetUp() override {
        EquipPeriphery::SetUp();
        if (HasFatalFailure()) return;
        const std::filesystem::path site = std::filesystem::path(FERRO_SAMPLE_FOLDER) / "site";
        const auto overwrite = std::filesystem::copy_options::overwrite_existing;
        // The site's skin over the plain styles: the preview window is drawn
        // as a player's client draws it, and its drawing hands over to the
        // preview's camera.
        std::filesystem::create_directories(host_.path() / "skin" / "image" / "gui");
        std::filesystem::copy_file(site / "skin/image/gui/gui.png", host_.path() / "skin/image/gui/gui.png", overwrite);
        std::filesystem::copy_file(site / "config/guistyle.xml", host_.path() / "config/sitestyle.xml", overwrite);
        gui->loadGUIStyle("/data/config/sitestyle.xml");
        // What the player model's description needs beside it.
        std::filesystem::copy_file(site / "config/equiplook.xml", host_.path() / "config/equiplook.xml", overwrite);
        // The start script the client runs: the character materials.
        std::string entry;
        ASSERT_TRUE(platform::readWholeFile((site / "script/client/entry.lua").string(), &entry));
        ASSERT_TRUE(vexel::kernel::l3Kernel_GetLuaManager()->DoBuffer(entry.data(), entry.size(), "entry.lua"));

        // The truth's colours: the player's texture as the device keeps it
        // (the material glows a quarter white, takes no other light, and
        // its stage takes the texture four times that: the texture as it
        // is), and the window's tile of the skin image, one colour from its
        // corner to its body.
        Picture texture, skin;
        ASSERT_TRUE(readPng(site / "char/player/char_player.png", texture));
        model_ = kept565(texture.at(0, 0));
        ASSERT_TRUE(readPng(site / "skin/image/gui/gui.png", skin));
        const uint8_t* body = skin.at(36 + 4, 4 + 4);  // the window style's body piece (36, 4, 8, 8)
        const uint8_t* corner = skin.at(32, 0);
        ASSERT_EQ((std::vector<int>{corner[0], corner[1], corner[2]}), (std::vector<int>{body[0], body[1], body[2]}));
        window_ = Rgb{body[0], body[1], body[2]};
    }
    void TearDown() override {
        CItemMall::Destroy();
        cDlgBuyTestPopMenu::Destroy();
        run("OnIdle = nil createSkin2_CharacterTexmap = nil createSkin2_CharacterNormal = nil ClientScripts = nil");
        vexel::engine::EquipLook::releaseInstance();
        EquipPeriphery::TearDown();
    }

    // Every pixel of the preview whose neighbourhood (0.9 of a pixel every
    // way: the device's single-precision transform may put an edge a
    // fraction of a pixel off) lies wholly inside the parts' projection
    // holds the model's colour, every one wholly outside the window's; the
    // pixels on an edge are left out. Returns the pixels inside.
    template <class Camera>
    int32_t expectPreview(const std::vector<Pixel>& f, const Camera& camera, const std::vector<PartBox>& parts) {
        const GuiRect w = camera.window;
        int32_t inside = 0, outside = 0, wrong = 0;
        std::ostringstream first;
        for (int32_t y = w.y; y < w.y + w.h; ++y)
            for (int32_t x = w.x; x < w.x + w.w; ++x) {
                const double cx = x + 0.5, cy = y + 0.5;
                int hit = 0;
                for (const auto& [dx, dy] : {std::pair{0.0, 0.0}, {-0.9, -0.9}, {0.9, -0.9}, {-0.9, 0.9}, {0.9, 0.9}})
                    hit += camera.hits(parts, cx + dx, cy + dy) ? 1 : 0;
                if (hit != 0 && hit != 5) continue;
                const bool model = hit == 5;
                (model ? inside : outside) += 1;
                const Pixel& p = at(f, x, y);
                // The model's colour through the stage's multiply, one step
                // of rounding either way; the window's tile drawn as it is.
                if (near(p, model ? model_ : window_, model ? 2 : 1)) continue;
                if (wrong++ < 5)
                    first << " (" << x << ", " << y << ") is " << int(p.r) << "," << int(p.g) << "," << int(p.b)
                          << " not the " << (model ? "model's" : "window's") << ";";
            }
        EXPECT_EQ(wrong, 0) << wrong << " pixels:" << first.str();
        // Both show, each over a thousand pixels at least.
        EXPECT_GT(inside, 1000);
        EXPECT_GT(outside, 1000);
        return inside;
    }

    Rgb model_{}, window_{};
};

TEST_P(PreviewPicture, TheHairPreviewShowsTheModelWithTheChosenHair) {
    ASSERT_TRUE(user()->loadLook(13, true));
    user()->setLook(0, 0);  // short hair, black
    CDlgShellChange* dialog = CDlgShellChange::GetInstance();
    dialog->setItemSlot(4);
    dialog->Show(true, false);
    // The layout centres the 240 x 370 dialog; the preview window sits at
    // (20, 30), 200 x 200.
    const GuiRect window{kW / 2 - 120 + 20, kH / 2 - 185 + 30, 200, 200};
    vexel::engine::Widget* shell = dialog->GetDlgCtrl("shellchange.window.Shell3D");
    ASSERT_NE(shell, nullptr);
    ASSERT_EQ(shell->getScreenRect(), window);
    PreviewCamera camera{window};
    const int32_t shortHair = expectPreview(frame(), camera, dressed(kHair0));

    // The next style, "long", shows hair 1: larger, it covers pixels the
    // short hair left to the window.
    auto click = [&](const char* button, int32_t type) {
        return clickOn(dialog, dialog->GetDlgCtrl(button), type);
    };
    ASSERT_EQ(click("shellchange.button.hairstylenext", vexel::engine::GUIEVENT_MOUSECLICK),
              vexel::engine::kDlgHandled);
    ASSERT_EQ(dialog->hairStyle(), 1);
    const int32_t longHair = expectPreview(frame(), camera, dressed(kHair1));
    EXPECT_GT(longHair, shortHair);

    // Held for half a second, the turn-left button turns the preview: the
    // camera goes half a radian back round the model.
    click("shellchange.button.turnleft", vexel::engine::GUIEVENT_MOUSELEFTDOWN);
    game::gameTables().worldDialogSteps[game::kStepDlgShellChangeIfShown](0.5f);
    click("shellchange.button.turnleft", vexel::engine::GUIEVENT_MOUSECLICK);
    camera.turn = -0.5;
    expectPreview(frame(), camera, dressed(kHair1));
}

// Category 0 of the mall with one good: the leather armour (907, a body
// armour whose model is body 1 of the player), at 10 points.
std::vector<uint8_t> armourCategory() {
    auto put32 = [](std::vector<uint8_t>& out, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    std::vector<uint8_t> good(44, 0);
    put32(good, 0, 300);  // mall id
    good[8] = 2;          // name "a"
    put32(good, 13, 10);  // price
    put32(good, 25, 1);   // icon
    good[29] = 1;         // empty description
    put32(good, 35, uint32_t(-1));
    good[39] = 1;  // one part
    good.insert(good.end(), {'a', 0, 0});
    std::vector<uint8_t> part(12, 0);
    put32(part, 0, 907);
    put32(part, 4, 1);
    good.insert(good.end(), part.begin(), part.end());
    std::vector<uint8_t> message(14, 0);
    put32(message, 0, 637);
    put32(message, 2, 0);
    put32(message, 6, uint32_t(good.size()));
    put32(message, 10, 1);
    message.insert(message.end(), good.begin(), good.end());
    return message;
}

// The mall's preview dresses the model like the user and a good tried on
// changes it: the leather armour's body 1, wider and deeper than body 0,
// covers pixels body 0 left to the window. The preview's camera is the
// mall's own parallel view from a corner; the turn buttons turn the model
// under it.
TEST_P(PreviewPicture, TheMallPreviewShowsTheGoodTriedOn) {
    ASSERT_TRUE(user()->loadLook(13, true));
    user()->setLook(0, 0);
    CItemMall* mall = CItemMall::GetInstance();
    mall->CDlgBase::Show(true, false);
    const uint8_t account[10] = {0x81, 0x02, 0xE8, 0x03, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(mall->onA2CQueryAccount(account, sizeof account), 1);
    const std::vector<uint8_t> list = armourCategory();
    ASSERT_EQ(mall->onA2CQueryMallItem(list.data(), uint32_t(list.size())), 1);
    // The layout centres the 590 x 580 mall; the preview window sits at
    // (420, 40), 160 x 240.
    const GuiRect window{kW / 2 - 295 + 420, kH / 2 - 290 + 40, 160, 240};
    vexel::engine::Widget* preview = mall->control("mall.window.preview");
    ASSERT_NE(preview, nullptr);
    ASSERT_EQ(preview->getScreenRect(), window);
    MallCamera camera{window};
    const int32_t plain = expectPreview(frame(), camera, dressed(kHair0, kBody0));

    // Tried on from the good's pop-up menu.
    vexel::engine::GuiQueuedEvent right;
    right.Type = vexel::engine::GUIEVENT_MOUSERIGHTCLICK;
    right.sender = mall->getGoodsCell();
    right.Data1 = 0;
    right.Data2 = 5 | (6 << 16);
    ASSERT_EQ(mall->ProcessMsg(right), vexel::engine::kDlgHandled);
    ASSERT_TRUE(cDlgBuyTestPopMenu::IsShow());
    cDlgBuyTestPopMenu* menu = cDlgBuyTestPopMenu::GetInstance();
    ASSERT_TRUE(menu->getTryOnButton()->isEnabled());
    vexel::engine::GuiQueuedEvent tryOn;
    tryOn.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    tryOn.sender = menu->getTryOnButton();
    menu->ProcessMsg(tryOn);
    EXPECT_FALSE(cDlgBuyTestPopMenu::IsShow());
    const int32_t armoured = expectPreview(frame(), camera, dressed(kHair0, kBody1));
    EXPECT_GT(armoured, plain);

    // The revert button dresses it like the user again.
    vexel::engine::GuiQueuedEvent revert;
    revert.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    revert.sender = mall->control("mall.button.preview.revert");
    mall->ProcessMsg(revert);
    EXPECT_EQ(expectPreview(frame(), camera, dressed(kHair0, kBody0)), plain);

    // Held for a quarter of a second, the turn-right button turns the model
    // three quarters of a radian.
    vexel::engine::GuiQueuedEvent turn;
    turn.Type = vexel::engine::GUIEVENT_MOUSELEFTDOWN;
    turn.sender = mall->control("mall.button.preview.rotateright");
    ASSERT_EQ(mall->ProcessMsg(turn), vexel::engine::kDlgHandled);
    game::gameTables().worldDialogSteps[game::kStepItemMallIfShown](0.25f);
    turn.Type = vexel::engine::GUIEVENT_MOUSECLICK;
    mall->ProcessMsg(turn);
    camera.turn = 0.75;
    expectPreview(frame(), camera, dressed(kHair0, kBody0));
}

INSTANTIATE_TEST_SUITE_P(Headless, PreviewPicture, ::testing::Values(false));

}  // namespace preview_picture
}  // namespace ferro::test
