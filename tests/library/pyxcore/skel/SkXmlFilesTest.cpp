// XML model files: round trips through the writer, the document envelope,
// counts, and damaged documents.
#include <gtest/gtest.h>

#include "library/pyxcore/skel/SkError.h"
#include "library/pyxcore/skel/SkFileReader.h"
#include "library/pyxcore/skel/SkFileWriter.h"
#include "library/pyxcore/skel/SkXmlFiles.h"
#include "SkFileFixtures.h"
#include "SkTestFixtures.h"
#include "support/TestSupport.h"
#include "vfs/File.h"
#include "vfs/KernelFiles.h"

namespace {

// Gives each test an empty error record and its own temporary folder. The read flags are global to
// the reader, so TearDown sets them back to 0; otherwise the inverted v of one test would reach
// the next.
class SkXmlFiles : public ::testing::Test {
protected:
    void SetUp() override { sktest::clearError(); }
    void TearDown() override { SkFileReader::setReadFlags(0); }
    std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
    ferro::test::TempDir dir_;
};

// Saves one object of each kind, loads it again and compares it with the original. The upper-case
// .XAF must be taken for the same format as .xaf.
TEST_F(SkXmlFiles, EveryKindRoundTripsThroughTheWriter) {
    auto skeleton = skfiles::makeTwoBoneSkeleton();
    auto animation = skfiles::makeAnimation();
    auto mesh = skfiles::makeMesh();
    auto material = skfiles::makeMaterial();
    ASSERT_TRUE(SkFileWriter::saveSkeleton(path("a.xsf"), skeleton.get()));
    ASSERT_TRUE(SkFileWriter::saveAnimation(path("a.XAF"), animation.get()));
    ASSERT_TRUE(SkFileWriter::saveMesh(path("a.xmf"), mesh.get()));
    ASSERT_TRUE(SkFileWriter::saveMaterial(path("a.xrf"), material.get()));
    // The XML writers leave file names alone.
    EXPECT_EQ(mesh->getFilename(), "");

    auto s = SkFileReader::loadSkeleton(path("a.xsf"));
    auto a = SkFileReader::loadAnimation(path("a.XAF"));
    auto m = SkFileReader::loadMesh(path("a.xmf"));
    auto r = SkFileReader::loadMaterial(path("a.xrf"));  // its second map name is empty
    // The comparisons below dereference all four, so stop here if one failed to load.
    ASSERT_TRUE(s && a && m && r);
    // Six significant digits survive the text form.
    const float eps = 1e-6f;
    skfiles::expectSameSkeleton(*skeleton, *s, eps);
    skfiles::expectSameAnimation(*animation, *a, eps);
    skfiles::expectSameMesh(*mesh, *m, eps);
    skfiles::expectSameMaterial(*material, *r, eps);
}

// A skeleton held only by the engine's file tree (here an in-memory folder,
// as it would be inside a pack or a zip) loads through the path entry.
TEST_F(SkXmlFiles, SkeletonLoadsFromTheEngineFileTree) {
    using namespace vexel::kernel;
    auto skeleton = skfiles::makeTwoBoneSkeleton();
    ASSERT_TRUE(SkFileWriter::saveSkeleton(path("host.xsf"), skeleton.get()));
    // The host file serves to get the writer's text; the same bytes then go into the tree.
    const std::string text = dir_.read("host.xsf");
    ASSERT_TRUE(l3Kernel_CreateDirectory("/skeletons"));
    l3File* file = l3Kernel_OpenFile("/skeletons/tree.XSF", 2);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(l3Kernel_WriteFile(file, text.data(), static_cast<int32_t>(text.size())), static_cast<int32_t>(text.size()));
    // Closed before the load so that the reader sees the finished file.
    l3Kernel_CloseFile(file);

    auto fromTree = SkFileReader::loadSkeleton("/skeletons/tree.XSF");
    ASSERT_TRUE(fromTree);
    skfiles::expectSameSkeleton(*skeleton, *fromTree, 1e-6f);
    // Names in the tree match without regard to case.
    EXPECT_TRUE(SkFileReader::loadSkeleton("/SKELETONS/Tree.xsf"));
    // Host paths the tree does not hold still load from the disk.
    EXPECT_TRUE(SkFileReader::loadSkeleton(path("host.xsf")));
    // The code checked next must come from the missing file, not from an earlier load.
    sktest::clearError();
    EXPECT_FALSE(SkFileReader::loadSkeleton("/skeletons/missing.xsf"));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
    // The tree is not part of dir_, so the test clears up its folder itself.
    l3Kernel_RemoveAll("/skeletons");
}

TEST_F(SkXmlFiles, WriterProducesTheDocumentForm) {
    auto mesh = skfiles::makeMesh();
    ASSERT_TRUE(SkFileWriter::saveMesh(path("w.xmf"), mesh.get()));
    const std::string text = dir_.read("w.xmf");
    // rfind with start 0 can match only at the very beginning, so nothing, not even an XML
    // declaration, may come before the root.
    EXPECT_EQ(text.rfind("<MESH VERSION=\"1100\" NUMSUBMESH=\"2\">", 0), 0u) << text.substr(0, 80);
    EXPECT_NE(text.find("<SUBMESH NUMVERTICES=\"4\" NUMFACES=\"2\" MATERIAL=\"3\" NUMLODSTEPS=\"1\" NUMSPRINGS=\"0\" "
                        "NUMTEXCOORDS=\"2\">"),
              std::string::npos);
    EXPECT_NE(text.find("<VERTEX ID=\"0\" NUMINFLUENCES=\"2\">"), std::string::npos);
    EXPECT_NE(text.find("<INFLUENCE ID=\"1\">0.25</INFLUENCE>"), std::string::npos);
    EXPECT_NE(text.find("<TEXCOORD>0.75 0.25</TEXCOORD>"), std::string::npos);
    EXPECT_NE(text.find("<FACE VERTEXID=\"0 2 3\" />"), std::string::npos);
    EXPECT_NE(text.find("<SPRING VERTEXID=\"2 3\" COEF=\"0.5\" LENGTH=\"1\" />"), std::string::npos);
    // Only vertex 3 collapses; the others carry no collapse elements.
    size_t count = 0;
    // Moves on by one character after each hit, so that the same hit is not found again.
    for (size_t at = text.find("<COLLAPSEID>"); at != std::string::npos; at = text.find("<COLLAPSEID>", at + 1)) ++count;
    EXPECT_EQ(count, 2u);  // one per submesh
    EXPECT_EQ(text.find("<?xml"), std::string::npos);

    ASSERT_TRUE(SkFileWriter::saveMesh(path("w.cmf"), mesh.get()));
    // The length 8 is given because the literal holds zero bytes; without it the string would end
    // after CMF.
    EXPECT_EQ(dir_.read("w.cmf").substr(0, 8), std::string("CMF\0\x4c\x04\0\0", 8));
    // Unlike the XML writers, the binary writer stores the path in the mesh.
    EXPECT_EQ(mesh->getFilename(), path("w.cmf"));
}

// The two writers report the same cause differently: the binary one fails with ERR_CREATE_FILE,
// the XML one with ERR_WRITE_FILE and the path as detail. The second failure overwrites the record
// of the first.
TEST_F(SkXmlFiles, SavingIntoAMissingFolderFails) {
    auto mesh = skfiles::makeMesh();
    EXPECT_FALSE(SkFileWriter::saveMesh(path("no/such/folder/m.cmf"), mesh.get()));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_CREATE_FILE);
    EXPECT_FALSE(SkFileWriter::saveMesh(path("no/such/folder/m.xmf"), mesh.get()));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_WRITE_FILE);
    EXPECT_EQ(SkLastError::lastErrorDetail(), path("no/such/folder/m.xmf"));
}

