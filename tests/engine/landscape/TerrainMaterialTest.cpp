// Terrain materials: the weights-to-shares rule as a numeric table and a
// property, the alpha preparation (other sizes, no layers), and the passes,
// stages and groups both terrain kinds build on a recording device shaped
// like Direct3D 9 (6 and 8 units) and like OpenGL.
#include "engine/landscape/TerrainMaterial.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "basic/MediaClasses.h"
#include "engine/landscape/PatchMaterialSet.h"
#include "engine/scene/SubmissionTestSupport.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"

namespace ferro::test {
namespace {

using namespace vexel::engine::landscape;
using vexel::glrender::GetDeviceCaps;

// n weights give n - 1 shares. The list must not be empty, or size() - 1 would wrap around. The
// output starts at -1, so an entry left unwritten fails the comparison.
std::vector<double> shares(std::vector<double> weights) {
    std::vector<double> out(weights.size() - 1, -1.0);
    ComputeBlendShares(weights.data(), static_cast<int>(weights.size()), out.data());
    return out;
}

TEST(TerrainBlendShares, TableOfHandComputedCases) {
    struct Case {
        std::vector<double> weights;
        std::vector<double> expected;
    };
    // Shares are worked out from the last layer back: share k is 1 - weight[k + 1] / r, where r
    // starts at 1 and is multiplied by each share found. For 0.2, 0.3, 0.5 the last share is 1 -
    // 0.5 = 0.5, then 1 - 0.3 / 0.5 = 0.4. The weight of layer 0 has no part in this unless it is
    // within 0.001 of 1.
    const std::vector<Case> cases = {
        {{1.0, 0.0}, {1.0}},                         // layer 0 alone: layer 1 invisible
        {{0.0, 1.0}, {0.0}},                         // layer 1 alone
        {{0.3, 0.9995, 0.2, 0.4}, {0.0, 1.0, 1.0}},  // within 0.001 of 1: earlier 0, later 1
        {{0.9995, 1.0, 0.0}, {1.0, 1.0}},            // the first such layer counts
        {{0.5, 0.5}, {0.5}},
        {{0.2, 0.3, 0.5}, {1.0 - 0.3 / 0.5, 0.5}},            // r = 0.5 after the last share
        {{0.0, 0.6, 0.6}, {0.002, 0.4}},                      // 1 - 0.6 / 0.4 < 0 -> 0.002
        {{0.1, 0.2, 0.3, 0.4}, {1.0 - 0.2 / 0.3, 0.5, 0.6}},  // r: 0.6, then 0.6 x 0.5 = 0.3
        {{0.0, 0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = shares(c.weights);
        ASSERT_EQ(got.size(), c.expected.size());
        // The case number printed on failure is the distance from the start of the vector, which
        // needs c to be a reference into it and not a copy.
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], c.expected[k], 1e-6) << "case " << (&c - cases.data()) << " share " << k;
    }
}

// Blending layer k + 1 over the running result with weight 1 - share[k]
// leaves every layer j >= 1 with its own weight when the weights fit.
TEST(TerrainBlendShares, BlendingTheSharesReproducesTheWeights) {
    // A fixed seed, so each run tries the same weights and a failing trial number can be repeated.
    std::mt19937 random(65);
    for (int trial = 0; trial < 2000; ++trial) {
        // Cycles through 2, 3 and 4 layers.
        const int n = 2 + trial % 3;
        std::uniform_real_distribution<double> any(0.0, 1.0);
        std::vector<double> w(static_cast<size_t>(n));
        double sum = 0;
        for (int k = 1; k < n; ++k) sum += (w[size_t(k)] = any(random));
        // Weights that sum to more than 1 cannot all be met, so they are scaled to a sum of about
        // 0.99. For example 0.9 and 0.6 are divided by 1.515 and become 0.594 and 0.396.
        if (sum > 1.0)
            for (int k = 1; k < n; ++k) w[size_t(k)] /= sum * 1.01;
        // Layer 0 shows through wherever the others leave room, so its own weight is drawn freely
        // and left out of the sum.
        w[0] = any(random);
        std::vector<uint8_t> texel(static_cast<size_t>(n));
        // Weights are cut down to bytes as in an alpha map: 0.5 becomes 127. The comparison below
        // uses q, the value read back from the byte, so this first rounding does not count as an
        // error.
        for (int k = 0; k < n; ++k) texel[size_t(k)] = static_cast<uint8_t>(w[size_t(k)] * 255.0);
        std::vector<double> q(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) q[size_t(k)] = texel[size_t(k)] / 255.0;
        const std::vector<double> a = shares(q);
        // Weight of layer j in the result: (1 - a[j - 1]) x a[j] x ... x a[n - 2].
        for (int j = 1; j < n; ++j) {
            // The blend weight of layer j itself, using the share after it too has been cut down
            // to a byte.
            double weight = 1.0 - static_cast<uint8_t>(a[size_t(j - 1)] * 255.0) / 255.0;
            // Each later layer keeps its share of what lies beneath. For weights 0.2, 0.3, 0.5 the
            // shares are 0.4 and 0.5, and layer 1 ends at (1 - 0.4) x 0.5 = 0.3.
            for (int k = j; k < n - 1; ++k) weight *= static_cast<uint8_t>(a[size_t(k)] * 255.0) / 255.0;
            if (std::fabs(q[0] - 1.0) < 0.001 || q[size_t(j)] >= 0.999) continue;  // a layer alone
            bool alone = false;
            // A layer with weight 1 takes the special case of the table, where the other weights
            // are dropped on purpose, so such texels are left out.
            for (int k = 0; k < n; ++k) alone |= std::fabs(q[size_t(k)] - 1.0) < 0.001;
            if (alone) continue;
            // The product has n - j factors, each off by less than 1 / 255 through truncation, and
            // one more step is allowed. With four layers, layer 1 may differ by 4 / 255.
            EXPECT_NEAR(weight, q[size_t(j)], (n - j + 1) / 255.0) << "trial " << trial << " layer " << j;
        }
    }
}

// Makes an image with one byte per texel, row by row, so texels must hold width x height values.
// It uses EXPECT because ASSERT cannot be used in a function that returns a value.
utils::AutoRef<basic::l3Image> grey(int32_t width, int32_t height, std::vector<uint8_t> texels) {
    utils::AutoRef<basic::l3Image> image(kernel::l3Kernel_CreateObject("l3Image"));
    EXPECT_TRUE(image->Init(width, height, 23, texels.data()));
    return image;
}

// ---- Passes and groups on a recording device ----

class TerrainDevice : public DrawDevice {
public:
    // Stands in for loading from disk: it notes the request as name, path, flags and mips, then
    // makes a texture of that name. A later lookup finds that texture, so a second user of it adds
    // no further entry.
    vexel::glrender::ITexture* LoadTexture(const char* name, const char* path, uint32_t flags, int32_t mips) override {
        loads.push_back(std::string(name) + " " + path + " " + std::to_string(flags) + " " + std::to_string(mips));
        return addTexture(name);
    }
    // Shaders the device allocated are found by name as on a real device.
    vexel::glrender::IShader* LookupShader(const char* name) override {
        // The recording device's own lookup comes first. The qualified call after it runs the
        // IGLDevice version directly, without going back through the virtual function.
        if (vexel::glrender::IShader* loaded = DrawDevice::LookupShader(name)) return loaded;
        return vexel::glrender::IGLDevice::LookupShader(name);
    }
    // Requests in the order they were made; the tests compare the whole list, so order and repeats
    // count.
    std::vector<std::string> loads;
};

// Writes an operation as number(arg1,arg2). The third argument and the scale do not appear in the
// text, so they are checked here, which makes each description also prove that they are 0 and 1.
std::string op(const vexel::glrender::ShaderOpInfo& o) {
    std::ostringstream out;
    out << o.operation << "(" << o.arg1 << "," << o.arg2 << ")";
    EXPECT_EQ(o.arg3, 0);
    EXPECT_EQ(o.scale, 1);
    return out.str();
}

// One line per pass: streams | stages colour/alpha | blend | depth | light
// fog | diffuse.
std::string describe(vexel::glrender::IShader* shader) {
    std::ostringstream out;
    for (int i = 0; i < shader->GetPassCount(); ++i) {
        const vexel::glrender::ShaderPassDesc& d = shader->GetPass(i)->desc;
        out << "s" << d.GetStreamMask() << " |";
        for (int s = 0; s < d.GetNumberStages(); ++s)
            out << " " << op(d.TexUnit(s).GetColorOp()) << "/" << op(d.TexUnit(s).GetAlphaOp());
        out << " | ";
        // The blend factors are printed only when blending is on, so an opaque pass cannot fail
        // over factors it does not use.
        if (d.GetAlphaEnable()) {
            out << "blend " << d.GetAlphaSrcBlend() << " " << d.GetAlphaDestBlend();
        } else {
            out << "opaque";
        }
        // Three values run together: depth test, depth write and compare function. z110 tests and
        // writes depth, while z100 tests without writing, as the passes laid over the first one
        // do.
        out << " | z" << d.GetZTestEnable() << d.GetZWriteEnable() << d.GetZFunc();
        out << " | light" << d.GetLightEnable() << " fog" << !d.GetNoFog();
        float r, g, b;
        d.GetFogColor(r, g, b);
        // The colour is printed only if the pass overrides the device's fog colour.
        if (d.OverrideFogColorEnabled()) out << " fogcolour " << r << "," << g << "," << b;
        const auto& diffuse = d.DiffuseColor().values;
        // One key means a fixed colour, shown by channels 0 and 3 alone. Channel 3 must then have
        // a key as well. No key, or several, reads as unchanged.
        if (diffuse[0].GetKeyCount() == 1) {
            out << " | diffuse " << diffuse[0].keys()[0].value << "," << diffuse[3].keys()[0].value;
        } else {
            out << " | diffuse unchanged";
        }
        out << "\n";
    }
    return out.str();
}

// Builds real materials against a recording device and compares their passes as text. A test sets
// the device limits with caps(), fills a material or set, builds it, then reads back the passes,
// groups, loads and made textures.
class TerrainTechniqueTest : public DrawTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        // Registration lets the kernel create the recording device by class name, as it does its
        // own objects, and gives it the function that deletes it.
        kernel::l3ObjectFactory::installed()->registerClass(
            "TerrainDevice", [] { return static_cast<kernel::l3Object*>(new TerrainDevice); },
            [](kernel::l3Object* o) { delete o; }, kernel::l3Object_ScriptInterface::instance());
        // Fills the device member inherited from the base fixture with a TerrainDevice; the cast
        // in terrainDevice() relies on this.
        device = utils::AutoRef<DrawDevice>(kernel::l3Kernel_CreateObject("TerrainDevice", "$RenderDevice"));
        ASSERT_TRUE(device);
        // The capabilities are one global record that caps() overwrites, so they are kept here and
        // put back in TearDown for the tests that follow.
        savedCaps = GetDeviceCaps();
    }
    void TearDown() override {
        GetDeviceCaps() = savedCaps;
        DrawTest::TearDown();
    }
    // Must be called before build() or GetShader(), because the device kind and the number of
    // units decide which passes are made.
    void caps(bool d3d, uint32_t units) {
        GetDeviceCaps().isD3D9 = d3d;
        GetDeviceCaps().textureUnits = units;
    }
    TerrainDevice& terrainDevice() { return static_cast<TerrainDevice&>(*device); }
    // n layers on 2 x 2 alpha maps, textures "d0.dds" ...
    void fill(TerrainPatchMaterial& material, size_t n) {
        // Tile counts are k + 2, so the layers differ: layer 1 repeats 3 times, which the texture
        // matrix test reads back as 0.5 x 3 = 1.5.
        for (size_t k = 0; k < n; ++k)
            material.addLayer(grey(2, 2, {0, 64, 128, 255}).get(), ("d" + std::to_string(k) + ".dds").c_str(),
                              int32_t(k + 2), k == 0 ? 0 : 3);
        material.setLightTexture(device->addTexture("light.dds"));
    }
    // Gives one line per group with its texture names in stage order, separated by spaces. A map
    // of another kind, or without a name, becomes a dash, so the positions of the others still
    // hold.
    std::vector<std::string> groupLayers(const std::vector<utils::AutoRef<glrender::TexMapGroup>>& groups) {
        std::vector<std::string> out;
        for (const auto& group : groups) {
            std::string line;
            for (uint32_t i = 0; i < group->GetLayerCount(); ++i) {
                glrender::ITexMap* map = group->GetLayer(i);
                auto* normal = dynamic_cast<glrender::INormalTexMap*>(map);
                line += (i ? " " : "") + std::string(normal && normal->GetTextureName() ? normal->GetTextureName() : "-");
            }
            out.push_back(line);
        }
        return out;
    }
    glrender::DeviceCaps savedCaps;
};

