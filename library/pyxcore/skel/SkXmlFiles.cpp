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

namespace {

constexpr int32_t kMinVersion = 699;
// The XML parser recurses once per nesting level; deeper documents are
// refused before parsing. Model documents nest four levels.
constexpr int32_t kMaxNesting = 256;

// Any failure of the element checks ends the load with this error.
struct LoadError {
    int32_t code;
    int line;
};

[[noreturn]] void raise(int32_t code, int line) { throw LoadError{code, line}; }
#define SK_XML_FAIL(code) raise((code), __LINE__)

bool sameName(const char* a, const char* b) {
    if (!a || !b) return false;
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return *a == *b;
}

// An upper bound of the element nesting: opening tags count up, closing and
// empty tags down; declarations, comments and processing instructions do not
// count.
bool nestingWithin(const std::string& text, int32_t limit) {
    int32_t depth = 0;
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
    const long long v = std::strtoll(text, &end, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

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
    in.imbue(std::locale::classic());
    for (T& v : values) {
        v = T();
        if (!(in >> v)) v = T();
    }
}

const char* requiredAttribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    if (!value) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    return value;
}

int32_t intAttribute(const TiXmlElement* element, const char* name) { return toInt(requiredAttribute(element, name)); }
float floatAttribute(const TiXmlElement* element, const char* name) {
    return toFloat(requiredAttribute(element, name));
}

// The element's text: its first child node, which must be a text node.
const char* elementText(const TiXmlElement* element) {
    const TiXmlNode* child = element ? element->FirstChild() : nullptr;
    const TiXmlText* text = child ? child->ToText() : nullptr;
    if (!text) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    return text->Value();
}

// The element must be there and have the name.
const TiXmlElement* expect(const TiXmlElement* element, const char* name) {
    if (!element || !sameName(element->Value(), name)) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    return element;
}

SkVec3 vecText(const TiXmlElement* element) {
    float v[3];
    toList(elementText(element), v);
    return SkVec3(v[0], v[1], v[2]);
}

SkQuat quatText(const TiXmlElement* element) {
    float v[4];
    toList(elementText(element), v);
    return SkQuat(v[0], v[1], v[2], v[3]);
}

SkCoreMaterial::Color colorText(const TiXmlElement* element) {
    int v[4];
    toList(elementText(element), v);
    return {static_cast<uint8_t>(v[0]), static_cast<uint8_t>(v[1]), static_cast<uint8_t>(v[2]),
            static_cast<uint8_t>(v[3])};
}

// Checks the optional header and the root; returns the root.
const TiXmlElement* openRoot(const TiXmlDocument& doc, const char* magic, const char* rootName) {
    const TiXmlElement* root = doc.FirstChildElement();
    if (!root) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    if (sameName(root->Value(), "HEADER")) {
        if (!sameName(requiredAttribute(root, "MAGIC"), magic)) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
        if (intAttribute(root, "VERSION") < kMinVersion) SK_XML_FAIL(SkLastError::ERR_VERSION);
        root = root->NextSiblingElement();
        if (!root) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    }
    if (!sameName(root->Value(), rootName)) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    if (const char* m = root->Attribute("MAGIC"); m && !sameName(m, magic)) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    if (const char* v = root->Attribute("VERSION"); v && toInt(v) < kMinVersion) SK_XML_FAIL(SkLastError::ERR_VERSION);
    return root;
}

// Parses the text; false (no error recorded) when it is no document.
bool parse(TiXmlDocument& doc, const std::string& text) {
    if (!nestingWithin(text, kMaxNesting)) return false;
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return !doc.Error();
}

template <class Build>
auto guarded(Build build) -> decltype(build()) {
    try {
        return build();
    } catch (const LoadError& e) {
        SkLastError::recordError(e.code, __FILE__, e.line);
        return nullptr;
    }
}

void rotateIfRoot(int32_t parentId, SkVec3& translation, SkQuat& rotation) {
    if ((SkFileReader::readFlags() & SkFileReader::READ_ROTATE) && parentId == -1)
        SkFileReader::rotateRoot(translation, rotation);
}

RefHandle<SkCoreSkeleton> buildSkeleton(const TiXmlDocument& doc) {
    const TiXmlElement* root = openRoot(doc, "XSF", "SKELETON");
    RefHandle<SkCoreSkeleton> skeleton(new SkCoreSkeleton());
    for (const TiXmlElement* b = root->FirstChildElement(); b; b = b->NextSiblingElement()) {
        expect(b, "BONE");
        const std::string name = requiredAttribute(b, "NAME");
        const TiXmlElement* e = expect(b->FirstChildElement(), "TRANSLATION");
        SkVec3 translation = vecText(e);
        e = expect(e->NextSiblingElement(), "ROTATION");
        SkQuat rotation = quatText(e);
        e = expect(e->NextSiblingElement(), "LOCALTRANSLATION");
        const SkVec3 localTranslation = vecText(e);
        e = expect(e->NextSiblingElement(), "LOCALROTATION");
        const SkQuat localRotation = quatText(e);
        e = expect(e->NextSiblingElement(), "PARENTID");
        const int32_t parentId = toInt(elementText(e));

        auto bone = std::make_unique<SkCoreSkelBone>(name);
        bone->setParentId(parentId);
        rotateIfRoot(parentId, translation, rotation);
        bone->setTranslation(translation);
        bone->setRotation(rotation);
        bone->setBoneSpaceTranslation(localTranslation);
        bone->setBoneSpaceRotation(localRotation);
        for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
            expect(e, "CHILDID");
            bone->addChild(toInt(elementText(e)));
        }
        bone->setCoreSkeleton(skeleton.get());
        skeleton->addBone(std::move(bone));
    }
    if (!SkFileReader::validHierarchy(*skeleton)) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
    skeleton->computeState();
    return skeleton;
}