// A mesh built by code whose first face the binary reader's winding test
// flips comes back with every face turned; XML keeps the order.
TEST_F(SkXmlFiles, BinaryReaderTurnsCodeBuiltFacesThatXmlKeeps) {
    auto mesh = skfiles::makeMesh();
    for (auto& part : mesh->partList()) {
        // The normals decide the winding test, so pointing them all to -z makes the binary reader
        // see the first face as reversed.
        for (auto& v : part->vertices()) v.normal = SkVec3(0, 0, -1);
    }
    ASSERT_TRUE(SkFileWriter::saveMesh(path("f.cmf"), mesh.get()));
    ASSERT_TRUE(SkFileWriter::saveMesh(path("f.xmf"), mesh.get()));
    auto binary = SkFileReader::loadMesh(path("f.cmf"));
    auto xml = SkFileReader::loadMesh(path("f.xmf"));
    ASSERT_TRUE(binary && xml);
    const auto& original = mesh->part(0)->faces();
    for (int32_t f = 0; f < 2; ++f) {
        // Turning swaps the second and third ids, so a face 0 2 3 would come back as 0 3 2.
        EXPECT_EQ(binary->part(0)->faces()[f].vertexId[1], original[f].vertexId[2]);
        EXPECT_EQ(binary->part(0)->faces()[f].vertexId[2], original[f].vertexId[1]);
        EXPECT_EQ(xml->part(0)->faces()[f].vertexId[1], original[f].vertexId[1]);
    }
}

