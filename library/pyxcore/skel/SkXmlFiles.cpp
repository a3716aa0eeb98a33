/*
 * Builds skeletons, animations, meshes and materials from XML text. A load function reads the
 * file, parseDocument checks and parses the text, and a build function walks the elements in a
 * fixed order. The build functions share a Reader that keeps the first failure; the helpers accept
 * null elements and then give null or zero, so a run of reads can be followed by a single check of
 * failed(). That check must come before any of the values is relied on. A failure gives a null
 * handle and is recorded in SkLastError.
 */
#include "library/pyxcore/skel/SkXmlFiles.h"

#include <tinyxml.h>

#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale>
#include <sstream>

#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "platform/HostFiles.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace {

// The limit itself is accepted: 699 loads and 698 is refused, in the header as well as on the root
// element.
constexpr int32_t kMinXmlVersion = 699;
// The XML parser recurses once per nesting level; deeper documents are
// refused before parsing. Model documents nest four levels.
constexpr int32_t kMaxNesting = 256;

// The first failure of the element checks; every check after it fails too,
// so a build stops at the first one and reports it.
struct Reader {
    // Zero means that nothing has failed; parseDocument passes a different value on as the error.
    int32_t code = 0;
    int line = 0;

    // Returns false so that it can end a boolean check; a later failure, often just a result of
    // the first, does not replace it.
    bool fail(int32_t errorCode, int where) {
        if (code == 0) {
            code = errorCode;
            line = where;
        }
        return false;
    }
    bool failed() const { return code != 0; }
};
// A macro, because __LINE__ has to be taken where the check stands. The recorded line is one of
// this source file, not of the document, and for a shared helper it is the helper's line.
#define SK_XML_FAIL(reader, code) (reader).fail((code), __LINE__)

// Compares without regard to ASCII case and independently of the locale. Null matches nothing, not
// even null.
bool sameName(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    // The loop stops at the end of the shorter name, so "MAP" and "MAPS" compare the terminator
    // with 'S' here and differ.
    return *a == *b;
}

// An upper bound of the element nesting: opening tags count up, closing and
// empty tags down; declarations, comments and processing instructions do not
// count.
bool nestingWithin(const std::string& text, int32_t limit) {
    // For <a><b/></a> the depth runs 1, 2, 1, 0. The slash of a closing tag is not followed by
    // '>', so it is not counted a second time.
    int32_t depth = 0;
    // Adding to i instead of subtracting from size() keeps an empty text from wrapping around to a
    // huge bound.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '<') {
            const char next = text[i + 1];
            if (next == '/') {
                --depth;
            } else if (next != '!' && next != '?') {
                if (++depth > limit) return false;
            }
        } else if (text[i] == '/' && text[i + 1] == '>') {
            --depth;
        }
    }
    return true;
}

