// The sky box drawn on Mesa through the engine's own submission and drawing,
// and read back: six solid-colour PNG faces made by ImageMagick, seen looking
// along each axis; its bounds, the mirrored pass, "Show" and the wrong
// number of names. The Direct3D 9 device makes
// no textures from image streams, so there the sky never builds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basic/MediaClasses.h"
#include "basic/image/ImageCodec.h"
#include "engine/nodes/NodesTestSupport.h"
#include "engine/nodes/billboards/Nskybox.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/RenderTestSupport.h"
#include "glrender/device/RenderGL.h"
#include "kernel/server/KernelApi.h"
#include "support/Peers.h"
#include "support/TestSupport.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {
namespace {

constexpr int32_t kSize = 32;

struct SkyRgb {
    int r, g, b;
    bool operator==(const SkyRgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SkyRgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// Face colours in face order: -Z, +Z, -X, +X, +Y, -Y.
const SkyRgb kFaces[6] = {{200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {200, 200, 0}, {0, 200, 200}, {200, 0, 200}};
const char* const kFaceFiles[6] = {"nz.png", "pz.png", "nx.png", "px.png", "py.png", "ny.png"};
const SkyRgb kBlack{0, 0, 0};

// The OpenGL device; the Direct3D 9 fixture below changes the device.
class SkyboxMesaTest : public NodesTest {
protected:
    virtual bool direct3D() const { return false; }

    void SetUp() override {
        NodesTest::SetUp();
        ASSERT_TRUE(platform::selectWindowBackend(platform::WindowBackend::Headless));
        glrender::RegisterRenderClasses();
        // With the material classes come the engine's drawing hooks.
        registerMaterialClasses();
        basic::RegisterMediaClasses();
        basic::InstallTextureImageCodecs();
        glrender::useDirect3D9 = direct3D();
        render.reset(dynamic_cast<glrender::l3RenderGL*>(server->getFactory()->createObject("l3RenderGL")));
        ASSERT_TRUE(render);
        ASSERT_TRUE(render->OpenDisplay(kSize, kSize, 32, 24, 8, 0, "sky test", true, nullptr));
        device = render->GetDevice();
        ASSERT_TRUE(device);
        ASSERT_STREQ(device->getClassName(), direct3D() ? "ID3D9Device" : "IGLDevice");

        const std::string convert = findProgram("convert");
        ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
        for (int i = 0; i < 6; ++i) {
            const SkyRgb& c = kFaces[i];
            const std::string colour =
                "xc:rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
            ASSERT_EQ(runProgram({convert, "-size", "8x8", colour, "PNG24:" + (host.path() / kFaceFiles[i]).string()}),
                      0);
        }
        // Mounts are process-wide: each case mounts its own folder.
        static int run = 0;
        mount = "/sky" + std::to_string(++run);
        ASSERT_TRUE(kernel::l3Kernel_CreateDirectory(mount.c_str()));
        ASSERT_TRUE(kernel::l3Kernel_Mount(mount.c_str(), kernel::kMountHostFolder, host.path().string().c_str()));

        sky = make<Nskybox>("Nskybox");
        sky->setTextures(faceNames());
        root = make<Group>("Group");
        root->addChild(sky.get());
        camera.setPerspective(1.5707964f, 1.0f, 0.1f, 500.0f);
        camera.setViewport(0, 0, kSize, kSize);
    }
    void TearDown() override {
        // The queue's items hold the sky: it goes while the device lives.
        camera.clear();
        root.reset();
        sky.reset();
        device.reset();
        render.reset();
        glrender::useDirect3D9 = true;
        if (!mount.empty()) {
            kernel::l3Kernel_Unmount(mount.c_str());
            kernel::l3Kernel_Remove(mount.c_str());
        }
        NodesTest::TearDown();
    }

    std::vector<std::string> faceNames() const {
        std::vector<std::string> names;
        for (const char* file : kFaceFiles) names.push_back(mount + "/" + file);
        return names;
    }

    // One frame seen from `eye` along `direction`; the pixels as RGBA rows,
    // bottom row first.
    std::vector<uint8_t> frame(const vec3& eye, const vec3& direction, bool mirrored = false) {
        const bool vertical = direction.m[0] == 0.0f && direction.m[2] == 0.0f;
        camera.lookAt(eye, eye.add3(direction), vertical ? vec3(0, 0, -1) : vec3(0, 1, 0));
        camera.setItemFlags(mirrored ? 1 : 0);
        EXPECT_TRUE(device->BeginScene());
        device->SetClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device->Clear(true, true, false);
        camera.resetQueue();
        camera.cullInto(root.get(), device.get());
        // The mirrored pass draws with the winding flipped, as the water
        // pass does.
        if (mirrored) device->FlipFrontFace();
        camera.render(device.get());
        if (mirrored) device->FlipFrontFace();
        EXPECT_TRUE(device->EndScene());
        if (direct3D()) device->SwapBuffers();
        std::vector<uint8_t> out(size_t(kSize * kSize * 4));
        EXPECT_TRUE(device->ReadColorBuffer(0, 0, kSize, kSize, direct3D() ? 4 : 0, glrender::READTYPE_UINT8, out.data()));
        return out;
    }
    static SkyRgb at(const std::vector<uint8_t>& f, int x, int y) {
        const uint8_t* p = &f[size_t(y * kSize + x) * 4];
        return {p[0], p[1], p[2]};
    }
    static SkyRgb centre(const std::vector<uint8_t>& f) { return at(f, kSize / 2, kSize / 2); }

    TempDir host;
    std::string mount;
    utils::AutoRef<glrender::l3RenderGL> render;
    utils::AutoRef<glrender::IRenderDevice> device;
    utils::AutoRef<Nskybox> sky;
    utils::AutoRef<Group> root;
    Camera camera;
    RenderLogCapture log;
};

const struct Direction {
    const char* name;
    vec3 direction;
    int face;
} kDirections[] = {
    {"+X", vec3(1, 0, 0), 3}, {"-X", vec3(-1, 0, 0), 2}, {"+Y", vec3(0, 1, 0), 4},
    {"-Y", vec3(0, -1, 0), 5}, {"+Z", vec3(0, 0, 1), 1}, {"-Z", vec3(0, 0, -1), 0},
};

class SkyboxDirect3D9MesaTest : public SkyboxMesaTest {
protected:
    bool direct3D() const override { return true; }
};

TEST_F(SkyboxDirect3D9MesaTest, NeverBuildsAndRepeatsTheDevicesLineEveryFrame) {
    // No textures from image streams on this device: nothing is drawn, the
    // build is tried again every frame and the device's line repeats.
    const int before = log.count("These CreateXXXTexture methods are not implements");
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(1, 0, 0))), kBlack);
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 1, 0))), kBlack);
    EXPECT_EQ(log.count("These CreateXXXTexture methods are not implements") - before, 2);
    EXPECT_TRUE(sky->isRebuildPending());
    EXPECT_EQ(sky->getFaceSkin(0), nullptr);
}

