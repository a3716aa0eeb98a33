// Shaders, their passes and the per-device registry; loading shader texts
// through the device; the binary skip of a stored shader.
#include "GuiShaderTexts.h"
#include "MaterialDevice.h"
#include "MaterialTestSupport.h"

namespace {

using namespace vexel::glrender;
using ferro::test::MaterialDeviceTest;
using ferro::test::MemoryFile;
using ferro::test::RenderLogCapture;
using ferro::test::streamOver;

class ShaderManagerTest : public MaterialDeviceTest {};

// The device labels passes in the order it makes them, so the destroyed list shows both which
// passes went back and in what order.
TEST_F(ShaderManagerTest, PassesComeFromTheDeviceAndGoBackInReverse) {
    IShader* shader = device->AllocShader("s");
    ASSERT_NE(shader, nullptr);
    for (int i = 0; i < 3; ++i) ASSERT_NE(shader->AddPass(), nullptr);
    EXPECT_EQ(shader->GetPassCount(), 3);

    // A refused pass must not take up a slot: AddPass returns null and the count stays at 3.
    device->refusePasses = true;
    EXPECT_EQ(shader->AddPass(), nullptr);
    EXPECT_EQ(shader->GetPassCount(), 3);

    // The returned 3 matches the three passes held, and the last pass is checked to see that the
    // device reached the end of the list.
    EXPECT_EQ(shader->SetDevice(device.get()), 3);
    EXPECT_EQ(shader->GetPass(2)->device, device.get());
    shader->RemoveAllPasses();
    EXPECT_EQ(device->destroyed, (std::vector<std::string>{"3", "2", "1"}));
    EXPECT_EQ(shader->GetPassCount(), 0);
}

// With two passes the valid indices are 0 and 1, so -1 and 2 test both edges. Each bad call has to
// log its own message with the index and leave the shader as it was.
TEST_F(ShaderManagerTest, InvalidPassIndicesAreLoggedAndChangeNothing) {
    RenderLogCapture log;
    IShader* shader = device->AllocShader("s");
    shader->AddPass();
    shader->AddPass();
    EXPECT_EQ(shader->GetPass(-1), nullptr);
    EXPECT_EQ(shader->GetPass(2), nullptr);
    EXPECT_EQ(log.count("[IShader::GetPass] Invalid pass index: -1.\n"), 1);
    EXPECT_EQ(log.count("[IShader::GetPass] Invalid pass index: 2.\n"), 1);
    shader->RemovePass(2);
    EXPECT_EQ(shader->GetPassCount(), 2);
    EXPECT_EQ(log.count("[IShader::RemovePass] Invalid pass index: 2.\n"), 1);

    // Only an address is needed to compare what is stored with what comes back; no TexMapGroup is
    // built here.
    auto* group = reinterpret_cast<TexMapGroup*>(device->tokens);
    shader->SetTexMapGroup(5, group);
    EXPECT_EQ(shader->GetTexMapGroup(5), nullptr);
    EXPECT_EQ(log.count("[IShader::SetTexMapGroup] Invalid pass index: 5.\n"), 1);
    EXPECT_EQ(log.count("[IShader::GetTexMapGroup] Invalid pass index: 5.\n"), 1);
    // Setting the group of pass 1 must not show up at pass 0, which still answers null.
    shader->SetTexMapGroup(1, group);
    EXPECT_EQ(shader->GetTexMapGroup(1), group);
    EXPECT_EQ(shader->GetTexMapGroup(0), nullptr);

    // Removing the first pass closes the gap: pass "1" goes back to the device and pass "2" moves
    // down to index 0.
    shader->RemovePass(0);
    EXPECT_EQ(device->destroyed, (std::vector<std::string>{"1"}));
    EXPECT_EQ(shader->GetPass(0)->GetName(), std::string("2"));
}

// Covers one name's whole life: allocation, a refused duplicate, lookup, freeing, and a second
// shader that shares a registered name.
TEST_F(ShaderManagerTest, RegistryByName) {
    RenderLogCapture log;
    IShader* first = device->AllocShader("water");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(device->AllocShader("water"), nullptr);
    EXPECT_EQ(log.count("[IShaderManager::AllocShader] Shader <water> already exists.\n"), 1);
    EXPECT_EQ(device->LookupShader("water"), first);
    // Names are matched case-sensitively, so "Water" does not find "water".
    EXPECT_EQ(device->LookupShader("Water"), nullptr);

    // Null arguments are refused with one message per entry point, and the calls return null where
    // they return anything.
    EXPECT_EQ(device->AllocShader(nullptr), nullptr);
    EXPECT_EQ(device->LookupShader(nullptr), nullptr);
    device->FreeShader(nullptr);
    EXPECT_EQ(log.count("[IShaderManager::AllocShader] Invalid arguments: 0x00000000.\n"), 1);
    EXPECT_EQ(log.count("[IShaderManager::LookupShader] Invalid arguments: 0x00000000.\n"), 1);
    EXPECT_EQ(log.count("[IShaderManager::FreeShader] Invalid arguments: 0x00000000.\n"), 1);

    first->AddPass();
    device->FreeShader(first);
    // Freeing a shader also gives its single pass back to the device, besides removing the name
    // from the registry.
    EXPECT_EQ(device->destroyed.size(), 1u);
    EXPECT_EQ(device->LookupShader("water"), nullptr);
    EXPECT_EQ(device->shaders.GetShaderCount(), 0);

    // A shader the manager does not hold under its name is destroyed and
    // the registered one stays.
    IShader* registered = device->AllocShader("rock");
    // Built directly instead of through AllocShader, so the manager never registers it although
    // its name is taken. FreeShader ends its life, which is why no delete follows.
    auto* stray = new IShader("rock", device.get());
    stray->AddPass();
    device->FreeShader(stray);
    EXPECT_EQ(device->LookupShader("rock"), registered);
    // One pass came from the freed "water" shader and one from the stray, which makes two.
    EXPECT_EQ(device->destroyed.size(), 2u);
}

// The first call passes no buffer and gets the size, which counts the closing NUL; the second
// fills a buffer of exactly that size. Hence strlen is size - 1.
TEST_F(ShaderManagerTest, GetTextSizesThenCopies) {
    IShader* shader = device->LoadShader(ferro::test::kGuiShader, nullptr);
    ASSERT_NE(shader, nullptr);
    const int size = shader->GetText(nullptr, 0);
    ASSERT_GT(size, 1);
    std::vector<char> buffer(static_cast<size_t>(size), 'z');
    EXPECT_EQ(shader->GetText(buffer.data(), size), size);
    EXPECT_EQ(std::strlen(buffer.data()), static_cast<size_t>(size - 1));
    // The description has no pass array after the call. The shader's passes live in its pass
    // objects, which is where the comparison below takes them from.
    EXPECT_EQ(shader->description.passCount, 0);
    EXPECT_EQ(shader->description.passes, nullptr);

    // The text reads back to the same pass.
    ShaderDescription back;
    ASSERT_TRUE(ParseShaderText(buffer.data(), back, nullptr));
    EXPECT_STREQ(back.name, "GUI");
    // Flags and the fog and effect fields are left out, and only stage 0 is compared because the
    // text declares a single stage.
    ferro::test::expectSameDesc(shader->GetPass(0)->desc, back.passes[0], false, false, 1);
}

TEST_F(ShaderManagerTest, LoadingATextThroughTheDevice) {
    RenderLogCapture log;
    IShader* gui = device->LoadShader(ferro::test::kGuiLineZTestShader, nullptr);
    ASSERT_NE(gui, nullptr);
    EXPECT_EQ(device->LookupShader("GUILine_ZTest"), gui);
    ASSERT_EQ(gui->GetPassCount(), 1);
    const ShaderPassDesc& pass = gui->GetPass(0)->desc;
    EXPECT_STREQ(pass.GetName(), "");
    EXPECT_EQ(pass.GetStreamMask(), 0x80000001u);
    EXPECT_EQ(pass.GetPolygonMode(), 1);
    EXPECT_EQ(pass.GetNumberStages(), 1);
    // A freshly loaded pass is marked for rebuilding.
    EXPECT_TRUE(gui->GetPass(0)->rebuild);

    int32_t line = -1;
    // The text itself parses, but its name is taken. The line therefore stays at -1, which tells
    // this failure apart from a syntax error.
    EXPECT_EQ(device->LoadShader(ferro::test::kGuiLineZTestShader, &line), nullptr);
    EXPECT_EQ(line, -1);
    EXPECT_EQ(log.count("(Shader already exists.\n)"), 1);
    EXPECT_EQ(device->shaders.GetShaderCount(), 1);

    EXPECT_EQ(device->LoadShader("!!L3CS\nShader", &line), nullptr);
    // The text ends right after the keyword on its second line, so that is the line reported.
    EXPECT_EQ(line, 2);

    // A device that makes no passes leaves no half-built shader behind.
    device->refusePasses = true;
    EXPECT_EQ(device->LoadShader(ferro::test::kGuiShader, nullptr), nullptr);
    EXPECT_EQ(device->LookupShader("GUI"), nullptr);
}

// A stored shader: pass count, the passes, then the description header.
std::vector<char> storedShader(int passes, const char* name) {
    MemoryFile file;
    // The pass count is four bytes with the low byte first. Only the low byte is filled, so the
    // helper works for 0 to 255 passes.
    const uint8_t count[4] = {static_cast<uint8_t>(passes), 0, 0, 0};
    file.Write(count, 4);
    for (int i = 0; i < passes; ++i) {
        ShaderPassDesc pass;
        // The first pass has a name and later ones have none, so both forms of the name item are
        // skipped. Each key also goes into a different curve from pass to pass.
        pass.SetName(i == 0 ? "first" : nullptr);
        pass.BlendColor().GetDynamicValue(i % 4)->InsertKey(i, 1.0f);
        pass.write(&file);
    }
    ShaderDescription header;
    header.SetName(name);
    header.passCount = passes;
    header.WriteHeader(&file);
    return file.bytes();
}

// Runs with and without a shader name, since the header's length depends on it.
TEST(ShaderBinary, SeekSkipsExactlyTheStoredShader) {
    for (const char* name : {"named", static_cast<const char*>(nullptr)}) {
        std::vector<char> bytes = storedShader(2, name);
        const size_t length = bytes.size();
        bytes.push_back(42);  // the next record
        auto stream = streamOver(bytes);
        // The extra byte behind the record leaves room to overshoot, so the exact position check
        // catches a seek that goes one byte too far as well as one that stops early.
        ASSERT_TRUE(IShader::seek(&stream));
        EXPECT_EQ(stream.position, length);
        // Each shorter prefix, from the empty one to the record less its last byte, has to be
        // refused.
        for (size_t cut = 0; cut < length; ++cut) {
            std::vector<char> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
            auto shortStream = streamOver(part);
            EXPECT_FALSE(IShader::seek(&shortStream)) << "cut at " << cut;
        }
    }
    // A header without a name is 9 bytes.
    EXPECT_EQ(storedShader(0, nullptr).size(), 4u + 9u);
}

}  // namespace