RefHandle<SkCoreAnimation> buildAnimation(const TiXmlDocument& doc, const SkCoreSkeleton* skeleton) {
    const TiXmlElement* root = openRoot(doc, "XAF", "ANIMATION");
    const int32_t trackCount = intAttribute(root, "NUMTRACKS");
    const float duration = floatAttribute(root, "DURATION");
    RefHandle<SkCoreAnimation> animation(new SkCoreAnimation());
    if (!(duration > 0.0f)) SK_XML_FAIL(SkLastError::ERR_BAD_DURATION);
    animation->setDuration(duration);

    const TiXmlElement* t = root->FirstChildElement();
    for (int32_t i = 0; i < trackCount; ++i, t = t->NextSiblingElement()) {
        expect(t, "TRACK");
        auto track = std::make_unique<SkCoreTrack>();
        const int32_t boneId = intAttribute(t, "BONEID");
        track->setTrackBone(boneId);  // a negative id is refused and the load goes on
        const int32_t keyframeCount = intAttribute(t, "NUMKEYFRAMES");
        if (keyframeCount < 1) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
        const bool rotate = (SkFileReader::readFlags() & SkFileReader::READ_ROTATE) && skeleton && boneId >= 0 &&
                            boneId < skeleton->boneCount() &&
                            skeleton->coreBoneList()[boneId]->getParentId() == -1;
        const TiXmlElement* k = t->FirstChildElement();
        for (int32_t j = 0; j < keyframeCount; ++j, k = k->NextSiblingElement()) {
            expect(k, "KEYFRAME");
            const float time = floatAttribute(k, "TIME");
            const TiXmlElement* e = expect(k->FirstChildElement(), "TRANSLATION");
            SkVec3 translation = vecText(e);
            e = expect(e->NextSiblingElement(), "ROTATION");
            SkQuat rotation = quatText(e);
            if (rotate) SkFileReader::rotateRoot(translation, rotation);
            track->addKeyframe(std::make_unique<SkCoreKeyframe>(time, translation, rotation));
        }
        animation->addTrack(std::move(track));
    }
    return animation;
}