// C-style number prefixes, independent of the process locale; no number
// gives 0.
int32_t toInt(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    // strtoll stops at the first character that does not belong to the number and saturates at its
    // own limits, so the clamps below hold for any length: "12px" gives 12 and "99999999999" gives
    // INT32_MAX.
    const long long v = std::strtoll(text, &end, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// from_chars accepts neither leading white space nor a plus sign, so both are skipped by hand.
// Trailing text is ignored, "1.5abc" giving 1.5, and a value out of float range gives 0 like a
// missing number.
float toFloat(const char* text) {
    if (!text) return 0.0f;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
    if (*text == '+') ++text;
    float value = 0.0f;
    const char* end = text + std::strlen(text);
    auto result = std::from_chars(text, end, value);
    if (result.ec != std::errc()) return 0.0f;
    return value;
}

// Reads white-space separated numbers by stream extraction; missing ones
// are 0.
template <class T, size_t N>
void toList(const char* text, T (&values)[N]) {
    std::istringstream in(text ? text : "");
    // A stream starts with the global locale, which could expect a comma as the decimal separator.
    in.imbue(std::locale::classic());
    for (T& v : values) {
        v = T();
        // A failed extraction can leave a limit value behind, so the entry is zeroed again. The
        // stream stays failed, which zeroes the rest too: "1 2" read into three values gives 1, 2,
        // 0.
        if (!(in >> v)) v = T();
    }
}

// A missing attribute fails the load (null); so does a missing element.
const char* requiredAttribute(Reader& r, const TiXmlElement* element, const char* name) {
    // A null element counts as a missing attribute, so callers can pass on the result of a failed
    // expect unchecked.
    const char* value = element ? element->Attribute(name) : nullptr;
    if (!value) SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT);
    return value;
}

int32_t intAttribute(Reader& r, const TiXmlElement* element, const char* name) {
    return toInt(requiredAttribute(r, element, name));
}
float floatAttribute(Reader& r, const TiXmlElement* element, const char* name) {
    return toFloat(requiredAttribute(r, element, name));
}

// The element's text: its first child node, which must be a text node.
const char* elementText(Reader& r, const TiXmlElement* element) {
    // An element without content has no child node and fails here, as does one whose first child
    // is another element or a comment.
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = child ? child->ToText() : nullptr;
    if (!text) {
        SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT);
        return nullptr;
    }
    // The pointer belongs to the document and is valid only as long as it; the builders copy or
    // convert the text.
    return text->Value();
}

// The element must be there and have the name; null otherwise.
const TiXmlElement* expect(Reader& r, const TiXmlElement* element, const char* name) {
    // After a failure this gives null whatever the element, so the rest of a chain of expect and
    // next calls collapses without touching the document.
    if (r.failed()) return nullptr;
    if (!element || !sameName(element->Value(), name)) {
        SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT);
        return nullptr;
    }
    return element;
}

// Passes null through, which lets the build functions step on from an element that was not found.
const TiXmlElement* next(const TiXmlElement* element) { return element ? element->NextSiblingElement() : nullptr; }
const TiXmlElement* firstChild(const TiXmlElement* element) {
    return element ? element->FirstChildElement() : nullptr;
}

// After a failure the text is null and the vector comes out as zeros; it must not be used until
// failed() has been checked.
SkVec3 vecText(Reader& r, const TiXmlElement* element) {
    float v[3];
    toList(elementText(r, element), v);
    return SkVec3(v[0], v[1], v[2]);
}

SkQuat quatText(Reader& r, const TiXmlElement* element) {
    float v[4];
    toList(elementText(r, element), v);
    return SkQuat(v[0], v[1], v[2], v[3]);
}

SkCoreMaterial::Color colorText(Reader& r, const TiXmlElement* element) {
    // Read as int because extracting into uint8_t would take a single character instead of a
    // number. The casts keep the low eight bits, so 256 becomes 0.
    int v[4];
    toList(elementText(r, element), v);
    return {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
            static_cast<uint8_t>(v[3])};
}

// Checks the optional header and the root; returns the root, or null.
const TiXmlElement* openRoot(Reader& r, const TiXmlDocument& doc, const char* magic, const char* rootName) {
    // The header is optional, but once there it needs both MAGIC and VERSION. The same attributes
    // on the root are optional one by one and checked when present.
    const TiXmlElement* root = doc.FirstChildElement();
    if (root && sameName(root->Value(), "HEADER")) {
        const char* headerMagic = requiredAttribute(r, root, "MAGIC");
        if (r.failed()) return nullptr;
        // The comma expression records the failure and then returns null, a form used throughout
        // the build functions.
        if (!sameName(headerMagic, magic)) return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
        const int32_t version = intAttribute(r, root, "VERSION");
        if (r.failed()) return nullptr;
        if (version < kMinXmlVersion) return SK_XML_FAIL(r, SkLastError::ERR_VERSION), nullptr;
        root = root->NextSiblingElement();
    }
    // Without a header, root is still the first element; with one, it is the header's next
    // sibling, which may be missing.
    if (!expect(r, root, rootName)) return nullptr;
    if (const char* m = root->Attribute("MAGIC"); m && !sameName(m, magic))
        return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
    if (const char* v = root->Attribute("VERSION"); v && toInt(v) < kMinXmlVersion)
        return SK_XML_FAIL(r, SkLastError::ERR_VERSION), nullptr;
    return root;
}

