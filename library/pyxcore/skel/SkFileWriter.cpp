/*
 * Turns a skeleton, animation, mesh or material into a binary record stream or an XML tree, chosen
 * by the path's extension. The public methods at the end refuse null, then either call the
 * matching XML helper or run writeBinary with a lambda that writes the body. Binary data goes to
 * the host stream piece by piece, so a failure can strike midway, while XML is built whole in
 * memory and reaches the file through saveXml. List sizes go out ahead of the items they count,
 * and the field order of the binary records is the format itself, so changing it breaks existing
 * files.
 */
#include "library/pyxcore/skel/SkFileWriter.h"

#include <tinyxml.h>

#include <locale>
#include <ostream>
#include <sstream>

#include "library/pyxcore/skel/SkCoreAnimation.h"
#include "library/pyxcore/skel/SkCoreMaterial.h"
#include "library/pyxcore/skel/SkCoreMesh.h"
#include "library/pyxcore/skel/SkCoreSkeleton.h"
#include "library/pyxcore/skel/SkDataSource.h"
#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkHostStream.h"

namespace {

bool failed(const std::ostream& out) { return out.fail() || out.bad(); }

// Record writers first check that the output is still usable.
bool entryOk(const std::ostream& out) {
    // A stream found unusable here is recorded as a bad handle, while a write that fails under
    // checked is recorded as a write error, so the last error tells the two cases apart.
    if (!failed(out)) return true;
    SK_ERROR(SkLastError::ERR_BAD_HANDLE);
    return false;
}

// Passes ok through and records the write error when it is false, which lets a record writer test,
// report and leave in one condition.
bool checked(bool ok) {
    if (!ok) SK_ERROR(SkLastError::ERR_WRITE_FILE);
    return ok;
}

// The results of the three writes are dropped. A stream keeps its failure state until it is
// cleared, so callers rely on a later checked write or a test of the stream to notice.
void writeVec(std::ostream& out, const SkVec3& v) {
    SkPlatform::writeFloat(out, v.x);
    SkPlatform::writeFloat(out, v.y);
    SkPlatform::writeFloat(out, v.z);
}

// The scalar part w goes last. Failures are left for the caller to notice, as in writeVec.
void writeQuat(std::ostream& out, const SkQuat& q) {
    SkPlatform::writeFloat(out, q.x);
    SkPlatform::writeFloat(out, q.y);
    SkPlatform::writeFloat(out, q.z);
    SkPlatform::writeFloat(out, q.w);
}

// List sizes are stored as signed 32-bit numbers, so a list may hold at most 2147483647 entries
// for its count to stay right.
int32_t count(size_t n) { return static_cast<int32_t>(n); }

// The bone's own id is not part of the record. It is the bone's index in the skeleton's list, as
// the XML form spells out, so bones have to be written in list order for the parent and child ids
// to keep their meaning.
bool writeBone(std::ostream& out, const SkCoreSkelBone& bone) {
    if (!entryOk(out)) return false;
    if (!checked(SkPlatform::writeString(out, bone.getName()))) return false;
    writeVec(out, bone.getTranslation());
    writeQuat(out, bone.getRotation());
    writeVec(out, bone.boneSpaceTranslation());
    writeQuat(out, bone.boneSpaceRotation());
    if (!checked(SkPlatform::writeInteger(out, bone.getParentId()))) return false;
    if (!checked(SkPlatform::writeInteger(out, count(bone.childIds().size())))) return false;
    for (int32_t child : bone.childIds()) {
        if (!checked(SkPlatform::writeInteger(out, child))) return false;
    }
    return true;
}

// Nothing but the count marks the end of a track, so keyframeCount must agree with the length of
// keyframeList. A track with 2 keyframes is its bone id, the number 2 and then 2 times 8 floats:
// time, translation, rotation.
bool writeTrack(std::ostream& out, const SkCoreTrack& track) {
    if (!entryOk(out)) return false;
    if (!checked(SkPlatform::writeInteger(out, track.getTrackBone()))) return false;
    if (!checked(SkPlatform::writeInteger(out, track.keyframeCount()))) return false;
    for (const auto& keyframe : track.keyframeList()) {
        if (!entryOk(out)) return false;
        SkPlatform::writeFloat(out, keyframe->getTime());
        writeVec(out, keyframe->getTranslation());
        writeQuat(out, keyframe->getRotation());
        // None of the eight float writes above is checked, so the stream state is tested once per
        // keyframe.
        if (!checked(!failed(out))) return false;
    }
    return true;
}

// Writes the material thread id and five counts, then the vertices, the springs and the faces. The
// vertex, face and spring counts must equal the lengths of the lists walked below, because the
// records carry no end marks.
bool writePart(std::ostream& out, const SkCoreMeshPart& part) {
    if (!entryOk(out)) return false;
    if (!checked(SkPlatform::writeInteger(out, part.coreMaterialThreadId()))) return false;
    // Vertices carry a spring weight only in a part that has springs. The spring count is in the
    // header, ahead of the vertices, so a reader can know whether to expect that extra float.
    const bool hasSprings = part.springCount() > 0;
    SkPlatform::writeInteger(out, part.vertexCount());
    SkPlatform::writeInteger(out, part.faceCount());
    SkPlatform::writeInteger(out, part.lodCount());
    SkPlatform::writeInteger(out, part.springCount());
    if (!checked(SkPlatform::writeInteger(out, part.texCoordSetCount()))) return false;
    const auto& vertices = part.vertices();
    for (size_t id = 0; id < vertices.size(); ++id) {
        const SkCoreMeshPart::Vertex& vertex = vertices[id];
        if (!entryOk(out)) return false;
        writeVec(out, vertex.position);
        writeVec(out, vertex.normal);
        // Both collapse fields are written even when collapseId is -1, since a binary reader could
        // not tell that they were left out. The XML form does omit them.
        SkPlatform::writeInteger(out, vertex.collapseId);
        SkPlatform::writeInteger(out, vertex.faceCollapseCount);
        for (const auto& set : part.texCoords()) {
            // Each vertex must supply one pair per declared set. If a set has 90 entries and the
            // part 100 vertices, vertices 90 to 99 get a default TexCoord, which keeps the record
            // layout intact.
            const SkCoreMeshPart::TexCoord uv = id < set.size() ? set[id] : SkCoreMeshPart::TexCoord();
            SkPlatform::writeFloat(out, uv.u);
            if (!checked(SkPlatform::writeFloat(out, uv.v))) return false;
        }
        // The number of influences differs between vertices, so vertex records have no common size
        // and can only be read in sequence.
        if (!checked(SkPlatform::writeInteger(out, count(vertex.influences.size())))) return false;
        for (const SkCoreMeshPart::Influence& influence : vertex.influences) {
            SkPlatform::writeInteger(out, influence.boneId);
            if (!checked(SkPlatform::writeFloat(out, influence.weight))) return false;
        }
        if (hasSprings) {
            // A vertex beyond the end of the physics list gets weight 0, so that each vertex of a
            // part with springs still has its float.
            const float weight = id < part.vertexPhysics().size() ? part.vertexPhysics()[id].weight : 0.0f;
            if (!checked(SkPlatform::writeFloat(out, weight))) return false;
        }
    }
    for (const SkCoreMeshPart::Spring& spring : part.springs()) {
        if (!entryOk(out)) return false;
        SkPlatform::writeInteger(out, spring.vertexId[0]);
        SkPlatform::writeInteger(out, spring.vertexId[1]);
        SkPlatform::writeFloat(out, spring.springCoefficient);
        if (!checked(SkPlatform::writeFloat(out, spring.idleLength))) return false;
    }
    for (const SkCoreMeshPart::Face& face : part.faces()) {
        if (!entryOk(out)) return false;
        SkPlatform::writeInteger(out, face.vertexId[0]);
        SkPlatform::writeInteger(out, face.vertexId[1]);
        if (!checked(SkPlatform::writeInteger(out, face.vertexId[2]))) return false;
    }
    return true;
}

// Three colours of four bytes each (red, green, blue, alpha) come first, then the shininess, the
// map count and the map file names. The byte writes are not checked one by one; the checks start
// with the shininess.
bool writeMaterialBody(std::ostream& out, const SkCoreMaterial& material) {
    if (!entryOk(out)) return false;
    // Pointers to the colours can be kept here because the getters return references into the
    // material, not temporaries.
    for (const SkCoreMaterial::Color* c :
         {&material.getAmbientColor(), &material.getDiffuseColor(), &material.getSpecularColor()}) {
        const uint8_t bytes[4] = {c->red, c->green, c->blue, c->alpha};
        SkPlatform::writeBytes(out, bytes, 4);
    }
    if (!checked(SkPlatform::writeFloat(out, material.getShininess()))) return false;
    if (!checked(SkPlatform::writeInteger(out, material.mapCount()))) return false;
    for (const SkCoreMaterial::Map& map : material.mapList()) {
        if (!checked(SkPlatform::writeString(out, map.filename))) return false;
    }
    return true;
}

// Opens the file, writes the header and the body, and makes sure every
// byte reached the file.
template <class Body>
bool writeBinary(const std::string& path, const char magic[4], Body body) {
    // Opening creates or truncates the file, so earlier contents at this path are gone even if a
    // later step fails.
    SkHostOutputStream out(path);
    if (!out.isOpen()) {
        SkLastError::recordError(SkLastError::ERR_CREATE_FILE, __FILE__, __LINE__, path);
        return false;
    }
    // Each magic is a three-letter literal whose closing zero serves as the fourth byte: "CSF"
    // goes out as 'C', 'S', 'F', 0. The version is not attempted once the magic has failed.
    if (!checked(SkPlatform::writeBytes(out, magic, 4) && SkPlatform::writeInteger(out, SkFileWriter::kVersion)))
        return false;
    // The body has already recorded its error, so none is added. Leaving destroys the stream,
    // which still flushes what it holds, and so a partial file can remain.
    if (!body(out)) return false;
    // Recent bytes may still sit in the stream's buffer, where a write counts as done before the
    // file has accepted it. Only finish shows whether the last block got through.
    return checked(out.finish());
}

// Floats as the default stream notation (%g, six digits), whatever the
// process locale.
std::string text(float v) {
    // Six digits do not keep every float exactly: 1234567 becomes "1.23457e+06". The binary form
    // is the one to use when values must survive unchanged.
    std::ostringstream s;
    // A new stream starts with the global locale, which might print 0.5 as "0,5" or group digits,
    // so the classic one is set before the value goes in.
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}
std::string text(int32_t v) { return std::to_string(v); }

// Joins the values with single spaces. The fold runs from left to right and out is empty only
// before the first value, so no space leads or trails: list(1.0f, 0.5f, 0.0f) gives "1 0.5 0".
template <class... T>
std::string list(T... values) {
    std::string out;
    ((out += (out.empty() ? "" : " ") + text(values)), ...);
    return out;
}

std::string vecText(const SkVec3& v) { return list(v.x, v.y, v.z); }
std::string quatText(const SkQuat& q) { return list(q.x, q.y, q.z, q.w); }
// The channels are widened to int32_t so that they print as decimal numbers: opaque red is "255 0
// 0 255".
std::string colorText(const SkCoreMaterial::Color& c) {
    return list(int32_t{c.red}, int32_t{c.green}, int32_t{c.blue}, int32_t{c.alpha});
}

// LinkEndChild hands ownership to the parent, so neither new node is deleted here. The returned
// element stays valid as long as the tree and lets the caller add attributes, as the influences of
// a mesh do.
TiXmlElement* addText(TiXmlElement* parent, const char* name, const std::string& value) {
    auto* element = new TiXmlElement(name);
    element->LinkEndChild(new TiXmlText(value));
    parent->LinkEndChild(element);
    return element;
}

TiXmlElement* addElement(TiXmlElement* parent, const char* name) {
    auto* element = new TiXmlElement(name);
    parent->LinkEndChild(element);
    return element;
}

// Prints the document and writes it through the host files.
bool saveXml(const std::string& path, TiXmlElement* root) {
    // The document becomes the owner of root and deletes the whole tree on return, so callers must
    // not use root after this call.
    TiXmlDocument doc;
    doc.LinkEndChild(root);
    // The text is complete in memory before the file is opened, so the tree is never half printed
    // into the file.
    TiXmlPrinter printer;
    doc.Accept(&printer);
    SkHostOutputStream out(path);
    if (out.isOpen()) {
        out.write(printer.CStr(), static_cast<std::streamsize>(printer.Size()));
        if (out.finish()) return true;
    }
    // Reached when the file does not open as well as when writing fails. Both give the same error
    // here, whereas writeBinary has a separate one for a file it cannot create.
    SkLastError::recordError(SkLastError::ERR_WRITE_FILE, __FILE__, __LINE__, path);
    return false;
}

// The ID attribute is the index in the bone list, and PARENTID and the CHILDID elements refer to
// these indices. LOCALTRANSLATION and LOCALROTATION hold the bone-space transform, TRANSLATION and
// ROTATION the bone's own.
bool saveSkeletonXml(const std::string& path, const SkCoreSkeleton& skeleton) {
    auto* root = new TiXmlElement("SKELETON");
    root->SetAttribute("VERSION", SkFileWriter::kVersion);
    root->SetAttribute("NUMBONES", skeleton.boneCount());
    for (int32_t id = 0; id < skeleton.boneCount(); ++id) {
        const SkCoreSkelBone& bone = *skeleton.coreBoneList()[id];
        TiXmlElement* b = addElement(root, "BONE");
        b->SetAttribute("ID", id);
        b->SetAttribute("NAME", bone.getName());
        b->SetAttribute("NUMCHILDS", count(bone.childIds().size()));
        addText(b, "TRANSLATION", vecText(bone.getTranslation()));
        addText(b, "ROTATION", quatText(bone.getRotation()));
        addText(b, "LOCALTRANSLATION", vecText(bone.boneSpaceTranslation()));
        addText(b, "LOCALROTATION", quatText(bone.boneSpaceRotation()));
        addText(b, "PARENTID", text(bone.getParentId()));
        for (int32_t child : bone.childIds()) addText(b, "CHILDID", text(child));
    }
    return saveXml(path, root);
}

bool saveAnimationXml(const std::string& path, const SkCoreAnimation& animation) {
    auto* root = new TiXmlElement("ANIMATION");
    root->SetAttribute("VERSION", SkFileWriter::kVersion);
    // Float attributes are passed as strings made by text, so they get the same notation as the
    // element values.
    root->SetAttribute("DURATION", text(animation.getDuration()));
    root->SetAttribute("NUMTRACKS", animation.trackCount());
    for (const auto& track : animation.trackList()) {
        TiXmlElement* t = addElement(root, "TRACK");
        t->SetAttribute("BONEID", track->getTrackBone());
        t->SetAttribute("NUMKEYFRAMES", track->keyframeCount());
        for (const auto& keyframe : track->keyframeList()) {
            TiXmlElement* k = addElement(t, "KEYFRAME");
            k->SetAttribute("TIME", text(keyframe->getTime()));
            addText(k, "TRANSLATION", vecText(keyframe->getTranslation()));
            addText(k, "ROTATION", quatText(keyframe->getRotation()));
        }
    }
    return saveXml(path, root);
}

// Follows the same order as writePart, with springs before faces and the same defaults for short
// texture-coordinate and physics lists, but names each value. A change to the mesh format has to
// be made in both.
bool saveMeshXml(const std::string& path, const SkCoreMesh& mesh) {
    auto* root = new TiXmlElement("MESH");
    root->SetAttribute("VERSION", SkFileWriter::kVersion);
    root->SetAttribute("NUMSUBMESH", mesh.partCount());
    for (const auto& part : mesh.partList()) {
        TiXmlElement* s = addElement(root, "SUBMESH");
        s->SetAttribute("NUMVERTICES", part->vertexCount());
        s->SetAttribute("NUMFACES", part->faceCount());
        s->SetAttribute("MATERIAL", part->coreMaterialThreadId());
        s->SetAttribute("NUMLODSTEPS", part->lodCount());
        s->SetAttribute("NUMSPRINGS", part->springCount());
        s->SetAttribute("NUMTEXCOORDS", part->texCoordSetCount());
        const auto& vertices = part->vertices();
        for (size_t id = 0; id < vertices.size(); ++id) {
            const SkCoreMeshPart::Vertex& vertex = vertices[id];
            TiXmlElement* v = addElement(s, "VERTEX");
            v->SetAttribute("ID", count(id));
            v->SetAttribute("NUMINFLUENCES", count(vertex.influences.size()));
            addText(v, "POS", vecText(vertex.position));
            addText(v, "NORM", vecText(vertex.normal));
            // A collapseId of -1 stands for no collapse target, so both elements are left out and
            // their absence carries that meaning.
            if (vertex.collapseId != -1) {
                addText(v, "COLLAPSEID", text(vertex.collapseId));
                addText(v, "COLLAPSECOUNT", text(vertex.faceCollapseCount));
            }
            for (const auto& set : part->texCoords()) {
                const SkCoreMeshPart::TexCoord uv = id < set.size() ? set[id] : SkCoreMeshPart::TexCoord();
                addText(v, "TEXCOORD", list(uv.u, uv.v));
            }
            for (const SkCoreMeshPart::Influence& influence : vertex.influences) {
                // The weight is the element's text and the bone id its attribute, which is why the
                // element returned by addText is needed.
                TiXmlElement* i = addText(v, "INFLUENCE", text(influence.weight));
                i->SetAttribute("ID", influence.boneId);
            }
            if (part->springCount() > 0) {
                const float weight = id < part->vertexPhysics().size() ? part->vertexPhysics()[id].weight : 0.0f;
                addText(v, "PHYSIQUE", text(weight));
            }
        }
        for (const SkCoreMeshPart::Spring& spring : part->springs()) {
            TiXmlElement* e = addElement(s, "SPRING");
            e->SetAttribute("VERTEXID", list(spring.vertexId[0], spring.vertexId[1]));
            e->SetAttribute("COEF", text(spring.springCoefficient));
            e->SetAttribute("LENGTH", text(spring.idleLength));
        }
        for (const SkCoreMeshPart::Face& face : part->faces()) {
            TiXmlElement* e = addElement(s, "FACE");
            e->SetAttribute("VERTEXID", list(int32_t{face.vertexId[0]}, int32_t{face.vertexId[1]},
                                             int32_t{face.vertexId[2]}));
        }
    }
    return saveXml(path, root);
}

// Colours are written as four numbers from 0 to 255. The maps follow in list order, one MAP
// element each, and NUMMAPS must agree with them.
bool saveMaterialXml(const std::string& path, const SkCoreMaterial& material) {
    auto* root = new TiXmlElement("MATERIAL");
    root->SetAttribute("VERSION", SkFileWriter::kVersion);
    root->SetAttribute("NUMMAPS", material.mapCount());
    addText(root, "AMBIENT", colorText(material.getAmbientColor()));
    addText(root, "DIFFUSE", colorText(material.getDiffuseColor()));
    addText(root, "SPECULAR", colorText(material.getSpecularColor()));
    addText(root, "SHININESS", text(material.getShininess()));
    for (const SkCoreMaterial::Map& map : material.mapList()) addText(root, "MAP", map.filename);
    return saveXml(path, root);
}

// Returns false so that each save method can record the error and leave in one statement.
bool nullResource() {
    SK_ERROR(SkLastError::ERR_BAD_HANDLE);
    return false;
}

}  // namespace