int32_t childElementCount(const TiXmlElement* element) {
    int32_t count = 0;
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) ++count;
    return count;
}

std::unique_ptr<SkCoreMeshPart> buildPart(const TiXmlElement* s) {
    const int32_t threadId = intAttribute(s, "MATERIAL");
    const int32_t vertexCount = intAttribute(s, "NUMVERTICES");
    const int32_t faceCount = intAttribute(s, "NUMFACES");
    const int32_t lodCount = intAttribute(s, "NUMLODSTEPS");
    const int32_t springCount = intAttribute(s, "NUMSPRINGS");
    const int32_t setCount = intAttribute(s, "NUMTEXCOORDS");
    // Nothing is sized beyond what the document holds.
    if (vertexCount < 0 || faceCount < 0 || springCount < 0 || setCount < 0 ||
        setCount > SkFileReader::kMaxTexCoordSets ||
        int64_t{vertexCount} + springCount + faceCount > childElementCount(s))
        SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);

    auto part = std::make_unique<SkCoreMeshPart>();
    part->setLodCount(lodCount);
    part->setCoreMaterialThreadId(threadId);
    part->reserve(vertexCount, setCount, faceCount, springCount);
    const bool invertV = (SkFileReader::readFlags() & SkFileReader::READ_INVERT_V) != 0;

    const TiXmlElement* v = s->FirstChildElement();
    for (int32_t id = 0; id < vertexCount; ++id, v = v->NextSiblingElement()) {
        expect(v, "VERTEX");
        const int32_t influenceCount = intAttribute(v, "NUMINFLUENCES");
        if (influenceCount < 0) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
        SkCoreMeshPart::Vertex vertex;
        const TiXmlElement* e = expect(v->FirstChildElement(), "POS");
        vertex.position = vecText(e);
        e = expect(e->NextSiblingElement(), "NORM");
        vertex.normal = vecText(e);
        e = e->NextSiblingElement();
        if (e && sameName(e->Value(), "COLLAPSEID")) {
            vertex.collapseId = toInt(elementText(e));
            e = expect(e->NextSiblingElement(), "COLLAPSECOUNT");
            vertex.faceCollapseCount = toInt(elementText(e));
            e = e->NextSiblingElement();
        }
        for (int32_t set = 0; set < setCount; ++set, e = e->NextSiblingElement()) {
            expect(e, "TEXCOORD");
            float uv[2];
            toList(elementText(e), uv);
            part->setTexCoord(id, set, {uv[0], invertV ? 1.0f - uv[1] : uv[1]});
        }
        for (int32_t i = 0; i < influenceCount; ++i, e = e->NextSiblingElement()) {
            expect(e, "INFLUENCE");
            vertex.influences.push_back({intAttribute(e, "ID"), toFloat(elementText(e))});
        }
        if (springCount > 0) {
            expect(e, "PHYSIQUE");
            part->setVertexPhysics(id, {toFloat(elementText(e))});
        }
        part->setVertex(id, vertex);
    }
    for (int32_t id = 0; id < springCount; ++id, v = v->NextSiblingElement()) {
        expect(v, "SPRING");
        int32_t ids[2];
        toList(requiredAttribute(v, "VERTEXID"), ids);
        for (int32_t vid : ids) {
            if (vid < 0 || vid >= vertexCount) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
        }
        SkCoreMeshPart::Spring spring;
        spring.vertexId[0] = ids[0];
        spring.vertexId[1] = ids[1];
        spring.springCoefficient = floatAttribute(v, "COEF");
        spring.idleLength = floatAttribute(v, "LENGTH");
        part->setSpring(id, spring);
    }
    for (int32_t id = 0; id < faceCount; ++id, v = v->NextSiblingElement()) {
        expect(v, "FACE");
        int32_t ids[3];
        toList(requiredAttribute(v, "VERTEXID"), ids);
        SkCoreMeshPart::Face face;
        for (int i = 0; i < 3; ++i) {
            if (ids[i] < 0 || ids[i] > 65535 || ids[i] >= vertexCount) SK_XML_FAIL(SkLastError::ERR_BAD_FORMAT);
            face.vertexId[i] = static_cast<uint16_t>(ids[i]);
        }
        part->setFace(id, face);
    }
    return part;
}

