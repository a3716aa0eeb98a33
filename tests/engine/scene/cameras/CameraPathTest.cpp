// Camera paths read from test-written XML and followed frame by frame.
#include "engine/scene/SceneTestSupport.h"
#include "engine/scene/cameras/CameraPath.h"

namespace ferro::test {
namespace {

class PathTest : public SceneTest {
protected:
    // Hands back the path even when reading failed; the outcome goes to ok if the caller passed
    // it. A test that leaves ok out relies on its XML being valid.
    utils::AutoRef<CameraPath> load(const std::string& text, bool* ok = nullptr) {
        auto path = make<CameraPath>("CameraPath");
        const bool result = path->readText(text.data(), text.size());
        if (ok) *ok = result;
        return path;
    }
    // Compares by component with a tolerance, since the values come out of float interpolation and
    // matrix work; a failure prints the index of the component that is off.
    static void expectNear(const vec3& a, const vec3& b, float tolerance = 1e-4f) {
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], tolerance) << i;
    }
};

// The text mixes valid input with things the reader must tolerate: an upper-case TYPE element, an
// unknown note element, keys out of time order and an at element with nothing in it.
TEST_F(PathTest, TrackElementsSetModesAndKeys) {
    bool ok = false;
    auto path = load(
        "<path ignoreparentrotation='1'><eye><TYPE interp='spline'/><key time='1500' x='1' y='2' z='3'/>"
        "<note/><key time='0' x='0' y='0' z='0'/></eye><at/><up><type interp='step' repeat='loop'/>"
        "<key time='0' x='0' y='1' z='0'/></up></path>",
        &ok);
    EXPECT_TRUE(ok);
    ASSERT_TRUE(path->eye);
    EXPECT_EQ(path->eye->getInterpolation(), 2);
    EXPECT_EQ(path->eye->getRepeat(), 1);  // unchanged: clamp
    // The key for 1500 stands first in the text but ends up at index 1, so keys are held in time
    // order, and the note element adds none.
    ASSERT_EQ(path->eye->keyCount(), 2);
    EXPECT_EQ(path->eye->keyTime(1), 1500);
    expectNear(path->eye->evaluate(1500), vec3(1, 2, 3));
    EXPECT_FALSE(path->at);  // empty "at" skipped
    // The repeat modes are numbers here: loop gives 0, an unset mode stays at 1, and identity
    // gives 2 in the next test.
    EXPECT_EQ(path->up->getRepeat(), 0);
    EXPECT_TRUE(path->ignoreParentRotation);
}

TEST_F(PathTest, InvalidFilesAnswerFalseWithTheirMessage) {
    // Covers a missing root, a wrong root, a track without keys, a type element without
    // attributes, a key lacking z, and a bad up track behind a good eye track. The last one shows
    // that one broken track fails the whole file.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "no root item"},
        {"<track/>", "no root item"},
        {"<path><eye/></path>", "There is no key in eye"},
        {"<path><eye><type/></eye></path>", "This path file is invalid"},
        {"<path><eye><key time='1' x='1' y='2'/></eye></path>", "This path file is invalid"},
        {"<path><eye><key time='1' x='1' y='2' z='3'/></eye><up><key x='1'/></up></path>", "This path file is invalid"},
    };
    for (const auto& c : cases) {
        ScopedLogCapture log;
        bool ok = true;
        load(c.text, &ok);
        EXPECT_FALSE(ok) << c.text;
        EXPECT_EQ(log.count(c.message), 1) << c.text;
    }
    ScopedLogCapture log;
    // A Path on its own reads the bare type and key elements, with no root around them; empty text
    // is refused.
    auto track = make<Path>("Path");
    EXPECT_FALSE(track->readText("", 0));
    const std::string keys = "<type interp='linear' repeat='identity'/><key time='5' x='1' y='1' z='1'/>";
    EXPECT_TRUE(track->readText(keys.data(), keys.size()));
    EXPECT_EQ(track->getRepeat(), 2);
}