// Parses the text; false (no error recorded) when it is no document.
bool parse(TiXmlDocument& doc, const std::string& text) {
    // Must come before Parse, since the check is there to bound the parser's recursion.
    if (!nestingWithin(text, kMaxNesting)) return false;
    // Naming the encoding keeps the parser from choosing one from the document's byte order mark
    // or declaration.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return !doc.Error();
}

// Acts only on bones with parent -1 and only while the READ_ROTATE flag is set. Children are
// stored relative to their parent and follow the root's rotation.
void rotateIfRoot(int32_t parentId, SkVec3& translation, SkQuat& rotation) {
    if ((SkFileReader::readFlags() & SkFileReader::READ_ROTATE) && parentId == -1)
        SkFileReader::rotateRoot(translation, rotation);
}

RefHandle<SkCoreSkeleton> buildSkeleton(Reader& r, const TiXmlDocument& doc) {
    const TiXmlElement* root = openRoot(r, doc, "XSF", "SKELETON");
    if (!root) return nullptr;
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (const TiXmlElement* b = root->FirstChildElement(); b; b = b->NextSiblingElement()) {
        if (!expect(r, b, "BONE")) return nullptr;
        // The children of a bone are read in a fixed order: each expect steps on from the one
        // before, so a missing or misplaced element fails the skeleton.
        const char* name = requiredAttribute(r, b, "NAME");
        const TiXmlElement* e = expect(r, firstChild(b), "TRANSLATION");
        SkVec3 translation = vecText(r, e);
        e = expect(r, next(e), "ROTATION");
        SkQuat rotation = quatText(r, e);
        e = expect(r, next(e), "LOCALTRANSLATION");
        const SkVec3 localTranslation = vecText(r, e);
        e = expect(r, next(e), "LOCALROTATION");
        const SkQuat localRotation = quatText(r, e);
        e = expect(r, next(e), "PARENTID");
        const int32_t parentId = toInt(elementText(r, e));
        // One check covers the whole chain above. It has to stand before name is turned into a
        // string and e is dereferenced, as both may be null after a failure.
        if (r.failed()) return nullptr;

        auto bone = std::make_unique<SkCoreSkelBone>(name);
        bone->setParentId(parentId);
        // Only the values relative to the parent are rotated; the bone-space translation and
        // rotation are stored as read.
        rotateIfRoot(parentId, translation, rotation);
        bone->setTranslation(translation);
        bone->setRotation(rotation);
        bone->setBoneSpaceTranslation(localTranslation);
        bone->setBoneSpaceRotation(localRotation);
        // What follows PARENTID must be CHILDID elements up to the end of the bone; having none is
        // fine.
        for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
            if (!expect(r, e, "CHILDID")) return nullptr;
            const char* child = elementText(r, e);
            if (!child) return nullptr;
            bone->addChild(toInt(child));
        }
        bone->setCoreSkeleton(skeleton.get());
        skeleton->addBone(std::move(bone));
    }
    // The hierarchy is checked once all bones are in, since a bone can name a parent or child that
    // comes later, and before computeState works on it.
    if (!SkFileReader::validHierarchy(*skeleton)) return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
    skeleton->computeState();
    return skeleton;
}