TEST_F(SkyboxMesaTest, EachAxisShowsItsFaceWhereverTheEyeIs) {
    // The sky is centred on the eye: an eye near the box's side still sees
    // the faces straight ahead. A view 90 degrees wide along an axis of the
    // cube is filled by that face alone (the outermost pixels lie on the
    // cube's edges and may show a neighbour).
    for (const vec3& eye : {vec3(0, 0, 0), vec3(90, -80, 95)}) {
        for (const Direction& d : kDirections) {
            SCOPED_TRACE(testing::Message() << d.name << " from x " << eye.m[0]);
            const std::vector<uint8_t> f = frame(eye, d.direction);
            int wrong = 0;
            for (int y = 1; y < kSize - 1; ++y)
                for (int x = 1; x < kSize - 1; ++x)
                    if (!(at(f, x, y) == kFaces[d.face]) && wrong++ == 0)
                        ADD_FAILURE() << x << "," << y << " is " << at(f, x, y);
            EXPECT_EQ(wrong, 0);
        }
    }
    EXPECT_FALSE(sky->isRebuildPending());
    // Built once: one shader, six skins sharing it, one map per skin.
    ASSERT_NE(sky->getFaceSkin(0), nullptr);
    for (int face = 1; face < 6; ++face) {
        ASSERT_NE(sky->getFaceSkin(face), nullptr);
        EXPECT_STREQ(sky->getFaceSkin(face)->getShaderName(), sky->getFaceSkin(0)->getShaderName());
        EXPECT_NE(sky->getFaceSkin(face)->getTexMapGroup(0)->GetLayer(0),
                  sky->getFaceSkin(0)->getTexMapGroup(0)->GetLayer(0));
    }
}

TEST_F(SkyboxMesaTest, BoundsPlaceTheTopFace) {
    // Row 26 of 32 looks 33 degrees up: along +X it meets the +X face of a
    // box 100 high, but the top of a box 20 high and 50 deep.
    std::vector<uint8_t> f = frame(vec3(0, 0, 0), vec3(1, 0, 0));
    EXPECT_EQ(at(f, kSize / 2, 26), kFaces[3]);
    sky->setBounds(vec3(50, 20, 50));
    EXPECT_TRUE(sky->isRebuildPending());
    f = frame(vec3(0, 0, 0), vec3(1, 0, 0));
    EXPECT_EQ(at(f, kSize / 2, 26), kFaces[4]);
    EXPECT_EQ(at(f, kSize / 2, 16), kFaces[3]);
    RenderDatas* top = sky->getFaceMesh(4);
    ASSERT_NE(top, nullptr);
    for (const math::vec3& p : top->positions) EXPECT_EQ(p.m[1], 20.0f);
    EXPECT_EQ(sky->getBound().halfExtent.m[1], 20.0f);
}

TEST_F(SkyboxMesaTest, MirroredPassSwapsTopAndBottom) {
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 1, 0), true)), kFaces[5]);
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, -1, 0), true)), kFaces[4]);
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(1, 0, 0), true)), kFaces[3]);
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 1, 0))), kFaces[4]);
}

TEST_F(SkyboxMesaTest, ShowOffStillDrawsAndFiveNamesDrawNothingSilently) {
    sky->setShow(0);
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 0, -1))), kFaces[0]);

    std::vector<std::string> five = faceNames();
    five.pop_back();
    sky->setTextures(five);
    const size_t lines = log.lines.size();
    for (int i = 0; i < 2; ++i) EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 0, -1))), kBlack);
    EXPECT_EQ(log.lines.size(), lines);
    EXPECT_TRUE(sky->isRebuildPending());

    // A missing file fails the build the same way, and no half-built face
    // material stays behind.
    std::vector<std::string> missing = faceNames();
    missing[3] = mount + "/none.png";
    sky->setTextures(missing);
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 0, -1))), kBlack);
    EXPECT_EQ(sky->getFaceSkin(0), nullptr);

    sky->setTextures(faceNames());
    EXPECT_EQ(centre(frame(vec3(0, 0, 0), vec3(0, 0, 1))), kFaces[1]);
}

}  // namespace
}  // namespace ferro::test