TEST_F(TerrainTechniqueTest, AlphaPreparationSharesReplaceAllButTheLastLayerAndOtherSizesAreResampled) {
    // Layer 0 is 2 x 2; layer 1 is 1 x 1 (resampled: every texel 255);
    // layer 2 is 4 x 4 (nearest texel: the top-left of each 2 x 2 block).
    utils::AutoRef<basic::l3Image> a = grey(2, 2, {255, 0, 0, 0});
    // The single 0 spreads over all four texels, so layer 1 has no weight anywhere and the results
    // come from layers 0 and 2.
    utils::AutoRef<basic::l3Image> b = grey(1, 1, {0});
    // The texels picked are numbers 0, 2, 8 and 10, which hold 255, 0, 51 and 102, or weights 1,
    // 0, 0.2 and 0.4.
    utils::AutoRef<basic::l3Image> c = grey(4, 4, {255, 0, 0, 0, 0, 0, 0, 0, 51, 0, 102, 0, 0, 0, 0, 0});
    // Remembers the image object of the last layer, to show that preparation does not replace it.
    // Three layers need two share maps, so only the first two images receive shares.
    basic::l3Image* last = c.get();
    // The addresses of the references are passed, so preparation can put a new image in place of
    // one with another size, as it must for the 1 x 1 layer.
    ASSERT_TRUE(PrepareAlphaMaps({&a, &b, &c}));
    EXPECT_EQ(c.get(), last);
    ASSERT_EQ(a->GetWidth(), 2);
    ASSERT_EQ(b->GetWidth(), 2);
    ASSERT_EQ(b->GetHeight(), 2);
    EXPECT_EQ(a->GetFormat(), 23);
    // Texel 0: layer 0 at 255 -> shares 1, 1. Texel 1: all 0 -> 1, 1.
    // Texel 2: layer 2 at 0.2 -> a1 = 0.8, a0 = 1. Texel 3: 0.4 -> 0.6, 1.
    const uint8_t want0[] = {255, 255, 255, 255};
    // 204 is 0.8 x 255 and 153 is 0.6 x 255. The product may fall just below the whole number and
    // be cut down, hence the tolerance of 1 below.
    const uint8_t want1[] = {255, 255, 204, 153};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(a->GetPixels()[p], want0[p]) << p;
        EXPECT_NEAR(b->GetPixels()[p], want1[p], 1) << p;
    }
}