RefHandle<SkCoreAnimation> buildAnimation(Reader& r, const TiXmlDocument& doc, const SkCoreSkeleton* skeleton) {
    const TiXmlElement* root = openRoot(r, doc, "XAF", "ANIMATION");
    if (!root) return nullptr;
    const int32_t trackCount = intAttribute(r, root, "NUMTRACKS");
    const float duration = floatAttribute(r, root, "DURATION");
    if (r.failed()) return nullptr;
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    // Written as a negation so that a NaN duration is refused together with zero and negative
    // ones.
    if (!(duration > 0.0f)) return SK_XML_FAIL(r, SkLastError::ERR_BAD_DURATION), nullptr;
    animation->setDuration(duration);

    // Counts are trusted only as far as the elements are there.
    const TiXmlElement* t = root->FirstChildElement();
    // A count above the number of elements fails in expect, because next gives null at the end;
    // elements beyond the count are ignored. A count of 0 or less gives an animation without
    // tracks.
    for (int32_t i = 0; i < trackCount; ++i, t = next(t)) {
        if (!expect(r, t, "TRACK")) return nullptr;
        auto track = std::make_unique<SkCoreTrack>();
        const int32_t boneId = intAttribute(r, t, "BONEID");
        const int32_t keyframeCount = intAttribute(r, t, "NUMKEYFRAMES");
        if (r.failed()) return nullptr;
        track->setTrackBone(boneId);  // a negative id is refused and the load goes on
        // A track needs at least one keyframe; unlike an empty track list, this fails the load.
        if (keyframeCount < 1) return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
        // Decided once per track. Without a skeleton, or for a bone id outside it, there is no
        // telling whether the bone is a root, so the keys stay as read.
        const bool rotate = (SkFileReader::readFlags() & SkFileReader::READ_ROTATE) && skeleton && boneId >= 0 &&
                            boneId < skeleton->boneCount() &&
                            skeleton->coreBoneList()[boneId]->getParentId() == -1;
        const TiXmlElement* k = t->FirstChildElement();
        for (int32_t j = 0; j < keyframeCount; ++j, k = next(k)) {
            if (!expect(r, k, "KEYFRAME")) return nullptr;
            const float time = floatAttribute(r, k, "TIME");
            const TiXmlElement* e = expect(r, firstChild(k), "TRANSLATION");
            SkVec3 translation = vecText(r, e);
            e = expect(r, next(e), "ROTATION");
            SkQuat rotation = quatText(r, e);
            if (r.failed()) return nullptr;
            // Gives the keys the same rotation that buildSkeleton gives root bones, so the
            // animation matches a skeleton loaded with the same flag.
            if (rotate) SkFileReader::rotateRoot(translation, rotation);
            track->addKeyframe(std::make_unique<SkCoreKeyframe>(time, translation, rotation));
        }
        animation->addTrack(std::move(track));
    }
    return animation;
}

// Counts direct children only; for a submesh these are its vertices, springs and faces.
int32_t childElementCount(const TiXmlElement* element) {
    int32_t count = 0;
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
    return count;
}