TEST_F(PathTest, EyeOnlyPathKeepsTheCentreAndLooksWithUpY) {
    auto path = load("<path><eye><key time='0' x='0' y='0' z='10'/><key time='1000' x='10' y='0' z='10'/></eye></path>");
    Camera camera;
    camera.lookAt(vec3(0, 0, 10), vec3(0, 0, 0), vec3(0, 1, 0));
    ASSERT_TRUE(camera.startPath(path.get(), nullptr, vec3(0, 0, 0), false, 0, false, 0));
    // Half way through the 1000 long track x is 0 + 10 * 0.5 = 5, while z is 10 in both keys.
    camera.updatePath(0, 500);
    vec3 eye, centre, up;
    camera.getEyeCentreUp(&eye, &centre, &up);
    expectNear(eye, vec3(5, 0, 10));
    // Looking at the saved centre (0, 0, 9): the backward axis points at the eye.
    const mat44& m = camera.getMatrix();
    // lookAt put the eye at z = 10 looking down negative z, and the centre kept from it lies one
    // unit ahead, at z = 9. From the eye at (5, 0, 10) the backward vector is (5, 0, 1), about
    // (0.98, 0, 0.20) once scaled to length one.
    const vec3 back = eye.sub3(vec3(0, 0, 9));
    const float len = std::sqrt(back.dot3(back));
    expectNear(vec3(m[8], m[9], m[10]), back.scaled3(1.0f / len));
    // Eye and centre share the same height, so the camera does not pitch and its up axis stays on
    // Y.
    EXPECT_NEAR(m[5], 1.0f, 1e-4);
    // Steps add up: 500 + 600 = 1100, beyond the last key at 1000.
    camera.updatePath(0, 600);  // past the end: finished
    EXPECT_FALSE(camera.isFollowingPath());
}

TEST_F(PathTest, LoopKeepsTheTimeRunningPastTheLastKey) {
    auto path = load(
        "<path><eye><type interp='linear' repeat='loop'/><key time='0' x='0' y='0' z='5'/>"
        "<key time='100' x='10' y='0' z='5'/></eye></path>");
    Camera camera;
    camera.startPath(path.get(), nullptr, vec3(0, 0, 0), false, 0, false, 0);
    camera.setLoop(true);
    // The last key is at 100, yet the time reads 150 and not 50: looping leaves the camera's own
    // clock unwrapped, and the track's repeat mode deals with times past its end.
    camera.updatePath(0, 150);
    EXPECT_TRUE(camera.isFollowingPath());
    EXPECT_EQ(camera.getPathTime(), 150u);
    camera.stopPath(false);
    EXPECT_FALSE(camera.isFollowingPath());
}

TEST_F(PathTest, RestoreMovesBackOverItsDurationWithoutAJump) {
    auto path = load("<path><eye><key time='0' x='0' y='0' z='50'/><key time='100' x='0' y='50' z='50'/></eye></path>");
    auto second = load("<path><eye><key time='0' x='9' y='9' z='9'/><key time='100' x='8' y='8' z='8'/></eye></path>");
    Camera camera;
    camera.lookAt(vec3(3, 4, 5), vec3(0, 0, 0), vec3(0, 1, 0));
    const mat44 start = camera.getMatrix();
    // The true and 500 ask for a move back to the present placement, taking 500, once the path has
    // ended.
    camera.startPath(path.get(), nullptr, vec3(0, 0, 0), true, 500, false, 0);
    camera.updatePath(0, 50);
    // A second path keeps the first one's saved placement.
    camera.startPath(second.get(), nullptr, vec3(0, 0, 0), true, 500, false, 0);
    // The second path's last key is at 100, so the camera now stands at (8, 8, 8). It still counts
    // as following a path, because the move back runs next.
    camera.updatePath(0, 100);  // ends: restore move starts from here
    ASSERT_TRUE(camera.isFollowingPath());
    vec3 eye;
    camera.updatePath(0, 250);
    camera.getEyeCentreUp(&eye, nullptr, nullptr);
    expectNear(eye, vec3(5.5f, 6, 6.5f), 1e-3f);  // half way from (8, 8, 8) to (3, 4, 5)
    // The two steps of 250 use up the 500, so the camera is at the starting matrix again, rotation
    // included, and the following ends.
    camera.updatePath(0, 250);
    EXPECT_FALSE(camera.isFollowingPath());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.getMatrix()[i], start[i], 1e-4) << i;
    camera.updatePath(0, 100);  // nothing more happens
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.getMatrix()[i], start[i], 1e-4) << i;

    // Restore 0: back at the saved matrix at once.
    const mat44 before = camera.getMatrix();
    // A step of 1000 runs far past the last key at 100; with no restore duration the same update
    // already puts the matrix back.
    camera.startPath(path.get(), nullptr, vec3(0, 0, 0), true, 0, false, 0);
    camera.updatePath(0, 1000);
    EXPECT_FALSE(camera.isFollowingPath());
    EXPECT_TRUE(camera.getMatrix().equals44(before));
}