// The skeleton is const and gets no file name, unlike the other three kinds. The lambda keeps a
// plain pointer, which is enough because writeBinary runs it before returning.
bool SkFileWriter::saveSkeleton(const std::string& path, const SkCoreSkeleton* skeleton) {
    if (!skeleton) return nullResource();
    if (SkFileReader::hasExtension(path, "XSF")) return saveSkeletonXml(path, *skeleton);
    return writeBinary(path, "CSF", [skeleton](std::ostream& out) {
        if (!checked(SkPlatform::writeInteger(out, skeleton->boneCount()))) return false;
        for (const auto& bone : skeleton->coreBoneList()) {
            if (!writeBone(out, *bone)) return false;
        }
        return true;
    });
}

// Writes the duration and the track count, then each track through writeTrack. The duration's own
// result is not looked at; the checked count comes right after it.
bool SkFileWriter::saveAnimation(const std::string& path, SkCoreAnimation* animation) {
    if (!animation) return nullResource();
    if (SkFileReader::hasExtension(path, "XAF")) return saveAnimationXml(path, *animation);
    const bool ok = writeBinary(path, "CAF", [animation](std::ostream& out) {
        SkPlatform::writeFloat(out, animation->getDuration());
        if (!checked(SkPlatform::writeInteger(out, animation->trackCount()))) return false;
        for (const auto& track : animation->trackList()) {
            if (!writeTrack(out, *track)) return false;
        }
        return true;
    });
    // The name changes only after finish has succeeded, so after a failed save the animation keeps
    // its old one. The XML branch has returned earlier and leaves the name alone.
    if (ok) animation->setFilename(path);
    return ok;
}

// The body is the part count followed by the parts in list order. As with animations, only a
// complete binary save renames the mesh.
bool SkFileWriter::saveMesh(const std::string& path, SkCoreMesh* mesh) {
    if (!mesh) return nullResource();
    if (SkFileReader::hasExtension(path, "XMF")) return saveMeshXml(path, *mesh);
    const bool ok = writeBinary(path, "CMF", [mesh](std::ostream& out) {
        if (!checked(SkPlatform::writeInteger(out, mesh->partCount()))) return false;
        for (const auto& part : mesh->partList()) {
            if (!writePart(out, *part)) return false;
        }
        return true;
    });
    if (ok) mesh->setFilename(path);
    return ok;
}

// The body needs no count of its own, since a file holds one material. An XML save leaves the file
// name unchanged.
bool SkFileWriter::saveMaterial(const std::string& path, SkCoreMaterial* material) {
    if (!material) return nullResource();
    if (SkFileReader::hasExtension(path, "XRF")) return saveMaterialXml(path, *material);
    const bool ok =
        writeBinary(path, "CRF", [material](std::ostream& out) { return writeMaterialBody(out, *material); });
    if (ok) material->setFilename(path);
    return ok;
}