// Both calls must return false, and the valid second image must keep its texels, as the unchanged
// 4 shows.
TEST_F(TerrainTechniqueTest, AlphaPreparationNoLayersOrNoFirstImagePrepareNothing) {
    EXPECT_FALSE(PrepareAlphaMaps({}));
    utils::AutoRef<basic::l3Image> none;
    utils::AutoRef<basic::l3Image> b = grey(2, 2, {1, 2, 3, 4});
    EXPECT_FALSE(PrepareAlphaMaps({&none, &b}));
    EXPECT_EQ(b->GetPixels()[3], 4);
}

// Lines of the stage tables in describe()'s form. Streams 1 position, 3
// with normals; ops 1 REPLACE, 2 MODULATE, 9 SUB, 14 blend by current
// alpha; args 1 PREV, 2 DIFFUSE, 3 TEXTURE, 4 CONSTANT, 16387 inverted
// TEXTURE; blend 0 ZERO, 1 ONE, 2 SRCCOLOR, 4 SRCALPHA, 10 INVSRCALPHA.
const char* const kDefaultStage = "2(1,3)/2(1,3)";

// Two layers take four passes. Layer 0 is drawn opaque. Layer 1 has the inverted share as its
// alpha, so blend 4 10 gives layer x (1 - share) + frame x share. The light pass multiplies the
// frame (blend 0 2) and, fogged towards black, also removes the fogged part. The last pass adds
// fog to black (blend 1 1).
TEST_F(TerrainTechniqueTest, PatchMaterialOnOpenGLTakesOnePassPerLayerThenLightAndFog) {
    caps(false, 8);
    TerrainPatchMaterial material;
    fill(material, 2);
    ASSERT_TRUE(material.build(device.get()));
    ASSERT_TRUE(material.GetShader());
    // Binding adds normals to every pass of this material.
    EXPECT_EQ(describe(material.GetShader()),
              "s3 | 1(3,0)/2(1,3) | opaque | z110 | light0 fog0 | diffuse 1,1\n"
              "s3 | 1(2,0)/1(16387,0) 2(3,1)/1(1,0) | blend 4 10 | z100 | light0 fog0 | diffuse 1,1\n"
              "s3 | 1(3,0)/2(1,3) 2(2,1)/2(1,3) | blend 0 2 | z100 | light1 fog1 fogcolour 0,0,0 | diffuse unchanged\n"
              "s3 | 1(4,0)/2(1,3) | blend 1 1 | z100 | light0 fog1 | diffuse 0,0\n");
    // There is one group per pass, in pass order.
    const auto groups = groupLayers(material.GetGroups());
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], "d0.dds");
    // Skips the first name, the alpha texture, which has a generated name, and compares the detail
    // texture after it.
    EXPECT_EQ(groups[1].substr(groups[1].find(' ') + 1), "d1.dds");
    EXPECT_EQ(groups[2], "light.dds");
    // The fog pass carries the light map's group too, although its single stage takes its colour
    // from a constant.
    EXPECT_EQ(groups[3], "light.dds");
    EXPECT_EQ(material.lightTextureName, "light.dds");
    // Each pass must point at the very group object the material holds, not at an equal copy.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(material.GetShader()->GetPass(i)->texMapGroup, material.GetGroups()[size_t(i)].get());
    // Detail textures the device did not know were loaded by file.
    EXPECT_EQ(terrainDevice().loads, (std::vector<std::string>{"d0.dds d0.dds 128 -1", "d1.dds d1.dds 128 -1"}));
    // The alpha texture: the prepared share image, flags 128 off Direct3D.
    ASSERT_EQ(device->made.size(), 1u);
    EXPECT_EQ(device->made[0].flags, 128u);
    EXPECT_EQ(device->made[0].format, 23);
}