// The children come as vertices, then springs, then faces. The single cursor v runs through all
// three loops, so their order is part of the format.
std::unique_ptr<SkCoreMeshPart> buildPart(Reader& r, const TiXmlElement* s) {
    const int32_t threadId = intAttribute(r, s, "MATERIAL");
    const int32_t vertexCount = intAttribute(r, s, "NUMVERTICES");
    const int32_t faceCount = intAttribute(r, s, "NUMFACES");
    const int32_t lodCount = intAttribute(r, s, "NUMLODSTEPS");
    const int32_t springCount = intAttribute(r, s, "NUMSPRINGS");
    const int32_t setCount = intAttribute(r, s, "NUMTEXCOORDS");
    if (r.failed()) return nullptr;
    // Nothing is sized beyond what the document holds.
    if (vertexCount < 0 || faceCount < 0 || springCount < 0 || setCount < 0 ||
        setCount > SkFileReader::kMaxTexCoordSets ||
        int64_t{vertexCount} + springCount + faceCount > childElementCount(s))
        return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;

    auto part = std::make_unique<SkCoreMeshPart>();
    part->setLodCount(lodCount);
    part->setCoreMaterialThreadId(threadId);
    // The counts have been checked by now: 3 vertices, 1 spring and 2 faces need at least 6 child
    // elements. That sum is formed in 64 bits so that three large counts cannot overflow, and the
    // set count has a fixed limit of its own.
    part->reserve(vertexCount, setCount, faceCount, springCount);
    const bool invertV = (SkFileReader::readFlags() & SkFileReader::READ_INVERT_V) != 0;

    const TiXmlElement* v = s->FirstChildElement();
    for (int32_t id = 0; id < vertexCount; ++id, v = next(v)) {
        if (!expect(r, v, "VERTEX")) return nullptr;
        const int32_t influenceCount = intAttribute(r, v, "NUMINFLUENCES");
        if (r.failed()) return nullptr;
        if (influenceCount < 0) return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
        SkCoreMeshPart::Vertex vertex;
        const TiXmlElement* e = expect(r, firstChild(v), "POS");
        vertex.position = vecText(r, e);
        e = expect(r, next(e), "NORM");
        vertex.normal = vecText(r, e);
        // Checked before stepping on, so that the optional elements are looked for only behind a
        // valid position and normal.
        if (r.failed()) return nullptr;
        e = next(e);
        // The two collapse elements are optional as a pair: once COLLAPSEID is there,
        // COLLAPSECOUNT must follow. Without them e stays on the same element for the loops below.
        if (e && sameName(e->Value(), "COLLAPSEID")) {
            vertex.collapseId = toInt(elementText(r, e));
            e = expect(r, next(e), "COLLAPSECOUNT");
            vertex.faceCollapseCount = toInt(elementText(r, e));
            e = next(e);
        }
        for (int32_t set = 0; set < setCount; ++set, e = next(e)) {
            if (!expect(r, e, "TEXCOORD")) return nullptr;
            float uv[2];
            toList(elementText(r, e), uv);
            // With the READ_INVERT_V flag, a v of 0.25 is stored as 0.75.
            part->setTexCoord(id, set, {uv[0], invertV ? 1.0f - uv[1] : uv[1]});
        }
        // Influences are appended as they are found and nothing is sized from the count, so an
        // overstated count just fails at the first missing element.
        for (int32_t i = 0; i < influenceCount; ++i, e = next(e)) {
            if (!expect(r, e, "INFLUENCE")) return nullptr;
            vertex.influences.push_back({intAttribute(r, e, "ID"), toFloat(elementText(r, e))});
        }
        // With springs in the submesh, each vertex must carry a physical weight; without them the
        // element is not looked for.
        if (springCount > 0) {
            if (!expect(r, e, "PHYSIQUE")) return nullptr;
            part->setVertexPhysics(id, {toFloat(elementText(r, e))});
        }
        // Keeps a vertex with failed reads from being stored.
        if (r.failed()) return nullptr;
        part->setVertex(id, vertex);
    }
    for (int32_t id = 0; id < springCount; ++id, v = next(v)) {
        if (!expect(r, v, "SPRING")) return nullptr;
        int32_t ids[2];
        // A missing attribute reads as zeros, which would be valid ids; the check of failed()
        // below catches it before they are used.
        toList(requiredAttribute(r, v, "VERTEXID"), ids);
        SkCoreMeshPart::Spring spring;
        spring.springCoefficient = floatAttribute(r, v, "COEF");
        spring.idleLength = floatAttribute(r, v, "LENGTH");
        if (r.failed()) return nullptr;
        for (int i = 0; i < 2; ++i) {
            // The cloth indexes its vertices by these ids.
            if (ids[i] < 0 || ids[i] >= vertexCount) return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
            spring.vertexId[i] = ids[i];
        }
        part->setSpring(id, spring);
    }
    for (int32_t id = 0; id < faceCount; ++id, v = next(v)) {
        if (!expect(r, v, "FACE")) return nullptr;
        int32_t ids[3];
        toList(requiredAttribute(r, v, "VERTEXID"), ids);
        if (r.failed()) return nullptr;
        SkCoreMeshPart::Face face;
        for (int i = 0; i < 3; ++i) {
            // Face indices are stored in 16 bits, so an id above 65535 is refused rather than cut
            // short, even in a submesh with more vertices.
            if (ids[i] < 0 || ids[i] > 65535 || ids[i] >= vertexCount)
                return SK_XML_FAIL(r, SkLastError::ERR_BAD_FORMAT), nullptr;
            face.vertexId[i] = static_cast<uint16_t>(ids[i]);
        }
        part->setFace(id, face);
    }
    return part;
}