TEST_F(PathTest, FollowedTransformMovesThePathAndMayKeepItsRotationOut) {
    const char* text =
        "<path ignoreparentrotation='%d'><eye><key time='0' x='0' y='0' z='10'/></eye>"
        "<at><key time='0' x='0' y='0' z='0'/></at></path>";
    auto node = make<Ntransform>("Ntransform");
    mat44 m;
    // A quarter turn about Y together with an offset of 100 in x, so that leaving the rotation out
    // gives a clearly different eye position.
    m.MakeRotation(float(M_PI / 2), 0, 1, 0);
    m[12] = 100;
    node->setMatrix(m);
    for (int ignore = 0; ignore < 2; ++ignore) {
        char buffer[256];
        std::snprintf(buffer, sizeof(buffer), text, ignore);
        auto path = load(buffer);
        Camera camera;
        camera.startPath(path.get(), node.get(), vec3(0, 0, 0), false, 0, false, 0);
        // The update to 10 lies past the single key at 0; looping keeps the path followed there
        // instead of ending it.
        camera.setLoop(true);
        camera.updatePath(0, 10);
        vec3 eye;
        camera.getEyeCentreUp(&eye, nullptr, nullptr);
        if (ignore) {
            // Without the parent's rotation the offset alone applies: (0, 0, 10) + (100, 0, 0).
            // The other branch takes its expected value from the full matrix, so it does not
            // depend on which way the turn goes.
            expectNear(eye, vec3(100, 0, 10));
        } else {
            expectNear(eye, m.transformPoint44(vec3(0, 0, 10)));
        }
    }
}

TEST_F(PathTest, RelativeStartInsertsTheCurrentPlacementAndNeedsAllTracks) {
    auto node = make<Ntransform>("Ntransform");
    node->setMatrix(translation(10, 0, 0));
    auto full = load(
        "<path><eye><key time='0' x='0' y='0' z='5'/></eye><at><key time='0' x='0' y='0' z='0'/></at>"
        "<up><key time='0' x='0' y='1' z='0'/></up></path>");
    Camera camera;
    camera.lookAt(vec3(10, 0, 20), vec3(10, 0, 0), vec3(0, 1, 0));
    ASSERT_TRUE(camera.startPath(full.get(), node.get(), vec3(0, 0, 0), false, 0, true, 1000));
    // The current placement becomes the key at 0 and the track's own key moves from 0 to 0 + 1000.
    // These are the camera's tracks, a different set from those of the path passed in.
    Path* eye = camera.getPath()->eye.get();
    ASSERT_EQ(eye->keyCount(), 2);
    EXPECT_EQ(eye->keyTime(1), 1000);
    // The camera stood at (10, 0, 20) in the world and the node sits at x = 10, so relative to the
    // node the eye is at (0, 0, 20).
    expectNear(eye->evaluate(0), vec3(0, 0, 20));  // in the node's space
    expectNear(camera.getPath()->up->evaluate(0), vec3(0, 1, 0));
    // The given path is not changed.
    EXPECT_EQ(full->eye->keyCount(), 1);

    // With the at and up tracks absent the path still starts and startPath answers true, but a
    // line is logged and no key is inserted, leaving the single eye key.
    auto eyeOnly = load("<path><eye><key time='0' x='0' y='0' z='5'/></eye></path>");
    Camera other;
    ScopedLogCapture log;
    EXPECT_TRUE(other.startPath(eyeOnly.get(), nullptr, vec3(0, 0, 0), false, 0, true, 500));
    EXPECT_EQ(log.count("[Camera::startPath] a relative start needs"), 1);
    EXPECT_EQ(other.getPath()->eye->keyCount(), 1);
}

TEST_F(PathTest, MoveToWithoutEyeFailsAndANullPathStops) {
    Camera camera;
    ScopedLogCapture log;
    EXPECT_FALSE(camera.moveTo(100, nullptr, nullptr, nullptr));
    EXPECT_EQ(log.count("[Camera::moveTo]: Invalid params."), 1);
    auto path = load("<path><eye><key time='0' x='0' y='0' z='5'/></eye></path>");
    // A path is started first so that the null call has something to stop: it answers false and
    // also ends the following.
    camera.startPath(path.get(), nullptr, vec3(0, 0, 0), false, 0, false, 0);
    EXPECT_FALSE(camera.startPath(nullptr, nullptr, vec3(0, 0, 0), false, 0, false, 0));
    EXPECT_FALSE(camera.isFollowingPath());
}

}  // namespace
}  // namespace ferro::test
