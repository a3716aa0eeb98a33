#pragma once
// The key-frame node on real files: a temporary folder mounted at "/data"
// holding the two-group key-frame model the Python generator writes
// ("/data/a/kf_node.model"), its skins and "/data/config/charkeyframe.xml"
// with a default table and two "char" tables.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/animation/KeyframeActionConfig.h"
#include "engine/animation/Nkeyframe.h"
#include "engine/animation/Nluamodel.h"
#include "engine/scene/ModelTestSupport.h"
#include "engine/scene/files/EngineClasses.h"

namespace ferro::test {

inline constexpr const char* kNodeModel = "/data/a/kf_node.model";

inline constexpr const char* kActionConfig =
    "<root>\n"
    " <default>\n"
    "  <action id=\"1\" animation=\"walk\"/>\n"
    "  <action id=\"2\" animation=\"jump\" time=\"2.5\"/>\n"
    "  <action id=\"7\" animation=\"idle\"/>\n"
    " </default>\n"
    " <char file=\"/data/a/kf_node.model\">\n"
    "  <action id=\"0\" animation=\"walk\"/>\n"
    "  <action id=\"1\" animation=\"idle\"/>\n"
    "  <action id=\"3\" animation=\"jump\"/>\n"
    "  <action id=\"9\" animation=\"fly\"/>\n"
    " </char>\n"
    " <char file=\"/data/other.model\"> <action id=\"0\" animation=\"idle\"/> </char>\n"
    "</root>\n";

class KeyframeNodeTest : public ModelFileTest {
protected:
    void SetUp() override {
        ModelFileTest::SetUp();
        fillSceneEngineClasses();
        fillCharacterEngineClasses();
        registerEngineClasses();
        Nkeyframe::resetActionConfig();
        std::filesystem::create_directories(data.path() / "a");
        writeModelFixtures(data.path() / "a", {"kf_node.model"});
        for (const char* skin : {"a/a0.skin", "a/a1.skin", "a/b0.skin"})
            data.write(skin, "!!L3SKIN Skin { shader = \"plain\" }");
        data.write("config/charkeyframe.xml", kActionConfig);
        fs->CreateDirectory("/data");
        ASSERT_TRUE(fs->MountVFS("/data", kernel::kMountHostFolder, data.path().string().c_str()));
    }
    void TearDown() override {
        Nkeyframe::resetActionConfig();
        fs->UnmountVFS("/data");
        fs->Remove("/data");
        ModelFileTest::TearDown();
    }

    // A node of the class on the model, loaded and set up.
    utils::AutoRef<Nkeyframe> loadedNode(const char* className = "Nkeyframe") {
        auto node = make<Nkeyframe>(className);
        EXPECT_TRUE(node);
        if (!node) return node;
        node->setFile(kNodeModel);
        EXPECT_TRUE(eventually([&] { return node->load(nullptr, nullptr); }));
        return node;
    }
    // One frame's update with the stamp advanced, then the animation step.
    void step(Nkeyframe& node, float seconds) {
        node.updateChildren(++stamp, seconds);
        node.animate();
    }
    static float y(const Nkeyframe& node, size_t group = 0, size_t vertex = 0) {
        return node.getGroup(group)->positions.at(vertex).m[1];
    }

    TempDir data;
    uint32_t stamp = 0;
};

}  // namespace ferro::test