RefHandle<SkCoreMesh> buildMesh(Reader& r, const TiXmlDocument& doc) {
    const TiXmlElement* root = openRoot(r, doc, "XMF", "MESH");
    if (!root) return nullptr;
    const int32_t partCount = intAttribute(r, root, "NUMSUBMESH");
    if (r.failed()) return nullptr;
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    const TiXmlElement* s = root->FirstChildElement();
    // A count of 0 or less gives a mesh without submeshes. One bad submesh fails the whole mesh,
    // which the handle then releases.
    for (int32_t i = 0; i < partCount; ++i, s = next(s)) {
        if (!expect(r, s, "SUBMESH")) return nullptr;
        auto part = buildPart(r, s);
        if (!part) return nullptr;
        mesh->addPart(std::move(part));
    }
    return mesh;
}

RefHandle<SkCoreMaterial> buildMaterial(Reader& r, const TiXmlDocument& doc) {
    const TiXmlElement* root = openRoot(r, doc, "XRF", "MATERIAL");
    if (!root) return nullptr;
    RefHandle<SkCoreMaterial> material(new SkCoreMaterial());
    // The colours may be set from failed reads, as zeros; that does not matter, because the check
    // after SHININESS drops the material.
    const TiXmlElement* e = expect(r, root->FirstChildElement(), "AMBIENT");
    material->setAmbientColor(colorText(r, e));
    e = expect(r, next(e), "DIFFUSE");
    material->setDiffuseColor(colorText(r, e));
    e = expect(r, next(e), "SPECULAR");
    material->setSpecularColor(colorText(r, e));
    e = expect(r, next(e), "SHININESS");
    material->setShininess(toFloat(elementText(r, e)));
    if (r.failed()) return nullptr;
    // The document states no map count, so the names are collected first and the material is sized
    // once the number is known.
    std::vector<std::string> names;
    for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
        if (!expect(r, e, "MAP")) return nullptr;
        // The writer stores an empty map name as an empty element; it reads
        // back as the empty name rather than failing the material.
        if (!e->FirstChild()) {
            names.emplace_back();
            continue;
        }
        const char* name = elementText(r, e);
        if (!name) return nullptr;
        names.emplace_back(name);
    }
    material->reserve(static_cast<int32_t>(names.size()));
    // Only the name comes from the document; the entry's second value starts as null.
    for (size_t i = 0; i < names.size(); ++i) material->setMap(static_cast<int32_t>(i), {names[i], nullptr});
    return material;
}

// The document lives in this call, so no pointer into it may outlast the build. Build takes the
// reader and the document and returns a handle, null on failure.
template <class Resource, class Build>
RefHandle<Resource> parseDocument(const std::string& text, const std::string& name, bool mustParse, Build build) {
    TiXmlDocument doc;
    // When mustParse is false, a text that did not parse still goes to the builder. One refused
    // for its nesting never reached the parser, so the document is empty and openRoot reports
    // ERR_BAD_FORMAT instead of the ERR_NO_FILE recorded here.
    if (!parse(doc, text) && mustParse) {
        SkLastError::recordError(SkLastError::ERR_NO_FILE, __FILE__, __LINE__, name);
        return nullptr;
    }
    Reader reader;
    RefHandle<Resource> resource = build(reader, doc);
    // The reader decides, not the handle: a recorded failure discards a resource that was built
    // all the same.
    if (reader.failed()) {
        SkLastError::recordError(reader.code, __FILE__, reader.line);
        return nullptr;
    }
    return resource;
}