// The element names mix upper and lower case (header, Skeleton, bone). The header stands beside
// the root element, not around it, so the text has two top-level elements. PARENTID and CHILDID
// agree with each other: bone 0 lists 1 as its child, and bone 1 names 0 as its parent.
const char* kSkeleton = R"(<header MAGIC="xsf" VERSION="700"/>
<Skeleton>
  <BONE NAME="root"><TRANSLATION>1 2 3</TRANSLATION><ROTATION>0 0 0 1</ROTATION>
    <LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>
    <PARENTID>-1</PARENTID><CHILDID>1</CHILDID></BONE>
  <bone NAME="tip"><TRANSLATION>0 0 1.5</TRANSLATION><ROTATION>0 0 0 1</ROTATION>
    <LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION>
    <PARENTID>0</PARENTID></bone>
</Skeleton>)";

TEST_F(SkXmlFiles, HeaderAndNamesAreMatchedWithoutRegardToCase) {
    auto s = skxml::parseSkeleton(kSkeleton, "t");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->boneCount(), 2);
    // Absolute position of the tip: (1,2,3) + (0,0,1.5), as the root's rotation is identity.
    sktest::expectVec(s->coreBone(1)->absoluteTranslation(), 1, 2, 4.5f);
}

// Feeds whole documents to the animation parser and checks result, error code and track count
// together. The codes fall into groups: 4 for text that is no XML, 5 for a wrong kind, a missing
// part or a bad count, 9 for a zero duration and 16 for version 698. A document without any
// version is accepted.
TEST_F(SkXmlFiles, EnvelopeAndCountsTable) {
    const char* track = R"(<TRACK BONEID="0" NUMKEYFRAMES="1"><KEYFRAME TIME="0.5"><TRANSLATION>1 2 3</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK>)";
    // The number of TRACK elements is separate from the NUMTRACKS attribute, so the two can
    // disagree. NUMTRACKS is the number read: surplus tracks are ignored (three present, 2 kept),
    // while too few fail the whole load.
    auto anim = [&](const std::string& attributes, int tracks) {
        std::string text = "<ANIMATION " + attributes + ">";
        for (int i = 0; i < tracks; ++i) text += track;
        return text + "</ANIMATION>";
    };
    const struct {
        const char* what;
        std::string text;
        int32_t code;
        int32_t tracks;
    } cases[] = {
        {"no version, no header", anim("DURATION=\"1\" NUMTRACKS=\"1\"", 1), 0, 1},
        {"root version 698", anim("VERSION=\"698\" DURATION=\"1\" NUMTRACKS=\"1\"", 1), 16, 0},
        {"header version 698", "<HEADER MAGIC=\"XAF\" VERSION=\"698\"/>" + anim("DURATION=\"1\" NUMTRACKS=\"1\"", 1), 16, 0},
        {"header of another kind", "<HEADER MAGIC=\"XMF\" VERSION=\"900\"/>" + anim("DURATION=\"1\" NUMTRACKS=\"1\"", 1), 5, 0},
        {"header without root", "<HEADER MAGIC=\"XAF\" VERSION=\"900\"/>", 5, 0},
        {"root magic of another kind", anim("MAGIC=\"XSF\" DURATION=\"1\" NUMTRACKS=\"1\"", 1), 5, 0},
        {"wrong root", "<MESH NUMSUBMESH=\"0\"/>", 5, 0},
        {"NUMTRACKS 0", anim("DURATION=\"1\" NUMTRACKS=\"0\"", 1), 0, 0},
        {"NUMTRACKS 2, one TRACK", anim("DURATION=\"1\" NUMTRACKS=\"2\"", 1), 5, 0},
        {"NUMTRACKS 2, three TRACKs", anim("DURATION=\"1\" NUMTRACKS=\"2\"", 3), 0, 2},
        {"huge NUMTRACKS", anim("DURATION=\"1\" NUMTRACKS=\"2000000000\"", 1), 5, 0},
        {"duration 0", anim("DURATION=\"0\" NUMTRACKS=\"1\"", 1), 9, 0},
        {"no DURATION", anim("NUMTRACKS=\"1\"", 1), 5, 0},
        {"not XML", "<ANIMATION", 4, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sktest::clearError();
        auto a = skxml::parseAnimation(c.text, "doc", nullptr);
        // A result and a recorded error exclude each other in this table: code 0 must come with an
        // animation, any other code with none.
        EXPECT_EQ(static_cast<bool>(a), c.code == 0);
        EXPECT_EQ(SkLastError::lastErrorCode(), c.code);
        if (a) {
            EXPECT_EQ(a->trackCount(), c.tracks);
        }
    }
}

// The load succeeds but still leaves an error behind: the track rejects bone -3 and stays at -1.
// So a recorded error alone does not mean that loading failed.
TEST_F(SkXmlFiles, NegativeTrackBoneIsRefusedByTheTrackAndLoadingGoesOn) {
    auto a = skxml::parseAnimation(R"(<ANIMATION DURATION="1" NUMTRACKS="1"><TRACK BONEID="-3" NUMKEYFRAMES="1">
        <KEYFRAME TIME="0"><TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION></KEYFRAME></TRACK></ANIMATION>)",
                                   "doc", nullptr);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->trackList().front()->getTrackBone(), -1);
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_BAD_HANDLE);
}

