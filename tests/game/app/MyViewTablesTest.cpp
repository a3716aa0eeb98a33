// What the application object asks of the string, icon and sound tables:
// the camera moves the sound table's listener position, and shutdown
// empties the string table, releases the icons and the sounds.
#include <gtest/gtest.h>

#include "game/data/ConfigFolder.h"
#include "game/app/MyView.h"
#include "game/data/EffectRes.h"
#include "game/data/SoundDB.h"
#include "game/data/StringRes.h"

namespace ferro::test {
namespace {

TEST(MyViewTables, TheCameraPlacesTheListenerAndShutdownReleasesTheTables) {
    ConfigFolder config;
    config.write("stringres.xml", "<root><string id=\"A\" str=\"a\"/></root>");
    SoundDB::getInstance().reset();
    g_StringRes.clear();
    {
        MyView view;
        view.SetCamera(vexel::math::vec3(3, 4, 5), vexel::math::vec3(0, 0, 0), vexel::math::vec3(0, 1, 0));
        const float* at = SoundDB::getInstance().defaultPosition();
        EXPECT_EQ((std::array<float, 3>{at[0], at[1], at[2]}), (std::array<float, 3>{3.0f, 4.0f, 5.0f}));
        EXPECT_STREQ(g_StringRes.GetString("A"), "a");
        g_IconRes.getDefaultIcon();
        g_IconRes.GetIcon();
        ASSERT_TRUE(g_IconRes.isLoaded());
        view.Shutdown();
        EXPECT_TRUE(g_StringRes.entries().empty());
        EXPECT_FALSE(g_IconRes.isLoaded());
    }
    SoundDB::getInstance().reset();
}

}  // namespace
}  // namespace ferro::test