TEST_F(TerrainTechniqueTest, PatchMaterialTexMapsAreObjectSpaceWithStaticMatrices) {
    caps(false, 4);
    TerrainPatchMaterial material;
    fill(material, 2);
    // Different scales in x and y, and another for the light matrix, so that a swapped axis or a
    // mixed-up matrix shows in the values below.
    material.detailMatrix.setScale44(0.5f, 0.25f, 1.0f);
    material.lightMatrix.setScale44(0.125f, 0.125f, 1.0f);
    ASSERT_TRUE(material.build(device.get()));
    // Group 1 belongs to the pass of layer 1: the alpha map comes first and the detail map second.
    // Group 2 is the light pass.
    glrender::ITexMap* detail1 = material.GetGroups()[1]->GetLayer(1);
    glrender::ITexMap* alpha0 = material.GetGroups()[1]->GetLayer(0);
    glrender::ITexMap* light = material.GetGroups()[2]->GetLayer(0);
    ASSERT_TRUE(detail1 && alpha0 && light);
    for (glrender::ITexMap* map : {detail1, alpha0, light}) {
        EXPECT_EQ(map->coordSource, uint32_t(glrender::TEXTUREGEN_OBJECTSPACE));
        EXPECT_TRUE(map->mipmap && map->anisotropic && map->hasTransform);
        EXPECT_FALSE(map->transforms.IsAnimated());
        EXPECT_EQ(map->filter[glrender::FILTER_MAG], uint32_t(glrender::FILTER_LINEAR));
        // Runs before the matrix checks, so the values compared below are those after an update.
        map->Update(1000, 0);  // a static matrix survives the per-frame update
    }
    // Layer 1 tiles 3 x 3 over the patch's texture space.
    EXPECT_FLOAT_EQ(detail1->textureMatrix[0], 1.5f);
    // The vertical scale times the tile count: 0.25 x 3 = 0.75.
    EXPECT_FLOAT_EQ(detail1->textureMatrix[5], 0.75f);
    // Tiling takes the coordinates beyond 1, so the detail texture has to repeat.
    EXPECT_EQ(detail1->address[0], uint32_t(glrender::WRAP_REPEAT));
    EXPECT_EQ(detail1->filter[glrender::FILTER_MIN], uint32_t(glrender::FILTER_LINEAR_MIPMAP_LINEAR));
    // The alpha map uses the detail matrix without the tile count, so it covers the patch's
    // texture space once while the detail texture repeats over it.
    EXPECT_FLOAT_EQ(alpha0->textureMatrix[0], 0.5f);
    // Clamping keeps the opposite edge of the map from being filtered in at the patch border.
    EXPECT_EQ(alpha0->address[1], uint32_t(glrender::WRAP_CLAMPTOEDGE));
    EXPECT_EQ(alpha0->address[2], uint32_t(glrender::WRAP_REPEAT));
    EXPECT_FLOAT_EQ(light->textureMatrix[0], 0.125f);
    EXPECT_EQ(light->address[2], uint32_t(glrender::WRAP_CLAMPTOEDGE));
    // The light map takes the nearest mip level, whereas the detail texture blends between two.
    EXPECT_EQ(light->filter[glrender::FILTER_MIN], uint32_t(glrender::FILTER_LINEAR_MIPMAP_NEAREST));
}