// Builds one VERTEX whose NUMINFLUENCES agrees with the INFLUENCE elements it holds. extra goes
// between NORM and TEXCOORD, the place for the collapse elements.
std::string vertex(const char* extra = "", int influences = 0) {
    std::string v = "<VERTEX NUMINFLUENCES=\"" + std::to_string(influences) +
                    "\"><POS>0 0 0</POS><NORM>0 0 1</NORM>" + extra + "<TEXCOORD>0.5 0.25</TEXCOORD>";
    for (int i = 0; i < influences; ++i) v += "<INFLUENCE ID=\"1\">0.5</INFLUENCE>";
    return v + "</VERTEX>";
}

// v, f and s are the announced counts and are not derived from the elements passed in, which lets
// a case promise more than it delivers. The defaults fit three vertices, one face and no springs.
std::string submesh(const std::string& vertices, const std::string& rest, int v = 3, int f = 1, int s = 0) {
    return "<MESH NUMSUBMESH=\"1\"><SUBMESH MATERIAL=\"2\" NUMVERTICES=\"" + std::to_string(v) + "\" NUMFACES=\"" +
           std::to_string(f) + "\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"" + std::to_string(s) +
           "\" NUMTEXCOORDS=\"1\">" + vertices + rest + "</SUBMESH></MESH>";
}

