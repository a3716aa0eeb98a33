#pragma once
// The XML forms of the model files, parsed from a document text. Internal to
// the library: callers go through SkFileReader's path entries; the fuzz
// targets feed texts directly.
#include <string>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkRefCounted.h"

namespace skxml {

// A text that is no well-formed document fails with error 4 and the name as
// the error's text, except for skeletons, which are judged by their elements
// alone.
RefHandle<SkCoreSkeleton> parseSkeleton(const std::string& text, const std::string& name);
RefHandle<SkCoreAnimation> parseAnimation(const std::string& text, const std::string& name, SkCoreSkeleton* skeleton);
RefHandle<SkCoreMesh> parseMesh(const std::string& text, const std::string& name);
RefHandle<SkCoreMaterial> parseMaterial(const std::string& text, const std::string& name);

// Loads the file and parses it (error 4 when it cannot be read): skeletons
// through the engine's file tree (a path the tree does not hold from the
// host disk), the other kinds through the host files.
RefHandle<SkCoreSkeleton> loadSkeleton(const std::string& path);
RefHandle<SkCoreAnimation> loadAnimation(const std::string& path, SkCoreSkeleton* skeleton);
RefHandle<SkCoreMesh> loadMesh(const std::string& path);
RefHandle<SkCoreMaterial> loadMaterial(const std::string& path);

}  // namespace skxml