// One pass needs two stages per layer plus one: 3 layers make 7, which fits in 8 units. Each alpha
// map is read one stage ahead of the next detail texture, and operation 14 then keeps the running
// colour by the share and gives the new layer the rest.
TEST_F(TerrainTechniqueTest, PatchMaterialOnDirect3DWithEnoughUnitsTakesOnePass) {
    caps(true, 8);
    TerrainPatchMaterial material;
    fill(material, 3);
    ASSERT_TRUE(material.build(device.get()));
    EXPECT_EQ(describe(material.GetShader()),
              "s3 | 1(3,0)/1(1,0) 1(1,0)/1(3,0) 14(1,3)/1(1,0) 1(1,0)/1(3,0) 14(1,3)/1(1,0) 2(1,3)/2(1,3) "
              "2(1,2)/1(2,0) | opaque | z110 | light1 fog1 | diffuse unchanged\n");
    const auto groups = groupLayers(material.GetGroups());
    ASSERT_EQ(groups.size(), 1u);
    // detail 0, alpha 0, detail 1, alpha 1, detail 2, light.
    std::istringstream names(groups[0]);
    std::vector<std::string> layer{std::istream_iterator<std::string>(names), {}};
    // Seven stages but six maps: the last stage multiplies by the diffuse colour and reads no
    // texture.
    ASSERT_EQ(layer.size(), 6u);
    EXPECT_EQ(layer[0], "d0.dds");
    EXPECT_EQ(layer[2], "d1.dds");
    EXPECT_EQ(layer[4], "d2.dds");
    EXPECT_EQ(layer[5], "light.dds");
    // Three layers need two share textures, as the last layer has no share of its own.
    ASSERT_EQ(device->made.size(), 2u);
    // On Direct3D the alpha textures are made with 130, that is 128 + 2, where the OpenGL case
    // expects 128.
    EXPECT_EQ(device->made[0].flags, 130u);
    EXPECT_EQ(layer[1], "tex1");
    EXPECT_EQ(layer[3], "tex2");
}

