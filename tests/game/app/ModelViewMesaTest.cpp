// A character's model in a GUI widget with its own camera, on a headless
// screen: a box of known bounds (the character's model node) is fitted into
// a 128 x 128 widget; where its projection falls the box's colour shows,
// the widget's own image everywhere else. On either device the white flash
// turns a lit box without vertex colours white and leaves its shader's pass
// as it found it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/gui/GuiScreenSupport.h"
#include "engine/scene/cameras/RenderCallbackCamera.h"
#include "engine/scene/render/PackedColor.h"
#include "engine/scene/render/RenderQueue.h"
#include "engine/scene/skins/Skin.h"
#include "engine/animation/CharacterPlayer.h"
#include "game/app/GameTables.h"
#include "game/app/ModelView.h"
#include "game/app/RenderCallbackWhite.h"
#include "game/characters/ClientCharBase.h"
#include "game/data/PlayerData.h"
#include "game/dialogs/items/DlgEquip.h"
#include "kernel/objects/ObjectFactory.h"
#include "engine/scene/VertexColourDrawing.h"

namespace ferro::test {
namespace {

using vexel::engine::Box;
using vexel::engine::Node;
using vexel::engine::RenderQueue;
using vexel::math::vec3;

constexpr const char* kBoxShader = "model view box";
// The lit box: no vertex colours, its colour the material's glow.
constexpr const char* kLitBoxShader = "model view lit box";
// The box: 0.1 wide and deep, 1.6 high, standing on the origin; drawn in
// one colour.
constexpr float kHalfWidth = 0.05f;
constexpr float kBoxHeight = 1.6f;
constexpr Rgb kBoxColour{30, 160, 90};

// Whether the boxes report their size (a model still loading has none).
bool& boxesLoaded() {
    static bool loaded = true;
    return loaded;
}

// Whether boxes made from now on are lit ones.
bool& boxesLit() {
    static bool lit = false;
    return lit;
}

class FixtureBox : public Node {
public:
    FixtureBox() : lit_(boxesLit()) {
        data_.format = vexel::glrender::kStreamPosition | (lit_ ? 0u : vexel::glrender::kStreamColor0);
        const uint32_t colour = vexel::engine::packColor(kBoxColour.r / 255.0f, kBoxColour.g / 255.0f,
                                                         kBoxColour.b / 255.0f, 1.0f);
        for (int i = 0; i < 8; ++i) {
            data_.addVertex((i & 1) ? kHalfWidth : -kHalfWidth, (i & 2) ? kBoxHeight : 0.0f,
                            (i & 4) ? kHalfWidth : -kHalfWidth);
            if (!lit_) data_.addColor(colour);
        }
        const uint16_t faces[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                    2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
        data_.addIndices(faces, 36);
        data_.indexed = true;
        data_.primitiveCount = 12;
        setCullDistance(-1.0f);
        invalidateBound(true);
    }
    void computeBound() override {
        bound_ = boxesLoaded() ? Box{vec3(0.0f, kBoxHeight / 2.0f, 0.0f), vec3(kHalfWidth, kBoxHeight / 2.0f, kHalfWidth)}
                               : Box{};
        invalidateBound(false);
    }
    void cullChildren(vexel::kernel::l3Object* view, RenderQueue* queue) override {
        auto* device = dynamic_cast<vexel::glrender::IRenderDevice*>(view);
        if (!skin_) {
            skin_.reset(dynamic_cast<vexel::engine::Skin*>(vexel::kernel::l3Kernel_CreateObject("Skin")));
            const char* shader = lit_ ? kLitBoxShader : kBoxShader;
            if (skin_) skin_->load((std::string("!!L3SKIN\nSkin  {\nshader = \"") + shader + "\"\n}\n").c_str());
        }
        queue->submit(device, 1, &data_, getCachedWorldMatrix(), queue->getProjection(), this, skin_.get(), 1);
    }

private:
    const bool lit_;
    vexel::engine::RenderDatas data_;
    vexel::utils::AutoRef<vexel::engine::Skin> skin_;
};

vexel::kernel::l3Object* createBox() { return new FixtureBox; }
void destroyBox(vexel::kernel::l3Object* object) { delete static_cast<FixtureBox*>(object); }

// The lit box's shader: lit, its material black but for a glow of the box's
// colour, the stage passing the lit colour on.
vexel::glrender::IShader* makeLitBoxShader(vexel::glrender::IRenderDevice& device) {
    using namespace vexel::glrender;
    IShader* shader = device.AllocShader(kLitBoxShader);
    IShaderPass* pass = shader ? shader->AddPass() : nullptr;
    if (!pass) return nullptr;
    pass->desc.SetStreamMask(kStreamPosition);
    pass->desc.SetLightEnable(true);
    pass->desc.SetZTestEnable(false);
    pass->desc.SetCullMode(CULLMODE_NONE);
    pass->desc.SetNumberStages(1);
    pass->desc.SetColorOp(0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    pass->desc.SetAlphaOp(0, TEXTUREOP_REPLACE, TEXTUREARG_DIFFUSE, TEXTUREARG_NONE, TEXTUREARG_NONE, 1);
    Material material;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    const float glow[4] = {kBoxColour.r / 255.0f, kBoxColour.g / 255.0f, kBoxColour.b / 255.0f, 1.0f};
    std::copy(black, black + 4, material._Diffuse);
    std::copy(black, black + 4, material._Ambient);
    std::copy(black, black + 4, material._Specular);
    std::copy(glow, glow + 4, material._Emission);
    pass->desc.SetMaterial(material);
    return shader;
}

struct Rect {
    int32_t x0, y0, x1, y1;  // inclusive-exclusive, screen pixels
};

class ModelViewMesa : public GuiScreenTest {
protected:
    virtual bool direct3D9() const { return false; }
    void SetUp() override {
        startScreen(direct3D9());
        if (HasFatalFailure()) return;
        boxesLoaded() = true;
        vexel::kernel::l3ObjectFactory::installed()->registerClass("FixtureBox", &createBox, &destroyBox,
                                                               Node::Node_ScriptInterface::instance());
        shader_ = makeVertexColourShader(*view->getDevice(), kBoxShader);
        ASSERT_NE(shader_, nullptr);
        litShader_ = makeLitBoxShader(*view->getDevice());
        ASSERT_NE(litShader_, nullptr);
        // Look 7 is the box; look 8 the same box with its own camera
        // attributes.
        host_.write("config/charlook.xml", R"(<root>
<look id="0" class="FixtureBox"/>
<look id="7" class="FixtureBox"/>
<look id="8" class="FixtureBox" headoffset="0.5" cameradis="2" rotation="90"/>
<look id="9" class="FixtureBox" protagonist="1"/>
</root>)");
        CClientCharBase::releaseCharLookConfig();
        CClientCharBase::setSceneView(view.get());
        host_widget_ = widget("button", "portrait", {kX, kY, kSize, kSize});
        host_widget_->applyStyle("nine");
    }
    void TearDown() override {
        boxesLoaded() = true;
        boxesLit() = false;
        // The own player's record the display switches were read from.
        CDlgEquip::Destroy();
        CClientCharBase::setSceneView(nullptr);
        if (auto* installed = vexel::kernel::l3ObjectFactory::installed()) installed->unregisterClass("FixtureBox");
        CClientCharBase::releaseCharLookConfig();
        GuiScreenTest::TearDown();
    }

    // The box's screen rectangle through a camera built here from the
    // view's rules: eye height (1 - head offset) x top, distance factor x
    // 1.432, the azimuth (rotation / 180 + 0.5) x 3.14159, a 15 degree
    // vertical field of view over the whole widget; clipped to the widget.
    static Rect projectedBox(double headOffset, double distanceFactor, double rotationDegrees) {
        const float eyeHeight = float(1.0 - headOffset) * kBoxHeight;
        const float distance = float(distanceFactor) * 1.432f;
        const float angle = float((rotationDegrees / 180.0 + 0.5) * 3.14159);
        const double eye[3] = {std::cos(angle) * distance + 0.025, eyeHeight, std::sin(angle) * distance + 0.025};
        const double target[3] = {0.0, eyeHeight, 0.0};
        double f[3] = {target[0] - eye[0], target[1] - eye[1], target[2] - eye[2]};
        const double fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
        for (double& c : f) c /= fl;
        // right = forward x up (0, 1, 0); up' = right x forward
        double r[3] = {-f[2], 0.0, f[0]};
        const double rl = std::sqrt(r[0] * r[0] + r[2] * r[2]);
        r[0] /= rl, r[2] /= rl;
        const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
        const double t = std::tan(0.2617917 / 2.0);
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int i = 0; i < 8; ++i) {
            const double p[3] = {((i & 1) ? kHalfWidth : -kHalfWidth) - eye[0], ((i & 2) ? kBoxHeight : 0.0) - eye[1],
                                 ((i & 4) ? kHalfWidth : -kHalfWidth) - eye[2]};
            const double z = p[0] * f[0] + p[1] * f[1] + p[2] * f[2];
            const double nx = (p[0] * r[0] + p[1] * r[1] + p[2] * r[2]) / (z * t);
            const double ny = (p[0] * u[0] + p[1] * u[1] + p[2] * u[2]) / (z * t);
            const double sx = kX + (nx + 1.0) / 2.0 * kSize, sy = kY + (1.0 - ny) / 2.0 * kSize;
            x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
        }
        return Rect{std::max(kX, int32_t(std::floor(x0))), std::max(kY, int32_t(std::floor(y0))),
                    std::min(kX + kSize, int32_t(std::ceil(x1))), std::min(kY + kSize, int32_t(std::ceil(y1)))};
    }

    // Inside the box's rectangle (less a pixel of edge) the colour; outside
    // it (plus a pixel) inside the widget, the widget's nine pieces.
    void expectBoxAt(const std::vector<Pixel>& f, const Rect& box, const Rgb& colour) {
        ASSERT_GT(box.x1 - box.x0, 6);
        ASSERT_GT(box.y1 - box.y0, 6);
        EXPECT_TRUE(solid(f, {box.x0 + 1, box.y0 + 1, box.x1 - box.x0 - 2, box.y1 - box.y0 - 2}, colour, 2));
        EXPECT_TRUE(near(at(f, kX + kSize / 2, kY + kSize / 2), colour, 2));
        int strays = 0;
        for (int32_t y = kY; y < kY + kSize; ++y)
            for (int32_t x = kX; x < kX + kSize; ++x) {
                if (x >= box.x0 - 1 && x < box.x1 + 1 && y >= box.y0 - 1 && y < box.y1 + 1) continue;
                if (near(at(f, x, y), colour, 2)) ++strays;
            }
        EXPECT_EQ(strays, 0) << "box colour outside its projection";
        // The widget's corners and its body beside the box: its own image.
        EXPECT_TRUE(near(at(f, kX + 2, kY + 2), kNine[0], 1));
        EXPECT_TRUE(near(at(f, kX + kSize - 3, kY + 2), kNine[2], 1));
        EXPECT_TRUE(near(at(f, kX + 2, kY + kSize - 3), kNine[5], 1));
        EXPECT_TRUE(near(at(f, kX + kSize - 3, kY + kSize - 3), kNine[7], 1));
        EXPECT_TRUE(near(at(f, kX + 12, kY + kSize / 2), kNine[8], 1));
        EXPECT_TRUE(near(at(f, kX + kSize - 13, kY + kSize / 2), kNine[8], 1));
    }

    static constexpr int32_t kX = 200, kY = 150, kSize = 128;
    Widget* host_widget_ = nullptr;
    // A lit box drawn plain, under the white flash, and plain again.
    void drawWithTheWhiteFlash();

    vexel::glrender::IShader* shader_ = nullptr;
    vexel::glrender::IShader* litShader_ = nullptr;
};

class ModelViewMesaD3D9 : public ModelViewMesa {
protected:
    bool direct3D9() const override { return true; }
};

TEST_F(ModelViewMesa, TheCharactersModelIsFittedIntoTheWidget) {
    CClientCharMonster monster(0);
    ASSERT_TRUE(monster.loadLook(7, false));
    ModelView modelView;
    EXPECT_EQ(modelView.getViewport()[2], 64);
    modelView.attach(host_widget_);
    modelView.setViewport(2, 2, kSize - 4, kSize - 4);
    ASSERT_NE(modelView.getCameraCallback(), nullptr);
    modelView.CreateProtagonistModel(&monster, true, false);
    ASSERT_NE(modelView.getModel(), nullptr);
    // An instance of the character's own model, not the model itself.
    EXPECT_NE(modelView.getModel(), monster.getModelNode());
    EXPECT_EQ(modelView.getShownLookId(), 7);
    EXPECT_FALSE(modelView.needsFit());
    // The defaults, the rotation converted as if it were in degrees.
    EXPECT_EQ(modelView.getHeadOffset(), 0.125);
    EXPECT_EQ(modelView.getDistanceFactor(), 1.0);
    EXPECT_NEAR(modelView.getRotation(), 1.5799, 0.0001);
    EXPECT_EQ(modelView.getEyeHeight(), 0.875f * kBoxHeight);
    EXPECT_EQ(modelView.getCameraDistance(), 1.432f);

    expectBoxAt(frame(), projectedBox(0.125, 1.0, 0.5235983729362488), kBoxColour);

    // The same look again keeps the model.
    Node* shown = modelView.getModel();
    modelView.CreateProtagonistModel(&monster, false, false);
    EXPECT_EQ(modelView.getModel(), shown);

    // A look with its own attributes.
    CClientCharMonster other(0);
    ASSERT_TRUE(other.loadLook(8, false));
    modelView.CreateProtagonistModel(&other, false, false);
    EXPECT_NE(modelView.getModel(), shown);
    EXPECT_EQ(modelView.getHeadOffset(), 0.5);
    EXPECT_EQ(modelView.getEyeHeight(), 0.5f * kBoxHeight);
    EXPECT_EQ(modelView.getCameraDistance(), 2.0f * 1.432f);
    expectBoxAt(frame(), projectedBox(0.5, 2.0, 90.0), kBoxColour);
}

TEST_F(ModelViewMesa, AModelStillLoadingIsFittedInALaterFrame) {
    CClientCharMonster monster(0);
    ASSERT_TRUE(monster.loadLook(7, false));
    ModelView modelView;
    modelView.attach(host_widget_);
    auto& camera = modelView.getCameraCallback()->getCamera();
    const vexel::math::mat44 before = camera.getMatrix();
    boxesLoaded() = false;
    modelView.CreateProtagonistModel(&monster, false, false);
    EXPECT_TRUE(modelView.needsFit());
    EXPECT_TRUE(camera.getMatrix().equals44(before)) << "the camera stays where it was";
    frame();
    modelView.fitCamera(false);
    EXPECT_TRUE(modelView.needsFit());

    // Loaded: the next frame's call fits it; later calls cost nothing.
    boxesLoaded() = true;
    modelView.getModel()->invalidateBound(true);
    modelView.fitCamera(false);
    EXPECT_FALSE(modelView.needsFit());
    expectBoxAt(frame(), projectedBox(0.125, 1.0, 0.5235983729362488), kBoxColour);
    const vexel::math::mat44 fitted = camera.getMatrix();
    modelView.rotate(0.5f);
    modelView.fitCamera(false);
    EXPECT_FALSE(camera.getMatrix().equals44(fitted)) << "a turn is not undone by a later call";
}

TEST_F(ModelViewMesa, TheHostDecidesWhereTheViewDraws) {
    CClientCharMonster monster(0);
    ASSERT_TRUE(monster.loadLook(7, false));
    ModelView modelView;
    // Without a host nothing is shown.
    modelView.CreateProtagonistModel(&monster, false, false);
    EXPECT_EQ(modelView.getModel(), nullptr);
    EXPECT_EQ(modelView.getShownLookId(), -1);

    auto* view = dynamic_cast<vexel::engine::NodeContainerV*>(host_widget_->getViewNode());
    modelView.attach(host_widget_);
    vexel::engine::RenderCallbackCamera* camera = modelView.getCameraCallback();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(view->findRenderCallback("camera"), static_cast<vexel::engine::RenderCallback*>(camera));
    // The same host again changes nothing.
    modelView.attach(host_widget_);
    EXPECT_EQ(modelView.getCameraCallback(), camera);
    modelView.CreateProtagonistModel(&monster, false, false);
    ASSERT_EQ(camera->getRoot()->getChildCount(), 1);
    // Detached: the old host's camera is off and the view draws nowhere.
    modelView.attach(nullptr);
    EXPECT_EQ(view->findRenderCallback("camera"), nullptr);
    EXPECT_EQ(modelView.getCameraCallback(), nullptr);
    std::vector<Pixel> f = frame();
    EXPECT_TRUE(solid(f, {kX + 10, kY + 10, kSize - 20, kSize - 20}, kNine[8]));
    CClientCharMonster other(0);
    ASSERT_TRUE(other.loadLook(8, false));
    modelView.CreateProtagonistModel(&other, false, false);
    EXPECT_EQ(modelView.getShownLookId(), 7);
}

// Looks at the box's pass while the box is drawn (it runs after the white
// flash, which was added first).
class PassWitness : public vexel::engine::RenderCallback {
public:
    void beforeShaderDraw(Node*, vexel::glrender::IRenderDevice*, vexel::glrender::IShader* shader) override {
        if (shader == nullptr) return;
        const vexel::glrender::ShaderPassDesc& pass = shader->GetPass(0)->desc;
        pass.GetColorOp(0, &colour[0], &colour[1], &colour[2], &colour[3], &colour[4]);
        pass.GetColorOp(1, &second[0], &second[1], &second[2], &second[3], &second[4]);
        lit = pass.GetLightEnable();
        white = pass.stages[0].GetConstR() == 1.0f && pass.stages[0].GetConstA() == 1.0f;
        ++draws;
    }
    void afterShaderDraw(Node*, vexel::glrender::IRenderDevice*, vexel::glrender::IShader*) override {}
    const char* getName() const override { return "witness"; }
    int colour[5] = {}, second[5] = {};
    bool lit = true, white = false;
    int draws = 0;
};

void ModelViewMesa::drawWithTheWhiteFlash() {
    // The lit box: lighting on, its colour the material's glow, no vertex
    // colours. Under the flash its pass is unlit and stage 0 passes the
    // diffuse colour on: without vertex colours that is opaque white.
    boxesLit() = true;
    CClientCharMonster monster(0);
    ASSERT_TRUE(monster.loadLook(7, false));
    ModelView modelView;
    modelView.attach(host_widget_);
    modelView.setViewport(2, 2, kSize - 4, kSize - 4);
    modelView.CreateProtagonistModel(&monster, false, false);
    ASSERT_NE(modelView.getModel(), nullptr);
    const Rect box = projectedBox(0.125, 1.0, 0.5235983729362488);
    expectBoxAt(frame(), box, kBoxColour);

    vexel::glrender::ShaderPassDesc& pass = litShader_->GetPass(0)->desc;
    int before[2][5];
    pass.GetColorOp(0, &before[0][0], &before[0][1], &before[0][2], &before[0][3], &before[0][4]);
    pass.GetAlphaOp(0, &before[1][0], &before[1][1], &before[1][2], &before[1][3], &before[1][4]);

    PassWitness witness;
    modelView.getModel()->addRenderCallback(RenderCallbackWhite::getInstance());
    modelView.getModel()->addRenderCallback(&witness);
    expectBoxAt(frame(), box, Rgb{255, 255, 255});
    ASSERT_GT(witness.draws, 0) << "the shown model is the one drawn";
    EXPECT_EQ(std::vector<int>(witness.colour, witness.colour + 5), (std::vector<int>{1, 1, 4, 0, 1}));
    EXPECT_EQ(std::vector<int>(witness.second, witness.second + 5), (std::vector<int>{0, 0, 0, 0, 1}));
    EXPECT_FALSE(witness.lit);
    EXPECT_TRUE(witness.white);
    // After the draw: the pass's own operations and lighting.
    int after[2][5];
    pass.GetColorOp(0, &after[0][0], &after[0][1], &after[0][2], &after[0][3], &after[0][4]);
    pass.GetAlphaOp(0, &after[1][0], &after[1][1], &after[1][2], &after[1][3], &after[1][4]);
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 5; ++i) EXPECT_EQ(after[k][i], before[k][i]) << k << " " << i;
    EXPECT_TRUE(pass.GetLightEnable());

