#pragma once
// Loads skeletons, animations, meshes and materials from the model files:
// the binary kinds "CSF", "CAF", "CMF", "CRF" (versions 699 to 1100) and, by
// path, their XML forms ("XSF", "XAF", "XMF", "XRF"). Every loader returns
// the new resource, or null with the last error set; nothing partial is ever
// returned. Counts and ids read from a file are checked before anything is
// sized by them, and bone hierarchies must form a tree.
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkRefCounted.h"

class SkDataSource;

class SkFileReader {
public:
    SkFileReader() = delete;

    // Loading mode shared by every loader of the process.
    enum ReadFlags : int32_t {
        // Root bones and the keyframes of their tracks turn a quarter turn
        // about x (+z becomes +y) while loading.
        READ_ROTATE = 1,
        // Every texture coordinate v becomes 1 - v.
        READ_INVERT_V = 2,
    };
    static void setReadFlags(int32_t flags);
    static int32_t readFlags();

    // Path: the XML reader when the last three letters are the kind's XML
    // extension in any case, the binary reader otherwise (error 4 with the
    // path as text when the file does not open). Binary animations, meshes
    // and materials take the path as their file name.
    static RefHandle<SkCoreSkeleton> loadSkeleton(const std::string& path);
    static RefHandle<SkCoreSkeleton> loadSkeleton(std::istream& input);
    static RefHandle<SkCoreSkeleton> loadSkeleton(const void* buffer, size_t size);
    static RefHandle<SkCoreSkeleton> loadSkeleton(SkDataSource& source);

    // The skeleton, when given, is only used by the rotate flag.
    static RefHandle<SkCoreAnimation> loadAnimation(const std::string& path, SkCoreSkeleton* skeleton = nullptr);
    static RefHandle<SkCoreAnimation> loadAnimation(std::istream& input, SkCoreSkeleton* skeleton = nullptr);
    static RefHandle<SkCoreAnimation> loadAnimation(const void* buffer, size_t size,
                                                    SkCoreSkeleton* skeleton = nullptr);
    static RefHandle<SkCoreAnimation> loadAnimation(SkDataSource& source, SkCoreSkeleton* skeleton = nullptr);

    static RefHandle<SkCoreMesh> loadMesh(const std::string& path);
    static RefHandle<SkCoreMesh> loadMesh(std::istream& input);
    static RefHandle<SkCoreMesh> loadMesh(const void* buffer, size_t size);
    static RefHandle<SkCoreMesh> loadMesh(SkDataSource& source);

    static RefHandle<SkCoreMaterial> loadMaterial(const std::string& path);
    static RefHandle<SkCoreMaterial> loadMaterial(std::istream& input);
    static RefHandle<SkCoreMaterial> loadMaterial(const void* buffer, size_t size);
    static RefHandle<SkCoreMaterial> loadMaterial(SkDataSource& source);

    // Largest number of texture-coordinate sets a submesh may declare.
    static constexpr int32_t kMaxTexCoordSets = 16;
    // Deepest bone hierarchy accepted (the state calculation recurses).
    static constexpr int32_t kMaxBoneDepth = 1024;

    // Shared with the XML reader: the quarter turn of the rotate flag, and
    // the check that parent and child ids form a tree (error 5 otherwise).
    static void rotateRoot(SkVec3& translation, SkQuat& rotation);
    static bool validHierarchy(const SkCoreSkeleton& skeleton);
    // Whether the last three letters of path equal ext, ignoring case.
    static bool hasExtension(const std::string& path, const char* ext);
};