TEST_F(TerrainTechniqueTest, PatchMaterialOnDirect3DWithTooFewUnitsTakesTheDirect3DPasses) {
    // Three layers would need 7 stages, so 6 units are one too few for the single pass.
    caps(true, 6);
    TerrainPatchMaterial material;
    fill(material, 3);
    // The share itself is the alpha in these layer passes, and the factors are swapped instead:
    // blend 10 4 gives layer x (1 - share) + frame x share, the same result as on OpenGL with the
    // inverted texture. The fog pass subtracts the diffuse colour from itself to get black.
    ASSERT_TRUE(material.build(device.get()));
    EXPECT_EQ(describe(material.GetShader()),
              "s3 | 1(3,0)/2(1,3) | opaque | z110 | light0 fog0 | diffuse unchanged\n"
              "s3 | 1(1,0)/1(3,0) 1(3,0)/1(1,0) | blend 10 4 | z100 | light0 fog0 | diffuse 1,1\n"
              "s3 | 1(1,0)/1(3,0) 1(3,0)/1(1,0) | blend 10 4 | z100 | light0 fog0 | diffuse 1,1\n"
              "s3 | 1(3,0)/2(1,3) 2(2,1)/2(1,3) | blend 0 2 | z100 | light1 fog1 fogcolour 0,0,0 | diffuse unchanged\n"
              "s3 | 9(2,2)/2(1,3) | blend 1 1 | z100 | light0 fog1 | diffuse unchanged\n");
    // Three layers, the light and the fog: five passes and so five groups.
    EXPECT_EQ(material.GetGroups().size(), 5u);
}

TEST_F(TerrainTechniqueTest, OneLayerAndFourLayers) {
    struct Case {
        bool d3d;
        uint32_t units;
        size_t layers;
        size_t passes;
        std::string first;
    };
    // With one layer there is nothing to blend, so detail and light map share one opaque, lit pass
    // with normal fog on either device.
    const std::string one = std::string("s3 | ") + kDefaultStage + " 2(3,1)/2(1,3) | opaque | z110 | light1 fog1 | ";
    // Four layers would need 9 stages, more than 8 units, so even Direct3D takes 4 + 2 = 6 passes.
    // OpenGL manages the same with 2 units, since none of its passes uses more than two stages.
    const std::vector<Case> cases = {
        {true, 8, 1, 1, one + "diffuse unchanged\n"},
        {false, 8, 1, 1, one + "diffuse 1,1\n"},  // position only, then normals from the binding
        {true, 8, 4, 6, "s3 | 1(3,0)/2(1,3) | opaque | z110 | light0 fog0 | diffuse unchanged\n"},
        {false, 2, 4, 6, "s3 | 1(3,0)/2(1,3) | opaque | z110 | light0 fog0 | diffuse 1,1\n"},
    };
    for (const Case& c : cases) {
        caps(c.d3d, c.units);
        TerrainPatchMaterial material;
        fill(material, c.layers);
        ASSERT_TRUE(material.build(device.get()));
        ASSERT_EQ(material.GetShader()->GetPassCount(), int(c.passes));
        EXPECT_EQ(material.GetGroups().size(), c.passes);
        const std::string text = describe(material.GetShader());
        // Keeps the text up to and including the first line break, which is the first pass.
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.first) << c.d3d << " " << c.layers;
        if (c.layers == 1) {
            EXPECT_EQ(groupLayers(material.GetGroups())[0], "d0.dds light.dds");
        }
    }
}

TEST_F(TerrainTechniqueTest, NoMaterialWithOneUnitOrWithoutLayers) {
    // A single unit is too few even for several passes, since a blended layer needs its alpha map
    // and its detail texture together.
    caps(true, 1);
    // Looked up before anything is built; the 0 expected at the end shows that no shader of this
    // name was on the device beforehand.
    const int shadersBefore = device->LookupShader("MP$2$Trn") ? 1 : 0;
    TerrainPatchMaterial material;
    fill(material, 2);
    EXPECT_FALSE(material.build(device.get()));
    EXPECT_EQ(material.GetShader(), nullptr);
    EXPECT_TRUE(material.GetGroups().empty());
    // The refusal comes before any work: no alpha texture is made and no detail texture is
    // requested.
    EXPECT_TRUE(device->made.empty());
    EXPECT_TRUE(terrainDevice().loads.empty());

    // There are units enough here, so the missing layers alone make the build fail.
    caps(false, 8);
    TerrainPatchMaterial empty;
    EXPECT_FALSE(empty.build(device.get()));
    EXPECT_EQ(empty.GetShader(), nullptr);

    PatchMaterialSet set;
    TerrainMapTextures maps;
    math::mat44 identity;
    identity.setIdentity();
    // Init accepts an empty list of layers; the lack of them shows later, when GetShader returns
    // null.
    ASSERT_TRUE(set.Init({}, &maps, identity, identity));
    EXPECT_EQ(set.GetShader(device.get(), false), nullptr);
    EXPECT_EQ(shadersBefore, 0);
}