    // The flash over: the box's own colour again.
    modelView.getModel()->removeRenderCallback(&witness);
    modelView.getModel()->removeRenderCallback(RenderCallbackWhite::getInstance());
    expectBoxAt(frame(), box, kBoxColour);
}

TEST_F(ModelViewMesa, TheWhiteFlashDrawsTheModelWhiteAndGivesThePassBack) { drawWithTheWhiteFlash(); }

TEST_F(ModelViewMesaD3D9, TheWhiteFlashDrawsTheModelWhiteAndGivesThePassBack) { drawWithTheWhiteFlash(); }

TEST_F(ModelViewMesa, AProtagonistLookIsDressedWithTheDisplaySwitchesOnlyWhenAsked) {
    using vexel::engine::CharacterPlayer;
    CClientCharMonster monster(0);
    ASSERT_TRUE(monster.loadLook(9, false));
    monster.setLook(0x00030205u, 0);  // hair style 5, hair colour 2, skin 3
    // Hat and mask switches on: the worn pieces (none here) replace the
    // hair style and fill the face part, but only with the switches used.
    CDlgEquip::GetInstance()->getPlayerData()->switchWord1 = uint32_t{0x800 | 0x1000};
    ModelView modelView;
    modelView.attach(host_widget_);
    struct Case {
        bool useSwitches;
        int32_t head;
    };
    for (const Case& c : {Case{false, 5}, Case{true, 0}}) {
        SCOPED_TRACE(c.useSwitches);
        modelView.CreateProtagonistModel(&monster, c.useSwitches, false);
        auto* player = dynamic_cast<CharacterPlayer*>(modelView.getModel());
        ASSERT_NE(player, nullptr) << "a protagonist look shows a player model";
        EXPECT_EQ(player->getAppearance(CharacterPlayer::kTou), 0);
        EXPECT_EQ(player->getAppearance(CharacterPlayer::kToushi), c.head);
        EXPECT_EQ(player->getAppearance(CharacterPlayer::kMianju), 0);
        EXPECT_EQ(player->getAppearance(CharacterPlayer::kShenti), 0);
    }
    // The same look again re-dresses the same model.
    Node* shown = modelView.getModel();
    modelView.CreateProtagonistModel(&monster, false, false);
    EXPECT_EQ(modelView.getModel(), shown);
    EXPECT_EQ(dynamic_cast<CharacterPlayer*>(shown)->getAppearance(CharacterPlayer::kToushi), 5);
}

}  // namespace
}  // namespace ferro::test