// Each damaged mesh in the table must be refused as a whole, with code 5 and no mesh. The limits
// are tight: with three vertices the ids 0 to 2 are valid, so 3 already fails, and 65536 must not
// pass as 0 by being cut to 16 bits. Announced counts are checked too, negative or huge ones
// included. An empty mesh with NUMSUBMESH 0 is valid.
TEST_F(SkXmlFiles, MeshElementsTable) {
    const std::string three = vertex() + vertex() + vertex();
    const std::string face = "<FACE VERTEXID=\"1 2 0\"/>";
    const struct {
        const char* what;
        std::string text;
        int32_t code;
    } cases[] = {
        {"valid", submesh(three, face), 0},
        {"NUMSUBMESH 0", "<MESH NUMSUBMESH=\"0\"/>", 0},
        {"fewer vertices than announced", submesh(vertex() + vertex(), face), 5},
        {"face id 65536", submesh(three, "<FACE VERTEXID=\"0 1 65536\"/>"), 5},
        {"face id beyond the vertices", submesh(three, "<FACE VERTEXID=\"0 1 3\"/>"), 5},
        {"negative NUMINFLUENCES", submesh(vertex() + vertex() + "<VERTEX NUMINFLUENCES=\"-1\"><POS>0 0 0</POS><NORM>0 0 1</NORM><TEXCOORD>0 0</TEXCOORD></VERTEX>", face), 5},
        {"COLLAPSEID without COLLAPSECOUNT", submesh(vertex("<COLLAPSEID>0</COLLAPSEID>") + vertex() + vertex(), face), 5},
        {"influence element missing", submesh(vertex("", 0) + vertex() + "<VERTEX NUMINFLUENCES=\"2\"><POS>0 0 0</POS><NORM>0 0 1</NORM><TEXCOORD>0 0</TEXCOORD><INFLUENCE ID=\"0\">1</INFLUENCE></VERTEX>", face), 5},
        {"POS without text", submesh("<VERTEX NUMINFLUENCES=\"0\"><POS/><NORM>0 0 1</NORM><TEXCOORD>0 0</TEXCOORD></VERTEX>" + vertex() + vertex(), face), 5},
        {"huge NUMVERTICES", submesh(three, face, 2000000000), 5},
        {"negative NUMFACES", submesh(three, "", 3, -1), 5},
        {"SUBMESH without MATERIAL", "<MESH NUMSUBMESH=\"1\"><SUBMESH NUMVERTICES=\"0\" NUMFACES=\"0\" NUMLODSTEPS=\"0\" NUMSPRINGS=\"0\" NUMTEXCOORDS=\"0\"/></MESH>", 5},
        {"spring id beyond the vertices", submesh(three, "<SPRING VERTEXID=\"0 5\" COEF=\"1\" LENGTH=\"1\"/>" + face, 3, 1, 1), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sktest::clearError();
        auto m = skxml::parseMesh(c.text, "doc");
        EXPECT_EQ(static_cast<bool>(m), c.code == 0);
        EXPECT_EQ(SkLastError::lastErrorCode(), c.code);
    }
}

TEST_F(SkXmlFiles, VerticesFacesAndMapsReadAsWritten) {
    // Flips the texture coordinate: v 0.25 in the text is read as 1 - 0.25 = 0.75.
    SkFileReader::setReadFlags(SkFileReader::READ_INVERT_V);
    auto m = skxml::parseMesh(
        submesh(vertex("", 1) + vertex("<COLLAPSEID>0</COLLAPSEID><COLLAPSECOUNT>2</COLLAPSECOUNT>") + vertex(),
                "<FACE VERTEXID=\"1 2 0\"/>"),
        "doc");
    ASSERT_TRUE(m);
    const SkCoreMeshPart& part = *m->part(0);
    // Without collapse elements a vertex reads as collapse id -1 and count 0; vertex 1, which has
    // both, keeps its own values.
    EXPECT_EQ(part.vertices()[0].collapseId, -1);
    EXPECT_EQ(part.vertices()[0].faceCollapseCount, 0);
    EXPECT_EQ(part.vertices()[1].collapseId, 0);
    EXPECT_EQ(part.vertices()[1].faceCollapseCount, 2);
    ASSERT_EQ(part.vertices()[0].influences.size(), 1u);
    EXPECT_EQ(part.vertices()[0].influences[0].boneId, 1);
    EXPECT_EQ(part.vertices()[0].influences[0].weight, 0.5f);
    EXPECT_EQ(part.texCoords()[0][0].v, 0.75f);
    // No winding test in XML: the face stays 1, 2, 3 order as given.
    EXPECT_EQ(part.faces()[0].vertexId[0], 1);
    EXPECT_EQ(part.faces()[0].vertexId[1], 2);
    EXPECT_EQ(part.faces()[0].vertexId[2], 0);
    EXPECT_EQ(part.coreMaterialThreadId(), 2);

    auto r = skxml::parseMaterial(R"(<MATERIAL NUMMAPS="1"><AMBIENT>1 2 3 260</AMBIENT><DIFFUSE>0 0 0 0</DIFFUSE>
        <SPECULAR>9 9 9 9</SPECULAR><SHININESS>4.5</SHININESS><MAP>a.dds</MAP><MAP>b</MAP><map>c</map><MAP>d</MAP></MATERIAL>)",
                                  "doc");
    ASSERT_TRUE(r);
    // NUMMAPS says 1, but all four maps are read: unlike NUMTRACKS, this count does not limit the
    // list. The lower-case map counts as well.
    EXPECT_EQ(r->mapCount(), 4);
    EXPECT_EQ(r->mapList()[2].filename, "c");
    EXPECT_EQ(r->getAmbientColor().alpha, 4);  // 260 kept in 8 bits
    EXPECT_EQ(r->getShininess(), 4.5f);
}