bool readText(const std::string& path, std::string& text) {
    if (platform::readWholeFile(path, &text)) return true;
    SkLastError::recordError(SkLastError::ERR_NO_FILE, __FILE__, __LINE__, path);
    return false;
}

// Skeletons come through the engine's file tree, so one inside a pack, a zip
// or the remote store loads like one in a mounted host folder. A path the
// tree does not hold (a plain host path) is read from the host disk, where
// the other three kinds are read.
bool readSkeletonText(const std::string& path, std::string& text) {
    constexpr int kTreeRead = 1;  // the C API's read flag: binary, whole bytes
    vexel::kernel::l3File* file = vexel::kernel::l3Kernel_OpenFile(path.c_str(), kTreeRead);
    // readText records the error itself when the host disk has no such file either.
    if (file == nullptr) return readText(path, text);
    const int32_t size = file->GetSize();
    text.assign(static_cast<size_t>(size > 0 ? size : 0), '\0');
    // An empty file reads as success with empty text and is refused later by the builder. A
    // negative size leaves got at 0, which does not match it, so the read fails.
    const int32_t got = size > 0 ? file->Read(text.data(), size) : 0;
    // Closed before the result is checked, so that both outcomes release the file.
    vexel::kernel::l3Kernel_CloseFile(file);
    if (got == size) return true;
    SkLastError::recordError(SkLastError::ERR_NO_FILE, __FILE__, __LINE__, path);
    return false;
}

}  // namespace

namespace skxml {

// The only kind that passes false for mustParse.
RefHandle<SkCoreSkeleton> parseSkeleton(const std::string& text, const std::string& name) {
    return parseDocument<SkCoreSkeleton>(text, name, false, buildSkeleton);
}

// The skeleton is used only to tell which tracks belong to root bones, and it may be null. The
// lambda carries it along because parseDocument calls a builder with just the reader and the
// document.
RefHandle<SkCoreAnimation> parseAnimation(const std::string& text, const std::string& name,
                                          SkCoreSkeleton* skeleton) {
    return parseDocument<SkCoreAnimation>(text, name, true,
                                          [skeleton](Reader& r, const TiXmlDocument& doc) { return buildAnimation(r, doc, skeleton); });
}

RefHandle<SkCoreMesh> parseMesh(const std::string& text, const std::string& name) {
    return parseDocument<SkCoreMesh>(text, name, true, buildMesh);
}

RefHandle<SkCoreMaterial> parseMaterial(const std::string& text, const std::string& name) {
    return parseDocument<SkCoreMaterial>(text, name, true, buildMaterial);
}

// The path doubles as the document's name in error records. If reading fails, its own error is
// already recorded and no parse is tried.
RefHandle<SkCoreSkeleton> loadSkeleton(const std::string& path) {
    std::string text;
    return readSkeletonText(path, text) ? parseSkeleton(text, path) : nullptr;
}

RefHandle<SkCoreAnimation> loadAnimation(const std::string& path, SkCoreSkeleton* skeleton) {
    std::string text;
    return readText(path, text) ? parseAnimation(text, path, skeleton) : nullptr;
}

RefHandle<SkCoreMesh> loadMesh(const std::string& path) {
    std::string text;
    return readText(path, text) ? parseMesh(text, path) : nullptr;
}

RefHandle<SkCoreMaterial> loadMaterial(const std::string& path) {
    std::string text;
    return readText(path, text) ? parseMaterial(text, path) : nullptr;
}

}  // namespace skxml