RefHandle<SkCoreMesh> buildMesh(const TiXmlDocument& doc) {
    const TiXmlElement* root = openRoot(doc, "XMF", "MESH");
    const int32_t partCount = intAttribute(root, "NUMSUBMESH");
    RefHandle<SkCoreMesh> mesh(new SkCoreMesh());
    const TiXmlElement* s = root->FirstChildElement();
    for (int32_t i = 0; i < partCount; ++i, s = s->NextSiblingElement()) {
        expect(s, "SUBMESH");
        mesh->addPart(buildPart(s));
    }
    return mesh;
}

RefHandle<SkCoreMaterial> buildMaterial(const TiXmlDocument& doc) {
    const TiXmlElement* root = openRoot(doc, "XRF", "MATERIAL");
    RefHandle<SkCoreMaterial> material(new SkCoreMaterial());
    const TiXmlElement* e = expect(root->FirstChildElement(), "AMBIENT");
    material->setAmbientColor(colorText(e));
    e = expect(e->NextSiblingElement(), "DIFFUSE");
    material->setDiffuseColor(colorText(e));
    e = expect(e->NextSiblingElement(), "SPECULAR");
    material->setSpecularColor(colorText(e));
    e = expect(e->NextSiblingElement(), "SHININESS");
    material->setShininess(toFloat(elementText(e)));
    std::vector<std::string> names;
    for (e = e->NextSiblingElement(); e; e = e->NextSiblingElement()) {
        expect(e, "MAP");
        names.emplace_back(elementText(e));
    }
    material->reserve(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) material->setMap(static_cast<int32_t>(i), {names[i], nullptr});
    return material;
}

template <class Resource, class Build>
RefHandle<Resource> parseDocument(const std::string& text, const std::string& name, bool mustParse, Build build) {
    TiXmlDocument doc;
    if (!parse(doc, text) && mustParse) {
        SkLastError::recordError(SkLastError::ERR_NO_FILE, __FILE__, __LINE__, name);
        return nullptr;
    }
    return guarded([&]() -> RefHandle<Resource> { return build(doc); });
}

bool readText(const std::string& path, std::string& text) {
    if (platform::readWholeFile(path, &text)) return true;
    SkLastError::recordError(SkLastError::ERR_NO_FILE, __FILE__, __LINE__, path);
    return false;
}

}  // namespace

namespace skxml {

RefHandle<SkCoreSkeleton> parseSkeleton(const std::string& text, const std::string& name) {
    return parseDocument<SkCoreSkeleton>(text, name, false, buildSkeleton);
}

RefHandle<SkCoreAnimation> parseAnimation(const std::string& text, const std::string& name,
                                          SkCoreSkeleton* skeleton) {
    return parseDocument<SkCoreAnimation>(text, name, true,
                                          [skeleton](const TiXmlDocument& doc) { return buildAnimation(doc, skeleton); });
}

RefHandle<SkCoreMesh> parseMesh(const std::string& text, const std::string& name) {
    return parseDocument<SkCoreMesh>(text, name, true, buildMesh);
}

RefHandle<SkCoreMaterial> parseMaterial(const std::string& text, const std::string& name) {
    return parseDocument<SkCoreMaterial>(text, name, true, buildMaterial);
}

RefHandle<SkCoreSkeleton> loadSkeleton(const std::string& path) {
    std::string text;
    return readText(path, text) ? parseSkeleton(text, path) : nullptr;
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
