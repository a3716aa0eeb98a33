#pragma once
// Writes skeletons, animations, meshes and materials as model files: the XML
// form when the path ends in "XSF", "XAF", "XMF" or "XRF" (any case), the
// binary form ("CSF", "CAF", "CMF", "CRF", version 1100) otherwise. False
// with the last error set on failure; a failed binary write may leave a
// partial file. A successful binary write of an animation, mesh or material
// sets its file name to the path.
#include <string>

class SkCoreAnimation;
class SkCoreMaterial;
class SkCoreMesh;
class SkCoreSkeleton;

class SkFileWriter {
public:
    SkFileWriter() = delete;

    static bool saveSkeleton(const std::string& path, const SkCoreSkeleton* skeleton);
    static bool saveAnimation(const std::string& path, SkCoreAnimation* animation);
    static bool saveMesh(const std::string& path, SkCoreMesh* mesh);
    static bool saveMaterial(const std::string& path, SkCoreMaterial* material);

    static constexpr int32_t kVersion = 1100;
};
