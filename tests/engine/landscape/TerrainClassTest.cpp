// The terrain's class row is filled while the program loads, and the
// object the factory makes is reached through either base.
#include <memory>

#include "engine/landscape/Terrain.h"
#include "engine/scene/ClassTableAtLoad.h"

namespace ferro::test {
namespace {

TEST(ClassTableAtLoad, TerrainRowIsFilledBeforeStartUp) {
    expectRowsFilledAtLoad({&vexel::engine::fillTerrainEngineClasses}, {"Terrain"});
}

TEST(TerrainClass, BothBasesReachAndDestroyTheWholeObject) {
    // The factory hands out the resource part; the height field is the
    // first base, at another address.
    vexel::kernel::l3Object* made = vexel::engine::createEngineObject<vexel::engine::Terrain>();
    ASSERT_NE(made, nullptr);
    auto* terrain = dynamic_cast<vexel::engine::Terrain*>(made);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(static_cast<vexel::kernel::l3Resource*>(terrain), made);
    vexel::engine::HeightField* field = terrain;
    EXPECT_NE(static_cast<void*>(field), static_cast<void*>(made));
    EXPECT_EQ(dynamic_cast<vexel::engine::Terrain*>(field), terrain);
    EXPECT_EQ(terrain->GetSlabCount(), vexel::engine::Terrain::kDefaultSlabCount);
    vexel::engine::destroyEngineObject<vexel::engine::Terrain>(made);

    // Deleting through the height field runs every destructor (the
    // sanitizers report the rest).
    const uint8_t samples[33 * 33] = {};
    std::unique_ptr<vexel::engine::HeightField> owned(new vexel::engine::Terrain);
    owned->Init(32, samples, 1.0f, 1.0f, 1.0f, true);
    EXPECT_EQ(static_cast<vexel::engine::Terrain*>(owned.get())->GetPatchCount(), 1);
    owned.reset();
}

}  // namespace
}  // namespace ferro::test
