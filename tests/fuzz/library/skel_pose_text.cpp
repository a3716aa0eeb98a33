// Character pose text comes from saved character data: loading any bytes must
// neither crash nor corrupt memory, and text saved from a loaded table must
// load back to the same text.
#include "tests/fuzz/FuzzQuiet.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "library/pyxcore/skel/SkAnimationPose.h"
#include "library/pyxcore/skel/SkCoreLibrary.h"
#include "library/pyxcore/skel/SkModel.h"

namespace {

struct Fixture {
    SkCoreLibrary core{"fuzz"};
    std::unique_ptr<SkModel> model;

    Fixture() {
        auto* skeleton = new SkCoreSkeleton();
        const char* const names[] = {"Bip01", "Bip01 Spine", "Bip01 Head", "a", "t"};
        for (int i = 0; i < 5; ++i) {
            auto bone = std::make_unique<SkCoreSkelBone>(names[i]);
            bone->setParentId(i == 0 ? -1 : 0);
            bone->setCoreSkeleton(skeleton);
            skeleton->addBone(std::move(bone));
            if (i > 0) skeleton->coreBone(0)->addChild(i);
        }
        core.setSkeletonCore(skeleton);
        model = std::make_unique<SkModel>(&core);
        model->setMixerObject(std::make_unique<SkMixerPose>(model.get()));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::quietLogs();
    static Fixture fixture;
    SkAnimationPose& pose = static_cast<SkMixerPose*>(fixture.model->mixer())->pose();

    pose.load(std::string(reinterpret_cast<const char*>(data), size));
    fixture.model->update(0.016f);  // the table is applied to the skeleton
    std::string first;
    pose.save(first);

    pose.load(first);
    std::string second;
    pose.save(second);
    if (first != second) __builtin_trap();
    return 0;
}
