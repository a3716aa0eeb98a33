/*
 * Builds skeletons, animations, meshes and materials from binary data. A path with one of the XML
 * extensions goes to skxml; other paths, streams and memory images are wrapped in an SkDataSource
 * and meet in the same load function, which checks the header and then reads the fields strictly
 * in file order. Counts are compared with the bytes left before memory is sized by them. A failure
 * records an error and returns null. The read flags are shared by the whole process and alter what
 * is loaded: root bones and their tracks can be turned and texture V flipped.
 */
#include "library/pyxcore/skel/SkFileReader.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <istream>
#include <sstream>

#include "library/pyxcore/skel/SkDataSource.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkHostStream.h"
#include "library/pyxcore/skel/SkXmlFiles.h"

namespace {

// Atomic because it may be set on one thread while another loads. Bones, tracks and mesh parts
// read it anew as they are loaded, so a change during a load can affect only the rest of that
// file.
std::atomic<int32_t> gReadFlags{0};

constexpr int32_t kMinVersion = 699;
constexpr int32_t kMaxVersion = 1100;

// Smallest encodings of the records, used to refuse counts that the rest of
// the input cannot hold before anything is sized by them.
constexpr int64_t kBoneBytes = 4 + 14 * 4 + 4 + 4;
// Bone id, keyframe count and one keyframe, because a track without keyframes is refused.
constexpr int64_t kTrackBytes = 4 + 4 + 32;
constexpr int64_t kKeyframeBytes = 32;
constexpr int64_t kSubmeshBytes = 6 * 4;
// Position and normal, the two collapse integers and the influence count. Texture coordinates and
// the physics weight depend on the part's header, so readPart adds them.
constexpr int64_t kVertexBytes = 6 * 4 + 4 + 4 + 4;
constexpr int64_t kInfluenceBytes = 8;
constexpr int64_t kSpringBytes = 16;
constexpr int64_t kFaceBytes = 12;
constexpr int64_t kChildBytes = 4;
// An empty file name still has its length field, so 4 bytes is the least a map can take.
constexpr int64_t kMapBytes = 4;
// A source that cannot tell its length is trusted with this much.
constexpr int64_t kUnknownSourceBytes = int64_t{64} << 20;

int64_t bytesLeft(const SkDataSource& source) {
    const int64_t left = source.remaining();
    return left < 0 ? kUnknownSourceBytes : left;
}

bool countFits(const SkDataSource& source, int64_t count, int64_t recordBytes) {
    if (count < 0) return false;
    // The division rounds down, so a partial record does not count: with 100 bytes left and
    // 32-byte keyframes, 3 fit and 4 are refused.
    return count <= bytesLeft(source) / recordBytes;
}

bool readHeader(SkDataSource& source, const char magic[4]) {
    char bytes[4];
    // The fourth byte of the magic is the zero that ends the literal, so "CSF" must be followed by
    // a zero byte in the file.
    if (!source.readBytes(bytes, 4) || std::memcmp(bytes, magic, 4) != 0) {
        SK_ERROR(SkLastError::ERR_BAD_FORMAT);
        return false;
    }
    int32_t version = 0;
    // Both ends of the range are accepted: 699 and 1100 load, 698 and 1101 do not.
    if (!source.readInteger(version) || version < kMinVersion || version > kMaxVersion) {
        SK_ERROR(SkLastError::ERR_VERSION);
        return false;
    }
    return true;
}

bool readVec(SkDataSource& source, SkVec3& v) {
    // The && chain fixes the order x, y, z and stops at the first failed read, in which case the
    // vector may be partly filled.
    return source.readFloat(v.x) && source.readFloat(v.y) && source.readFloat(v.z);
}

bool readQuat(SkDataSource& source, SkQuat& q) {
    return source.readFloat(q.x) && source.readFloat(q.y) && source.readFloat(q.z) && source.readFloat(q.w);
}

// A failed read inside a record means the file ended early or is damaged.
template <class T>
T fail(int32_t code = SkLastError::ERR_BAD_FORMAT) {
    // The macro expands here, so the recorded file and line are those of this helper for its
    // callers. T() is a null pointer or handle for the types used below.
    SK_ERROR(code);
    return T();
}

std::unique_ptr<SkCoreSkelBone> readBone(SkDataSource& source) {
    using Result = std::unique_ptr<SkCoreSkelBone>;
    if (!source.ok()) {
        source.setError();
        return nullptr;
    }
    std::string name;
    SkVec3 translation, localTranslation;
    SkQuat rotation, localRotation;
    int32_t parentId = -1;
    if (!source.readString(name) || !readVec(source, translation) || !readQuat(source, rotation) ||
        !readVec(source, localTranslation) || !readQuat(source, localRotation) || !source.readInteger(parentId))
        return fail<Result>();
    // Only a bone without a parent is turned, and only its translation and rotation; the
    // bone-space pair stays as read. Animations need the same flag when they are loaded, or their
    // root tracks will not match the skeleton.
    if ((SkFileReader::readFlags() & SkFileReader::READ_ROTATE) && parentId == -1)
        SkFileReader::rotateRoot(translation, rotation);

    auto bone = std::make_unique<SkCoreSkelBone>(name);
    bone->setParentId(parentId);
    bone->setTranslation(translation);
    bone->setRotation(rotation);
    bone->setBoneSpaceTranslation(localTranslation);
    bone->setBoneSpaceRotation(localRotation);

    int32_t childCount = 0;
    if (!source.readInteger(childCount) || !countFits(source, childCount, kChildBytes)) return fail<Result>();
    for (int32_t i = 0; i < childCount; ++i) {
        int32_t childId = 0;
        // Only the sign can be checked here, since later bones are not loaded yet. validHierarchy
        // checks the upper bound and the match with the child's parent once the skeleton is
        // complete.
        if (!source.readInteger(childId) || childId < 0) return fail<Result>();
        bone->addChild(childId);
    }
    return bone;
}

std::unique_ptr<SkCoreKeyframe> readKeyframe(SkDataSource& source) {
    if (!source.ok()) {
        source.setError();
        return nullptr;
    }
    float time = 0.0f;
    SkVec3 translation;
    SkQuat rotation;
    // One time, three translation and four rotation floats make the 32 bytes of kKeyframeBytes;
    // the constant must follow any change to this layout.
    if (!source.readFloat(time) || !readVec(source, translation) || !readQuat(source, rotation))
        return fail<std::unique_ptr<SkCoreKeyframe>>();
    return std::make_unique<SkCoreKeyframe>(time, translation, rotation);
}

// A track stores only a bone id, so the skeleton is needed to tell whether that bone is a root.
// Without a skeleton, or with an id it does not have, the track is kept as read.
bool rotatesTrack(const SkCoreSkeleton* skeleton, int32_t boneId) {
    if (!(SkFileReader::readFlags() & SkFileReader::READ_ROTATE) || !skeleton) return false;
    if (boneId < 0 || boneId >= skeleton->boneCount()) return false;
    return skeleton->coreBoneList()[boneId]->getParentId() == -1;
}

std::unique_ptr<SkCoreTrack> readTrack(SkDataSource& source, const SkCoreSkeleton* skeleton) {
    using Result = std::unique_ptr<SkCoreTrack>;
    if (!source.ok()) {
        source.setError();
        return nullptr;
    }
    int32_t boneId = 0;
    if (!source.readInteger(boneId) || boneId < 0) return fail<Result>();
    auto track = std::make_unique<SkCoreTrack>();
    track->setTrackBone(boneId);
    int32_t keyframeCount = 0;
    if (!source.readInteger(keyframeCount) || keyframeCount < 1 || !countFits(source, keyframeCount, kKeyframeBytes))
        return fail<Result>();
    // Decided once for the track, so its keyframes are either all turned or all left alone.
    const bool rotate = rotatesTrack(skeleton, boneId);
    for (int32_t i = 0; i < keyframeCount; ++i) {
        auto keyframe = readKeyframe(source);
        // readKeyframe has already recorded the error, so null is passed on without a second
        // report.
        if (!keyframe) return nullptr;
        if (rotate) {
            SkVec3 t = keyframe->getTranslation();
            SkQuat r = keyframe->getRotation();
            SkFileReader::rotateRoot(t, r);
            keyframe->setTranslation(t);
            keyframe->setRotation(r);
        }
        track->addKeyframe(std::move(keyframe));
    }
    return track;
}

std::unique_ptr<SkCoreMeshPart> readPart(SkDataSource& source) {
    using Result = std::unique_ptr<SkCoreMeshPart>;
    if (!source.ok()) {
        source.setError();
        return nullptr;
    }
    int32_t threadId = 0, vertexCount = 0, faceCount = 0, lodCount = 0, springCount = 0, setCount = 0;
    if (!source.readInteger(threadId) || !source.readInteger(vertexCount) || !source.readInteger(faceCount) ||
        !source.readInteger(lodCount) || !source.readInteger(springCount) || !source.readInteger(setCount))
        return fail<Result>();
    // Counts must be possible and the records they announce must fit in
    // what is left of the input.
    if (vertexCount < 0 || faceCount < 0 || springCount < 0 || setCount < 0 ||
        setCount > SkFileReader::kMaxTexCoordSets)
        return fail<Result>();
    // The least one vertex can take, in 64 bits because products of 32-bit counts can overflow 32
    // bits. With one texture set and springs it is 36 + 8 + 4 = 48 bytes, so 100 vertices, 10
    // springs and 50 faces need 4800 + 160 + 600 = 5560 bytes.
    const int64_t vertexBytes = kVertexBytes + 8 * int64_t{setCount} + (springCount > 0 ? 4 : 0);
    const int64_t needed =
        vertexBytes * vertexCount + kSpringBytes * int64_t{springCount} + kFaceBytes * int64_t{faceCount};
    // Influences are not part of this sum, because their number is only known vertex by vertex;
    // each vertex checks its own count below.
    if (needed > bytesLeft(source)) return fail<Result>();

    auto part = std::make_unique<SkCoreMeshPart>();
    part->setLodCount(lodCount);
    part->setCoreMaterialThreadId(threadId);
    // Must come before the setters below, which address vertices, texture coordinates, springs and
    // faces by index.
    part->reserve(vertexCount, setCount, faceCount, springCount);
    for (int32_t set = 0; set < setCount; ++set) part->setTangentsEnabled(set, false);

    // Read once, so the whole part is flipped or none of it is.
    const bool invertV = (SkFileReader::readFlags() & SkFileReader::READ_INVERT_V) != 0;
    for (int32_t id = 0; id < vertexCount; ++id) {
        SkCoreMeshPart::Vertex vertex;
        if (!readVec(source, vertex.position) || !readVec(source, vertex.normal) ||
            !source.readInteger(vertex.collapseId) || !source.readInteger(vertex.faceCollapseCount))
            return fail<Result>();
        for (int32_t set = 0; set < setCount; ++set) {
            SkCoreMeshPart::TexCoord uv;
            if (!source.readFloat(uv.u) || !source.readFloat(uv.v)) return fail<Result>();
            // Mirrors the coordinate between the top and bottom origin conventions: 0.25 becomes
            // 0.75.
            if (invertV) uv.v = 1.0f - uv.v;
            part->setTexCoord(id, set, uv);
        }
        int32_t influenceCount = 0;
        if (!source.readInteger(influenceCount) || influenceCount < 0) {
            source.setError();
            return nullptr;
        }
        if (!countFits(source, influenceCount, kInfluenceBytes)) return fail<Result>();
        // Runs only after the count was found to fit, so a damaged count cannot ask for more
        // influences than the input could hold.
        vertex.influences.resize(static_cast<size_t>(influenceCount));
        for (SkCoreMeshPart::Influence& influence : vertex.influences) {
            if (!source.readInteger(influence.boneId) || !source.readFloat(influence.weight)) return fail<Result>();
        }
        // Stored after the influences are filled in, since the vertex is handed over as a whole.
        part->setVertex(id, vertex);
        // The file holds a physics weight per vertex only when the part has springs. The size
        // estimate above uses the same condition, and the two must stay alike or the following
        // fields are read from the wrong place.
        if (springCount > 0) {
            SkCoreMeshPart::VertexPhysics physics;
            if (!source.readFloat(physics.weight)) return fail<Result>();
            part->setVertexPhysics(id, physics);
        }
    }

    for (int32_t id = 0; id < springCount; ++id) {
        SkCoreMeshPart::Spring spring;
        if (!source.readInteger(spring.vertexId[0]) || !source.readInteger(spring.vertexId[1]) ||
            !source.readFloat(spring.springCoefficient) || !source.readFloat(spring.idleLength))
            return fail<Result>();
        // The cloth indexes its vertices by these ids.
        for (int32_t v : spring.vertexId) {
            if (v < 0 || v >= vertexCount) return fail<Result>();
        }
        part->setSpring(id, spring);
    }

    // The file's winding is checked once, on the first face: when that face
    // faces the way its first vertex's normal points, every face of the
    // submesh is turned round.
    bool swap = false;
    // Faces follow the vertices in the file, so the positions and normals needed for the winding
    // test are complete by now.
    const auto& vertices = part->vertices();
    for (int32_t id = 0; id < faceCount; ++id) {
        int32_t ids[3];
        for (int32_t& v : ids) {
            if (!source.readInteger(v)) return fail<Result>();
            // Faces hold 16-bit ids, and every id must name a vertex.
            if (v < 0 || v > 65535 || v >= vertexCount) return fail<Result>();
        }
        if (id == 0) {
            const SkVec3& p0 = vertices[ids[0]].position;
            const SkVec3& p1 = vertices[ids[1]].position;
            const SkVec3& p2 = vertices[ids[2]].position;
            const SkVec3 a = p0 - p1, b = p2 - p1;
            // The cross product of the edges from p1 to p0 and from p1 to p2. For p0 (0,0,0), p1
            // (1,0,0), p2 (0,1,0) it is (0,0,-1): against a vertex normal of (0,0,1) the dot
            // product is -1 and the order stays, against (0,0,-1) it is 1 and the faces are
            // turned.
            SkVec3 n(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
            // The length is tested first so that the division never sees zero; a NaN length fails
            // the test as well and keeps the order.
            const float length = n.length();
            // A degenerate first face points nowhere and keeps the order.
            swap = length > 0.0f && (n / length).dot(vertices[ids[0]].normal) > 0.0f;
        }
        SkCoreMeshPart::Face face;
        face.vertexId[0] = static_cast<uint16_t>(ids[0]);
        // Exchanging the second and third ids reverses the winding and keeps the first vertex in
        // place. The casts lose nothing, because ids above 65535 were refused.
        face.vertexId[1] = static_cast<uint16_t>(swap ? ids[2] : ids[1]);
        face.vertexId[2] = static_cast<uint16_t>(swap ? ids[1] : ids[2]);
        part->setFace(id, face);
    }
    return part;
}

bool readColor(SkDataSource& source, SkCoreMaterial::Color& color) {
    uint8_t bytes[4];
    if (!source.readBytes(bytes, 4)) return false;
    color = {bytes[0], bytes[1], bytes[2], bytes[3]};
    return true;
}

// Wraps a caller's stream; one that cannot seek is copied first, so that
// its length is known before counts are trusted.
template <class Load>
auto loadStream(std::istream& input, Load load) {
    SkStreamSource direct(&input);
    // A stream with a known length is read in place from its current position. A failed stream
    // reports 0 and takes this path too, so the loader's first read fails and records the error.
    if (direct.remaining() >= 0 || !input) return load(direct);
    std::ostringstream copy;
    // Takes everything from the current position to the end, so the caller's stream is used up
    // even if the load fails early.
    copy << input.rdbuf();
    std::istringstream buffered(copy.str());
    SkStreamSource source(&buffered);
    return load(source);
}

// Binary animations, meshes and materials remember the path they came from.
template <class Resource, class Load>
RefHandle<Resource> loadHostFile(const std::string& path, Load load) {
    SkHostInputStream input(path);
    if (!input.isOpen()) {
        // Called directly and not through SK_ERROR, because the macro has no room for the path,
        // which lastErrorDetail then returns.
        SkLastError::recordError(SkLastError::ERR_NO_FILE, __FILE__, __LINE__, path);
        return nullptr;
    }
    // No copy is made here: if this stream cannot tell its length, counts are checked against
    // kUnknownSourceBytes.
    SkStreamSource source(&input);
    RefHandle<Resource> resource = load(source);
    // Tested at compile time, so a resource type without setFilename can use this template too.
    if constexpr (requires { resource->setFilename(path); }) {
        if (resource) resource->setFilename(path);
    }
    return resource;
}

}  // namespace

// Relaxed order is enough for a lone value, but it publishes nothing else the setting thread wrote
// before.
void SkFileReader::setReadFlags(int32_t flags) { gReadFlags.store(flags, std::memory_order_relaxed); }
int32_t SkFileReader::readFlags() { return gReadFlags.load(std::memory_order_relaxed); }

void SkFileReader::rotateRoot(SkVec3& translation, SkQuat& rotation) {
    // A quarter turn about the X axis: a quaternion holds the sine and cosine of half the angle,
    // and both are 0.7071 for 45 degrees. Rotation and translation get the same turn, so they stay
    // consistent.
    const SkQuat q(0.70710677f, 0.0f, 0.0f, 0.70710677f);
    rotation *= q;
    translation *= q;
}

// Compares the last three characters without regard to ASCII case, so "walk.xsf" and "walk.XSF"
// both match "XSF". The extension must be given in upper case and have at least three characters;
// the dot is not looked at.
bool SkFileReader::hasExtension(const std::string& path, const char* ext) {
    if (path.size() < 3) return false;
    for (size_t i = 0; i < 3; ++i) {
        char c = path[path.size() - 3 + i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != ext[i]) return false;
    }
    return true;
}

bool SkFileReader::validHierarchy(const SkCoreSkeleton& skeleton) {
    const auto& bones = skeleton.coreBoneList();
    const int32_t count = skeleton.boneCount();
    // Every child must name a bone whose parent is the listing bone, and be
    // listed once: then walking the children visits each bone at most once.
    std::vector<bool> listed(static_cast<size_t>(count), false);
    for (int32_t id = 0; id < count; ++id) {
        const int32_t parent = bones[id]->getParentId();
        // A parent of -1 marks a root. Refusing other values outside the bone list here lets the
        // depth pass below index by parent without checking again.
        if (parent < -1 || parent >= count || parent == id) return false;
        for (int32_t child : bones[id]->childIds()) {
            // The range tests must stay first, since the later ones index by child. Only listed
            // children are checked: a bone may name a parent that does not list it.
            if (child < 0 || child >= count || bones[child]->getParentId() != id || listed[child]) return false;
            listed[child] = true;
        }
    }
    // Parent chains must end at a root, and not too deep: the state
    // calculation recurses once per level.
    std::vector<int32_t> depth(static_cast<size_t>(count), -1);
    // Climbs from each bone to a root or to a bone whose depth is known, then fills in the depths
    // on that path. Known depths end later climbs early, so long chains are not walked again for
    // each bone.
    for (int32_t id = 0; id < count; ++id) {
        int32_t steps = 0;
        int32_t at = id;
        while (at >= 0 && depth[at] < 0) {
            at = bones[at]->getParentId();
            // A cycle reaches neither a root nor a known depth, so this limit is what ends the
            // loop. A bone at exactly kMaxBoneDepth takes kMaxBoneDepth + 1 steps to pass its root
            // and is still accepted.
            if (++steps > kMaxBoneDepth + 1) return false;  // a cycle, or too deep
        }
        // For a new chain 0, 1, 2 entered at bone 2, three steps lead past the root and d = 0 + 3
        // - 1 = 2. A child of bone 2 then takes one step and gets 3 + 1 - 1 = 3. A bone already
        // measured takes no step and gets its own depth back.
        int32_t d = (at < 0 ? 0 : depth[at] + 1) + steps - 1;
        if (d > kMaxBoneDepth) return false;
        // Walks the same path again and counts down, so in that chain bones 2, 1 and 0 receive 2,
        // 1 and 0.
        for (int32_t walk = id; walk >= 0 && depth[walk] < 0; walk = bones[walk]->getParentId()) depth[walk] = d--;
    }
    return true;
}

RefHandle<SkCoreSkeleton> SkFileReader::loadSkeleton(SkDataSource& source) {
    if (!readHeader(source, "CSF")) return nullptr;
    int32_t boneCount = 0;
    // A bone takes at least 68 bytes, so with 1000 bytes left 14 bones are possible and 15 are
    // refused.
    if (!source.readInteger(boneCount) || boneCount < 1 || !countFits(source, boneCount, kBoneBytes))
        return fail<RefHandle<SkCoreSkeleton>>();
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (int32_t id = 0; id < boneCount; ++id) {
        auto bone = readBone(source);
        if (!bone) return nullptr;
        bone->setCoreSkeleton(skeleton.get());
        // Copied before the bone is moved away, because the name is still needed for the binding.
        // The bone's id is its place in the file, which parent and child ids refer to.
        const std::string name = bone->getName();
        skeleton->addBone(std::move(bone));
        skeleton->bindBoneName(id, name);
    }
    // Must come before computeState, whose recursion relies on a hierarchy without cycles and of
    // limited depth.
    if (!validHierarchy(*skeleton)) return fail<RefHandle<SkCoreSkeleton>>();
    skeleton->computeState();
    return skeleton;
}

RefHandle<SkCoreAnimation> SkFileReader::loadAnimation(SkDataSource& source, SkCoreSkeleton* skeleton) {
    using Result = RefHandle<SkCoreAnimation>;
    if (!readHeader(source, "CAF")) return nullptr;
    Result animation(new SkCoreAnimation());
    float duration = 0.0f;
    if (!source.readFloat(duration)) return fail<Result>();
    // Written as a negated comparison so that NaN is refused along with zero and negative
    // durations.
    if (!(duration > 0.0f)) return fail<Result>(SkLastError::ERR_BAD_DURATION);
    animation->setDuration(duration);
    int32_t trackCount = 0;
    if (!source.readInteger(trackCount) || trackCount < 1 || !countFits(source, trackCount, kTrackBytes))
        return fail<Result>();
    for (int32_t i = 0; i < trackCount; ++i) {
        // The skeleton may be null; it serves only to find the root tracks when READ_ROTATE is
        // set.
        auto track = readTrack(source, skeleton);
        if (!track) return nullptr;
        animation->addTrack(std::move(track));
    }
    return animation;
}

RefHandle<SkCoreMesh> SkFileReader::loadMesh(SkDataSource& source) {
    using Result = RefHandle<SkCoreMesh>;
    if (!readHeader(source, "CMF")) return nullptr;
    int32_t partCount = 0;
    if (!source.readInteger(partCount)) return fail<Result>();
    // A count of zero or less skips the check and the loop, and the result is a mesh without
    // parts.
    if (partCount > 0 && !countFits(source, partCount, kSubmeshBytes)) return fail<Result>();
    Result mesh(new SkCoreMesh());
    for (int32_t i = 0; i < partCount; ++i) {
        auto part = readPart(source);
        if (!part) return nullptr;
        mesh->addPart(std::move(part));
    }
    return mesh;
}

RefHandle<SkCoreMaterial> SkFileReader::loadMaterial(SkDataSource& source) {
    using Result = RefHandle<SkCoreMaterial>;
    if (!readHeader(source, "CRF")) return nullptr;
    Result material(new SkCoreMaterial());
    SkCoreMaterial::Color ambient, diffuse, specular;
    float shininess = 0.0f;
    if (!source.ok()) {
        source.setError();
        return nullptr;
    }
    // Three colours of four bytes each and one float, 16 bytes in all, in this fixed order.
    if (!readColor(source, ambient) || !readColor(source, diffuse) || !readColor(source, specular) ||
        !source.readFloat(shininess))
        return fail<Result>();
    material->setAmbientColor(ambient);
    material->setDiffuseColor(diffuse);
    material->setSpecularColor(specular);
    material->setShininess(shininess);
    int32_t mapCount = 0;
    if (!source.readInteger(mapCount) || mapCount < 0 || !countFits(source, mapCount, kMapBytes))
        return fail<Result>();
    // Makes room before setMap stores the maps by index.
    material->reserve(mapCount);
    for (int32_t id = 0; id < mapCount; ++id) {
        SkCoreMaterial::Map map;
        if (!source.readString(map.filename)) return fail<Result>();
        material->setMap(id, map);
    }
    return material;
}

RefHandle<SkCoreSkeleton> SkFileReader::loadSkeleton(const std::string& path) {
    // The choice rests on the path's ending alone; the content is not examined. The XML loader
    // then does its own opening and error reporting.
    if (hasExtension(path, "XSF")) return skxml::loadSkeleton(path);
    return loadHostFile<SkCoreSkeleton>(path, [](SkDataSource& s) { return loadSkeleton(s); });
}
RefHandle<SkCoreSkeleton> SkFileReader::loadSkeleton(std::istream& input) {
    return loadStream(input, [](SkDataSource& s) { return loadSkeleton(s); });
}
RefHandle<SkCoreSkeleton> SkFileReader::loadSkeleton(const void* buffer, size_t size) {
    // The source neither owns nor copies the bytes, so the buffer must stay valid until the call
    // returns.
    SkBufferSource source(buffer, size);
    return loadSkeleton(source);
}

RefHandle<SkCoreAnimation> SkFileReader::loadAnimation(const std::string& path, SkCoreSkeleton* skeleton) {
    if (hasExtension(path, "XAF")) return skxml::loadAnimation(path, skeleton);
    // The lambda carries the skeleton along, because loadHostFile passes on only the source.
    // Inside it the argument type selects the SkDataSource overload.
    return loadHostFile<SkCoreAnimation>(path, [skeleton](SkDataSource& s) { return loadAnimation(s, skeleton); });
}
RefHandle<SkCoreAnimation> SkFileReader::loadAnimation(std::istream& input, SkCoreSkeleton* skeleton) {
    return loadStream(input, [skeleton](SkDataSource& s) { return loadAnimation(s, skeleton); });
}
RefHandle<SkCoreAnimation> SkFileReader::loadAnimation(const void* buffer, size_t size, SkCoreSkeleton* skeleton) {
    SkBufferSource source(buffer, size);
    return loadAnimation(source, skeleton);
}

RefHandle<SkCoreMesh> SkFileReader::loadMesh(const std::string& path) {
    if (hasExtension(path, "XMF")) return skxml::loadMesh(path);
    return loadHostFile<SkCoreMesh>(path, [](SkDataSource& s) { return loadMesh(s); });
}
RefHandle<SkCoreMesh> SkFileReader::loadMesh(std::istream& input) {
    // The mesh gets no file name this way; only loadHostFile sets one.
    return loadStream(input, [](SkDataSource& s) { return loadMesh(s); });
}
RefHandle<SkCoreMesh> SkFileReader::loadMesh(const void* buffer, size_t size) {
    SkBufferSource source(buffer, size);
    return loadMesh(source);
}

RefHandle<SkCoreMaterial> SkFileReader::loadMaterial(const std::string& path) {
    if (hasExtension(path, "XRF")) return skxml::loadMaterial(path);
    return loadHostFile<SkCoreMaterial>(path, [](SkDataSource& s) { return loadMaterial(s); });
}
RefHandle<SkCoreMaterial> SkFileReader::loadMaterial(std::istream& input) {
    return loadStream(input, [](SkDataSource& s) { return loadMaterial(s); });
}
RefHandle<SkCoreMaterial> SkFileReader::loadMaterial(const void* buffer, size_t size) {
    // The size bounds every read and also the map count check, so it must be the true length of
    // the image.
    SkBufferSource source(buffer, size);
    return loadMaterial(source);
}