// Names have capitals so that the tests can tell where they are lower-cased and where they are
// kept. Every call makes new alpha images, so two sets share none.
std::vector<DetailLayer> setLayers(size_t n) {
    std::vector<DetailLayer> layers(n);
    for (size_t k = 0; k < n; ++k) {
        layers[k].textureName = "Grass" + std::to_string(k) + ".DDS";
        layers[k].tile = int32_t(k + 2);
        layers[k].alphaImage = grey(2, 2, {0, 64, 128, 255});
    }
    return layers;
}

TEST_F(TerrainTechniqueTest, MaterialSetOnOpenGLDiffersInTheLightPass) {
    caps(false, 8);
    TerrainMapTextures maps;
    maps.lightMap = device->addTexture("light.dds");
    maps.baseMap = device->addTexture("ground512.dds");
    PatchMaterialSet set;
    math::mat44 identity;
    identity.setIdentity();
    ASSERT_TRUE(set.Init(setLayers(2), &maps, identity, identity));
    // The second argument asks for the base map when true and for the blended layers when false.
    glrender::IShader* shader = set.GetShader(device.get(), false);
    ASSERT_TRUE(shader);
    // The number in the name is the layer count: a set of four layers gets MP$4$Trn.
    EXPECT_STREQ(shader->GetName(), "MP$2$Trn");
    // Here the light pass alone takes normals (s3), while the patch material has them in every
    // pass. Its first stage multiplies the light map by the diffuse colour, and its second
    // multiplies by that colour again.
    EXPECT_EQ(describe(shader),
              "s1 | 1(3,0)/2(1,3) | opaque | z110 | light0 fog0 | diffuse 1,1\n"
              "s1 | 1(2,0)/1(16387,0) 2(3,1)/1(1,0) | blend 4 10 | z100 | light0 fog0 | diffuse 1,1\n"
              "s3 | 2(3,2)/2(1,3) 2(2,1)/2(1,3) | blend 0 2 | z100 | light1 fog1 fogcolour 0,0,0 | diffuse unchanged\n"
              "s1 | 1(4,0)/2(1,3) | blend 1 1 | z100 | light0 fog1 | diffuse 0,0\n");
    // Detail textures are lower-cased and loaded with flags 144.
    EXPECT_EQ(terrainDevice().loads,
              (std::vector<std::string>{"grass0.dds grass0.dds 144 -1", "grass1.dds grass1.dds 144 -1"}));
    // Detail and light maps are kept on the device under the texture name plus a suffix, which is
    // how several sets come to use the same map.
    EXPECT_TRUE(device->LookupTexMap("grass1.dds&Trn"));
    EXPECT_TRUE(device->LookupTexMap("light.dds&Trn"));
    const auto groups = groupLayers(set.groups);
    ASSERT_EQ(groups.size(), 4u);
    // The alpha map first, then the detail texture, in the order of the stages that read them.
    EXPECT_EQ(groups[1], "tex1 grass1.dds");
    // The base map: its own shader and group.
    glrender::IShader* base = set.GetShader(device.get(), true);
    ASSERT_TRUE(base);
    EXPECT_STREQ(base->GetName(), "Basemap$Trn");
    // The base map is one opaque, lit and fogged pass with a single texture, with no blending and
    // no separate light map.
    EXPECT_EQ(describe(base), "s3 | 2(1,3)/2(1,3) | opaque | z110 | light1 fog1 | diffuse unchanged\n");
    // The pass uses the group kept in baseMapGroup, apart from the groups of the layer passes.
    EXPECT_EQ(base->GetPass(0)->texMapGroup, set.baseMapGroup.get());
    EXPECT_EQ(groupLayers({set.baseMapGroup})[0], "ground512.dds");
}