// Each skeleton in the table must fail with code 5, including text without any element, where
// other kinds report 4. In the first case the bone names itself as parent and child. The two
// nesting cases hold thousands of opening brackets or tags, so the parser has to give up with an
// error before such depth can exhaust the stack.
TEST_F(SkXmlFiles, DamagedSkeletonsAndDocumentsFail) {
    const struct {
        const char* what;
        std::string text;
        int32_t code;
    } cases[] = {
        {"child naming the wrong bone", R"(<SKELETON><BONE NAME="a"><TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION><LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION><PARENTID>0</PARENTID><CHILDID>0</CHILDID></BONE></SKELETON>)", 5},
        {"bone without NAME", R"(<SKELETON><BONE><TRANSLATION>0 0 0</TRANSLATION><ROTATION>0 0 0 1</ROTATION><LOCALTRANSLATION>0 0 0</LOCALTRANSLATION><LOCALROTATION>0 0 0 1</LOCALROTATION><PARENTID>-1</PARENTID></BONE></SKELETON>)", 5},
        {"elements out of order", R"(<SKELETON><BONE NAME="a"><ROTATION>0 0 0 1</ROTATION><TRANSLATION>0 0 0</TRANSLATION></BONE></SKELETON>)", 5},
        {"other element among bones", R"(<SKELETON><JOINT/></SKELETON>)", 5},
        {"no element at all", "just text", 5},
        {"deep nesting", std::string(5000, '<') , 5},
        {"deeply nested elements", [] { std::string t; for (int i = 0; i < 3000; ++i) t += "<a>"; for (int i = 0; i < 3000; ++i) t += "</a>"; return t; }(), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sktest::clearError();
        EXPECT_FALSE(skxml::parseSkeleton(c.text, "doc"));
        EXPECT_EQ(SkLastError::lastErrorCode(), c.code);
    }
    // Other kinds refuse text that is no document with error 4.
    sktest::clearError();
    EXPECT_FALSE(skxml::parseMaterial("<MATERIAL><AMBIENT>", "doc"));
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
    // The detail is the name given to the parser, since there is no file path.
    EXPECT_EQ(SkLastError::lastErrorDetail(), "doc");
    sktest::clearError();
    EXPECT_FALSE(SkFileReader::loadSkeleton(path("missing.xsf")));
    // A missing file gives the same code as text that is no document.
    EXPECT_EQ(SkLastError::lastErrorCode(), SkLastError::ERR_NO_FILE);
}

}  // namespace
