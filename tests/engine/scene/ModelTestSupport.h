#pragma once
// Model-file fixtures: the scene-file fixture ("/game" over a temporary
// folder) with the material and drawable classes registered, and the Python
// generator (data/model_fixtures.py, struct only, independent of the C++
// code) run by the test itself to write the files a case names, or to parse
// a file the C++ writers made.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "SceneFileSupport.h"
#include "engine/scene/models/CoreDrawable.h"
#include "engine/scene/models/ModelFiles.h"
#include "engine/scene/skins/Skin.h"
#include "engine/scene/skins/Skin2.h"
#include "glrender/device/RenderGL.h"
#include "support/Peers.h"
#include "vfs/KernelFiles.h"

namespace ferro::test {

inline std::string modelFixtureScript() { return dataPath("engine/scene/data/model_fixtures.py").string(); }

// Writes the named fixtures into folder; fails the case when the script does.
inline void writeModelFixtures(const std::filesystem::path& folder, const std::vector<std::string>& names) {
    std::vector<std::string> argv = {findProgram("python3"), modelFixtureScript(), "write", folder.string()};
    argv.insert(argv.end(), names.begin(), names.end());
    std::string out;
    ASSERT_EQ(runProgram(argv, &out, std::chrono::seconds(120)), 0) << out;
}

class ModelFileTest : public SceneFileTest {
protected:
    void SetUp() override {
        SceneFileTest::SetUp();
        glrender::RegisterRenderClasses();
        registerMaterialClasses();
        registerDrawableClasses();
    }

    void fixtures(const std::vector<std::string>& names) { writeModelFixtures(dir.path(), names); }

    std::string bytesOf(const std::string& name) const {
        std::ifstream in(dir.path() / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void writeBytes(const std::string& name, const std::string& bytes) {
        std::ofstream(dir.path() / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }

    // The Python parser's summary of a file in the folder; its exit status
    // in *status (0 when it parsed and re-encoded to the same bytes).
    std::string parseWithPython(const char* kind, const std::string& name, int* status) {
        std::string out;
        *status = runProgram({findProgram("python3"), modelFixtureScript(), "parse", kind, (dir.path() / name).string()}, &out);
        return out;
    }

    // A file of the "/game" folder opened through the file tree (1 read,
    // 2 write); closed by the holder.
    struct OpenFile {
        kernel::l3File* file = nullptr;
        OpenFile(const std::string& path, int flags) : file(kernel::l3Kernel_OpenFile(path.c_str(), flags)) {}
        ~OpenFile() {
            if (file != nullptr) kernel::l3Kernel_CloseFile(file);
        }
    };

    // A drawable loaded at once from "/game/<name>" (the loader's synchronous
    // path: read, then finish, on this thread).
    utils::AutoRef<CoreDrawable> loadNow(const std::string& name, int32_t priority = 0) {
        utils::AutoRef<kernel::l3Resource> resource(
            kernel::l3Kernel_LoadResource("CoreDrawable", ("/game/" + name).c_str(), true, priority, true));
        return utils::AutoRef<CoreDrawable>(dynamic_cast<CoreDrawable*>(resource.get()));
    }
};

}  // namespace ferro::test
