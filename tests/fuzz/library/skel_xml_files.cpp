// XML model files: any text must load or fail cleanly. The first byte picks
// the kind (skeleton, animation, mesh, material) and the loading mode; the
// rest is the document.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkModel.h"
#include "library/pyxcore/skel/SkXmlFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    if (size < 1) return 0;
    const uint8_t selector = data[0];
    SkFileReader::setReadFlags((selector >> 2) & 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    switch (selector & 3) {
        case 0: {
            auto skeleton = skxml::parseSkeleton(text, "fuzz");
            if (skeleton) {
                SkCoreLibrary core("fuzz");
                core.setSkeletonCore(skeleton.get());
                SkModel model(&core);
                model.update(0.02f);
            }
            break;
        }
        case 1: skxml::parseAnimation(text, "fuzz", nullptr); break;
        case 2: {
            auto mesh = skxml::parseMesh(text, "fuzz");
            if (mesh) {
                for (const auto& part : mesh->partList()) part->setTangentsEnabled(0, true);
            }
            break;
        }
        default: skxml::parseMaterial(text, "fuzz"); break;
    }
    SkFileReader::setReadFlags(0);
    return 0;
}