TEST_F(TerrainTechniqueTest, MaterialSetOnDirect3D) {
    math::mat44 identity;
    identity.setIdentity();
    TerrainMapTextures maps;
    // No base map is set, which the first case below depends on.
    maps.lightMap = device->addTexture("light.dds");
    {
        caps(true, 8);
        PatchMaterialSet set;
        ASSERT_TRUE(set.Init(setLayers(2), &maps, identity, identity));
        // Asking for the base map without having one falls back to the blended layers instead of
        // failing.
        glrender::IShader* shader = set.GetShader(device.get(), true);  // no base map: the technique
        ASSERT_TRUE(shader);
        // The single-pass shader has a name of its own, so it cannot be mistaken for the
        // multi-pass shader with the same number of layers.
        EXPECT_STREQ(shader->GetName(), "MT$2$Trn");
        // Two layers need 2 x 2 + 1 = 5 stages. The last stage passes the alpha through, where the
        // patch material takes it from the diffuse colour.
        EXPECT_EQ(describe(shader), "s3 | 1(3,0)/1(1,0) 1(1,0)/1(3,0) 14(1,3)/1(1,0) 2(1,3)/2(1,3) 2(1,2)/1(1,0) | "
                                    "opaque | z110 | light1 fog1 | diffuse unchanged\n");
    }
    // With 4 units the five stages no longer fit, so the same layers become four passes.
    caps(true, 4);
    PatchMaterialSet set;
    ASSERT_TRUE(set.Init(setLayers(2), &maps, identity, identity));
    glrender::IShader* shader = set.GetShader(device.get(), false);
    ASSERT_TRUE(shader);
    EXPECT_STREQ(shader->GetName(), "MP$2$Trn");
    // The layer passes match those of the patch material on Direct3D. The light pass differs in
    // its alpha operations, and the fog pass reads positions alone.
    EXPECT_EQ(describe(shader),
              "s3 | 1(3,0)/2(1,3) | opaque | z110 | light0 fog0 | diffuse unchanged\n"
              "s3 | 1(1,0)/1(3,0) 1(3,0)/1(1,0) | blend 10 4 | z100 | light0 fog0 | diffuse 1,1\n"
              "s3 | 1(3,0)/1(1,0) 2(2,1)/1(1,0) | blend 0 2 | z100 | light1 fog1 fogcolour 0,0,0 | diffuse unchanged\n"
              "s1 | 9(2,2)/2(1,3) | blend 1 1 | z100 | light0 fog1 | diffuse unchanged\n");
}

TEST_F(TerrainTechniqueTest, MaterialSetsShareNamedShadersAndMaps) {
    caps(true, 8);
    math::mat44 identity;
    identity.setIdentity();
    TerrainMapTextures maps;
    maps.lightMap = device->addTexture("light.dds");
    // Both sets stay alive through the comparisons, so equal pointers mean truly shared objects
    // and not memory used again.
    PatchMaterialSet first, second;
    ASSERT_TRUE(first.Init(setLayers(4), &maps, identity, identity));
    ASSERT_TRUE(second.Init(setLayers(4), &maps, identity, identity));
    glrender::IShader* a = first.GetShader(device.get(), false);
    glrender::IShader* b = second.GetShader(device.get(), false);
    ASSERT_TRUE(a);
    // The second set finds the first one's shader by name instead of building another.
    ASSERT_EQ(a, b);  // four layers need nine stages: multi-pass
    EXPECT_STREQ(a->GetName(), "MP$4$Trn");
    EXPECT_EQ(a->GetPassCount(), 6);
    // Group 3 is the pass of the fourth layer, and its second map is the detail texture.
    EXPECT_EQ(first.groups[3]->GetLayer(1), second.groups[3]->GetLayer(1));  // "grass3.dds&Trn"
    EXPECT_EQ(first.groups[4]->GetLayer(0), second.groups[4]->GetLayer(0));  // the light map
    // Each patch has alpha maps of its own.
    EXPECT_NE(first.groups[1]->GetLayer(0), second.groups[1]->GetLayer(0));
    // The second patch found the detail textures loaded by the first.
    EXPECT_EQ(terrainDevice().loads.size(), 4u);
}

TEST_F(TerrainTechniqueTest, MaterialSetSkinComesFromTheSplattingFactoryOnce) {
    // The Lua state outlives the case: the stand-in constructor goes with it,
    // or every later terrain in the process gets this skin without a
    // technique, which the render queue never takes.
    struct Forget {
        // A destructor does the clearing, so it also happens when an ASSERT leaves the test early.
        ~Forget() {
            kernel::l3Kernel_GetLuaManager()->DoString("createSkin2_TerrainD1 = nil skinCalls = nil skinNames = nil");
        }
    } forget;
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(
        "skinCalls = 0\n"
        "function createSkin2_TerrainD1(names) skinCalls = skinCalls + 1 skinNames = table.concat(names, ',') end\n"));
    TerrainMapTextures maps;
    maps.lightMap = device->addTexture("light.dds");
    math::mat44 identity;
    identity.setIdentity();
    PatchMaterialSet set;
    ASSERT_TRUE(set.Init(setLayers(1), &maps, identity, identity));
    Skin2* skin = set.GetSkin(device.get());
    ASSERT_NE(skin, nullptr);
    // A second request must return the same skin; the Lua check below then confirms that the
    // factory ran once.
    EXPECT_EQ(set.GetSkin(device.get()), skin);
    // A failed Lua assert makes DoString return false. The factory receives the detail names as
    // written, with capitals, followed by the light map's name.
    ASSERT_TRUE(kernel::l3Kernel_GetLuaManager()->DoString(
        "assert(skinCalls == 1, 'calls ' .. skinCalls) assert(skinNames == 'Grass0.DDS,light.dds', skinNames)"));
}

}  // namespace
}  // namespace ferro::test
