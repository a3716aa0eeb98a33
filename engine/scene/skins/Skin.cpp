/*
 * Loads skins from text, from binary files or from records embedded in another stream, and gets
 * their texture maps and shaders ready. loadSkinFile looks for a live skin before it loads one;
 * finish then parses the file's buffer and calls prepareTexMaps, which opens a stream for each
 * layer kept in a file. Those streams may still be loading, so resolveTexMaps is called again
 * through ensureLoaded until the groups report their layers complete. Until then the open streams
 * are held in pendingTexMaps, indexed like the groups and their layers. The texture-load
 * parameters of a skin are pushed around the calls that load its textures.
 */
#include "engine/scene/skins/Skin.h"

#include <cstring>
#include <memory>

#include "engine/scene/skins/SkinFiles.h"
#include "engine/scene/skins/SkinParser.h"
#include "glrender/device/DeviceCaps.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/FileStream.h"
#include "vfs/KernelConfig.h"
#include "vfs/KernelFiles.h"
#include "vfs/ResLoader.h"
#include "vfs/StreamApi.h"

namespace vexel::engine {

namespace {

constexpr uint32_t kOpenRead = 1, kOpenText = 16;

// Looked up by name on each call and not kept, so callers must expect null, which they also get
// when the object of that name is of another type.
glrender::IRenderDevice* findDevice() {
    return dynamic_cast<glrender::IRenderDevice*>(kernel::l3Kernel_FindObject("$RenderDevice"));
}

// Pushes a skin's two texture-load parameters for one scope.
class TexLoadScope {
public:
    TexLoadScope(int32_t a, int32_t b) { glrender::PushTexLoadParams(static_cast<uint32_t>(a), static_cast<uint32_t>(b)); }
    ~TexLoadScope() { glrender::PopTexLoadParams(); }
    // A copy would pop the parameters a second time and unbalance the stack.
    TexLoadScope(const TexLoadScope&) = delete;
    TexLoadScope& operator=(const TexLoadScope&) = delete;
};

// The tail block of a binary skin: an embedded texture-map record.
bool skipTail(kernel::StreamBuffer* stream) {
    // A zero byte means that no record follows; any other value is followed by a texture map,
    // which is stepped over without being created.
    uint8_t tail = 0;
    if (!readU8(stream, tail)) return false;
    return tail == 0 || glrender::SkipTexMap(stream);
}

bool hasPrefix(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Borrowed, not owned: a configuration set here has to outlive the shader loads that use it. Null
// selects the fallback in skinFileConfig.
kernel::KernelConfig* g_config = nullptr;

// The texture-load parameters of the skin loadSkinFile is creating. A skin
// loaded without the loader thread is read and finished, texture maps and
// all, inside l3Kernel_LoadResource: it must hold its parameters from the
// start, not only once the call returns.
struct CreatingParams {
    bool active = false;
    int32_t a = 0, b = 0;
};
// One per thread, so a skin constructed on another thread doesn't see these values; loadSkinFile
// sets its parameters after the load call returns.
thread_local CreatingParams g_creating;

}  // namespace

// Takes the parameters loadSkinFile has put up for this thread, since finish may need them before
// the load call returns.
Skin::Skin() {
    if (g_creating.active) {
        texLoadParamA = g_creating.a;
        texLoadParamB = g_creating.b;
    }
}

Skin::~Skin() { closePending(); }

// The skin owns these streams from opening to closing. Both the destructor and prepareTexMaps come
// through here, so a skin that is destroyed or prepared again while maps are still loading doesn't
// leak them.
void Skin::closePending() {
    for (auto& group : pendingTexMaps) {
        for (kernel::FileStream*& stream : group) {
            if (stream) kernel::l3Kernel_CloseStream(stream);
            stream = nullptr;
        }
    }
    pendingTexMaps.clear();
}

glrender::TexMapGroup* Skin::getTexMapGroup(int32_t index) const {
    return index >= 0 && index < getTexMapGroupCount() ? texMapGroups[static_cast<size_t>(index)].get() : nullptr;
}

void Skin::setTexMapGroup(int32_t index, glrender::TexMapGroup* group) {
    if (index >= 0 && index < getTexMapGroupCount()) texMapGroups[static_cast<size_t>(index)].reset(group);
}

// Shrinking from 5 to 3 drops the last two groups; growing from 3 to 5 creates two new ones and
// keeps the first three. If a group can't be created its slot holds null, which is why the loops
// over the groups test for it.
void Skin::setTexMapGroupCount(int32_t count) {
    if (count < 0) count = 0;
    const size_t n = static_cast<size_t>(count);
    if (n < texMapGroups.size()) {
        texMapGroups.resize(n);
        return;
    }
    while (texMapGroups.size() < n) {
        texMapGroups.emplace_back(
            dynamic_cast<glrender::TexMapGroup*>(kernel::l3Kernel_CreateObject("TexMapGroup")));
    }
}

// Parses text already in memory and marks the skin loaded. Opening the layer streams isn't done by
// this method itself; that is the work of prepareTexMaps.
bool Skin::load(const char* text) {
    if (text == nullptr) {
        kernel::logInfo("[Skin::load] The Param sText can't be NULL.\n");
        return false;
    }
    if (!parseSkinText(this, text, nullptr, getBaseDir())) return false;
    setState(kStateLoaded);
    return true;
}

// Reads, in this order, the shader name, a reserved text, the group count, the groups and the
// tail. Everything goes into locals first and the members are assigned only when the whole record
// was good, so a failure leaves the skin's fields as they were. The stream position isn't put back
// here; readEmbeddedSkin does that itself.
bool Skin::readBinary(kernel::StreamBuffer* stream) {
    std::string shader, reservedText;
    uint32_t groupCount = 0;
    if (!readCountedText(stream, shader) || !readCountedText(stream, reservedText) || !readU32(stream, groupCount))
        return false;
    // Every group takes at least nine bytes (eight presence pairs and a
    // count), so a count beyond the bytes left is malformed.
    if (groupCount > (stream->size - stream->position) / 9) return false;
    std::vector<utils::AutoRef<glrender::TexMapGroup>> groups;
    groups.reserve(groupCount);
    for (uint32_t i = 0; i < groupCount; ++i) {
        glrender::TexMapGroup* group = nullptr;
        {
            // The inner block ends the scope right after the read, so the parameters are popped
            // before the result is examined.
            TexLoadScope scope(texLoadParamA, texLoadParamB);
            group = glrender::ReadTexMapGroup(stream, getBaseDir(), getPriority());
        }
        if (group == nullptr) return false;
        groups.emplace_back(group);
    }
    if (!skipTail(stream)) return false;
    // Going through c_str() ends the name at its first zero byte, in case the counted text
    // includes one.
    shaderName = shader.c_str();
    reserved = std::move(reservedText);
    texMapGroups = std::move(groups);
    return true;
}

bool Skin::read() { return l3Resource::read(); }

// Parses the buffer if the stream has loaded one, then starts on the texture maps. Without a
// loaded stream the parsing is skipped and the groups the skin already has are prepared.
bool Skin::finish() {
    kernel::FileStream* stream = getStream();
    if (stream != nullptr && stream->getState() == kernel::FileStream::kLoaded && stream->GetBuffer() != nullptr) {
        const char* data = stream->GetBuffer();
        const uint32_t size = stream->GetSize();
        bool ok;
        // Text skins begin with two exclamation marks; everything else is taken as binary. The
        // size test keeps the look at the second character inside the buffer.
        if (size >= 2 && data[0] == '!' && data[1] == '!') {
            ok = parseSkinText(this, data, nullptr, getBaseDir());
        } else {
            // Wraps the stream's own buffer without copying it, so body is only good while the
            // stream keeps that buffer. The cast is needed because data isn't a const pointer.
            kernel::StreamBuffer body;
            body.data = const_cast<char*>(data);
            body.size = size;
            std::string source;
            // A binary file has one more text, the source name, in front of the record that
            // readBinary expects.
            ok = readCountedText(&body, source) && readBinary(&body);
            if (ok) sourceName = std::move(source);
        }
        if (!ok) {
            // The failure is recorded on the skin, since later calls of ensureLoaded and
            // loadSkinFile go by this flag. Neither the texture maps nor the base class's finish
            // are reached.
            setLoadFailed(true);
            return false;
        }
    }
    // The result is ignored on purpose of the flow: layers still loading are no failure here, and
    // ensureLoaded asks again.
    prepareTexMaps(findDevice());
    return l3Resource::finish();
}

// Meant to be called repeatedly, since each call also moves the pending texture maps on. False may
// mean not yet or failed; isLoadFailed tells whether the skin file itself failed.
bool Skin::ensureLoaded() {
    if (!vxRes::ensureLoaded()) return false;
    if (isLoadFailed()) return false;
    return resolveTexMaps();
}

// Layers named with the "$LM-" prefix get their map from the device at once; for the others a
// .texmap stream is opened and left to resolveTexMaps. Returns true only if all groups are already
// complete.
bool Skin::prepareTexMaps(glrender::IRenderDevice* device) {
    closePending();
    // Has to match texMapGroups index for index, because resolveTexMaps uses the same i and j for
    // the stream and for the layer it fills.
    pendingTexMaps.resize(texMapGroups.size());
    for (size_t i = 0; i < texMapGroups.size(); ++i) {
        glrender::TexMapGroup* group = texMapGroups[i].get();
        if (group == nullptr) continue;
        const uint32_t layers = group->GetLayerCount();
        pendingTexMaps[i].assign(layers, nullptr);
        for (uint32_t j = 0; j < layers; ++j) {
            const char* name = group->GetLayerName(j);
            if (name == nullptr || !group->NeedsLookup(j)) continue;
            if (hasPrefix(name, "$LM-")) {
                if (device == nullptr) continue;
                // Skips the four characters of the prefix: "$LM-maps/wall.tga" becomes
                // "maps/wall.tga".
                const std::string path = name + 4;
                // Asking the device first lets layers that name the same path share one map; the
                // settings below are applied only to a newly allocated one.
                glrender::ITexMap* map = device->LookupTexMap(path.c_str());
                if (map == nullptr) {
                    map = device->AllocTexMap(glrender::TEXMAP_NORMAL, path.c_str());
                    if (map == nullptr) continue;
                    map->address[0] = map->address[1] = glrender::WRAP_CLAMPTOEDGE;
                    map->filter[0] = glrender::FILTER_LINEAR_MIPMAP_LINEAR;
                    map->filter[1] = glrender::FILTER_LINEAR;
                    map->coordSource = 0;
                    map->mipmap = 1;
                    map->anisotropic = 1;
                    map->hasTransform = 0;
                    TexLoadScope scope(texLoadParamA, texLoadParamB);
                    glrender::ITexture* texture = device->LoadTexture(path.c_str(), path.c_str(), 128, -1);
                    // If the texture can't be loaded, the map is still given to the layer, just
                    // without a texture.
                    if (texture != nullptr) map->SetTexture(texture);
                }
                group->SetLayerMap(j, map);
                continue;
            }
            // A name starting with a slash is used unchanged and has to bring its own extension.
            // Otherwise the parts are joined as they stand, "skins/" and "wall" giving
            // "skins/wall.texmap"; no separator is added, so the base directory must end in one.
            const std::string path =
                name[0] == '/' ? std::string(name) : std::string(getBaseDir()) + name + ".texmap";
            pendingTexMaps[i][j] = kernel::l3Kernel_OpenStream(path.c_str(), kOpenRead | kOpenText, true, getPriority());
        }
    }
    return resolveTexMaps();
}

// One polling step: turns each stream that has finished into a texture map and leaves the others
// for the next call. It goes through all groups even after finding one incomplete, so that every
// stream gets its turn.
bool Skin::resolveTexMaps() {
    bool ready = true;
    for (size_t i = 0; i < texMapGroups.size(); ++i) {
        // The groups may have grown since prepareTexMaps ran; those beyond the pending table have
        // no streams, but their layers are still checked.
        if (i < pendingTexMaps.size()) {
            auto& pending = pendingTexMaps[i];
            for (size_t j = 0; j < pending.size(); ++j) {
                kernel::FileStream* stream = pending[j];
                if (stream == nullptr) continue;
                const int32_t state = stream->getState();
                // Still loading: the stream stays in its slot and is looked at again on the next
                // call.
                if (state == kernel::FileStream::kNotLoaded) continue;
                if (state == kernel::FileStream::kLoaded && texMapGroups[i]) {
                    if (glrender::IRenderDevice* device = findDevice()) {
                        glrender::ITexMap* map = nullptr;
                        {
                            TexLoadScope scope(texLoadParamA, texLoadParamB);
                            int32_t line = 0;
                            map = device->LoadTexMap(stream->GetBuffer(), &line);
                        }
                        if (map != nullptr) {
                            map->SetBaseDirectory(getBaseDir());
                            texMapGroups[i]->SetLayerMap(static_cast<uint32_t>(j), map);
                        }
                    }
                }
                // A failed stream is closed as well: its layer stays
                // unresolved and the skin not ready.
                kernel::l3Kernel_CloseStream(stream);
                // Cleared so that neither a later call nor closePending closes the stream again.
                pending[j] = nullptr;
            }
        }
        // An empty group slot doesn't hold the skin back; only an existing group with incomplete
        // layers does.
        if (texMapGroups[i] && !texMapGroups[i]->checkLayers()) ready = false;
    }
    return ready;
}

void setSkinFileConfig(kernel::KernelConfig* config) { g_config = config; }

// The fallback is constructed on the first call that finds no configuration set, and it is kept
// from then on.
kernel::KernelConfig& skinFileConfig() {
    if (g_config != nullptr) return *g_config;
    static kernel::KernelConfig mainConfig;
    return mainConfig;
}

// Leaves out null unless a usable skin was found or loaded. For "a.skin" it tries a live object
// "a.skin", then a live "a.skinb", then the file "a.skinb", and last the text file "a.skin". A
// name already ending in b is loaded directly if no live object has it.
void loadSkinFile(utils::AutoRef<Skin>& out, kernel::l3Object* object, const char* baseDir, const char* path,
                  int32_t priority, int32_t texLoadParamA, int32_t texLoadParamB) {
    (void)object;
    out = nullptr;
    if (path == nullptr || *path == '\0') return;
    bool pushed = false;
    // Only a relative path is resolved against baseDir. The directory pushed here is popped at the
    // very end, so an early return in between would leave the current directory changed.
    if (baseDir != nullptr && *baseDir != '\0' && path[0] != '/' && path[0] != '\\') {
        kernel::l3Kernel_PushDir();
        kernel::l3Kernel_SetCurrentDirectory(baseDir);
        pushed = true;
    }
    char normalized[260] = {};
    // The size needed first: a path that does not fit is refused, not cut.
    const int32_t needed = kernel::l3Kernel_NormalizePath(path, nullptr, 0);
    if (needed > 1 && needed <= static_cast<int32_t>(sizeof(normalized)) &&
        kernel::l3Kernel_NormalizePath(path, normalized, sizeof(normalized)) == 0 && normalized[0] != '\0') {
        const std::string name = normalized;
        auto loadAs = [&](const std::string& file, bool cache) {
            g_creating = {true, texLoadParamA, texLoadParamB};
            // Held here, so that a skin that failed to load is let go (to the
            // cache or gone) instead of living on with no holder.
            utils::AutoRef<Skin> skin(kernel::l3Kernel_LoadResource("Skin", file.c_str(), cache, priority, false));
            // Switched off right after the load, or the next skin constructed on this thread for
            // another reason would take over these parameters.
            g_creating = {};
            if (skin && !skin->isLoadFailed()) {
                // Needed for a skin that was constructed where g_creating wasn't active. Only
                // loads get here; a live skin found below keeps the parameters it has.
                skin->texLoadParamA = texLoadParamA;
                skin->texLoadParamB = texLoadParamB;
                out = skin;
            }
        };
        // A live skin whose load failed is no result: drawing with it would
        // draw untextured, and loading it again only finds it failed.
        auto usable = [](kernel::l3Object* object) {
            auto* skin = dynamic_cast<Skin*>(object);
            return skin != nullptr && !skin->isLoadFailed() ? skin : nullptr;
        };
        if (kernel::l3Object* live = kernel::l3Kernel_FindObject(name.c_str()); live != nullptr) {
            // A live object of this name settles the matter: if it is a failed skin or no skin at
            // all, out stays null and no file is tried.
            out = usable(live);
        } else if (name.back() == 'b' || name.back() == 'B') {
            loadAs(name, true);
        } else {
            const std::string binary = name + "b";
            if (kernel::l3Object* liveBinary = kernel::l3Kernel_FindObject(binary.c_str()); liveBinary != nullptr) {
                out = usable(liveBinary);
            } else if (kernel::l3Kernel_Exists(binary.c_str())) {
                loadAs(binary, true);
            } else {
                // The text form is the only one loaded with the cache argument off.
                loadAs(name, false);
            }
        }
    }
    if (pushed) kernel::l3Kernel_PopDir();
}

// Reads a skin stored inside another stream. If a skin of that name is already live, it is
// returned and the record is only stepped over, so the stream ends up behind the record in both
// cases.
bool readEmbeddedSkin(utils::AutoRef<Skin>& out, kernel::StreamBuffer* stream, const char* baseDir) {
    if (stream == nullptr) return false;
    const uint32_t start = stream->position;
    std::string name;
    if (!readCountedText(stream, name)) return false;
    const std::string objectName = name.c_str();
    if (auto* live = dynamic_cast<Skin*>(kernel::l3Kernel_FindObject(objectName.c_str()))) {
        uint32_t groups = 0;
        // Steps through the same layout as readBinary, with the same limit on the group count. A
        // change to the record there has to be made here too, or everything after the record would
        // be read from the wrong position.
        bool ok = skipCountedText(stream) && skipCountedText(stream) && readU32(stream, groups) &&
                  groups <= (stream->size - stream->position) / 9;
        for (uint32_t i = 0; ok && i < groups; ++i) ok = glrender::TexMapGroup::seek(stream);
        if (!ok || !skipTail(stream)) {
            stream->position = start;
            return false;
        }
        live->setState(kernel::vxRes::kStateLoaded);
        out = live;
        return true;
    }
    // Read unnamed and named only once whole, so that a bad record leaves no
    // skin of that name behind (not even in the resource cache).
    utils::AutoRef<Skin> skin(kernel::l3Kernel_CreateObject("Skin"));
    if (!skin) {
        stream->position = start;
        return false;
    }
    skin->sourceName = objectName;
    skin->setBaseDir(baseDir);
    if (!skin->readBinary(stream)) {
        // Back to where the name began, undoing whatever part of the record was consumed.
        stream->position = start;
        return false;
    }
    // A record with an empty name gives a skin that stays unnamed.
    if (!objectName.empty()) skin->renameObject(objectName);
    skin->setState(kernel::vxRes::kStateLoaded);
    out = skin;
    return true;
}

// Returns the device's shader of that name if it has one; otherwise finds the .shader file, reads
// it and has the device build it. Null means that the file wasn't found, opened or read, or that
// the device returned no shader.
glrender::IShader* loadShader(glrender::IRenderDevice* device, const char* baseDir, const char* name) {
    if (device == nullptr || name == nullptr) return nullptr;
    if (glrender::IShader* known = device->LookupShader(name)) return known;
    const std::string file = std::string(name) + ".shader";
    kernel::KernelConfig& config = skinFileConfig();
    std::string found;
    kernel::FileStream* stream = nullptr;
    // The search runs in two rounds that differ in the last argument, 0 and then 1. The second
    // round is used both when the first finds nothing and when the file it found can't be opened.
    if (config.seekFilePath("shader", baseDir, file.c_str(), &found, 0, 0)) {
        stream = kernel::l3Kernel_OpenStream(found.c_str(), kOpenRead | kOpenText, false, 0);
        if (stream == nullptr) {
            if (!config.seekFilePath("shader", baseDir, file.c_str(), &found, 0, 1)) {
                kernel::logInfo("[IShader *loadShader]%s NOT FOUND.\r\n", file.c_str());
                return nullptr;
            }
            stream = kernel::l3Kernel_OpenStream(found.c_str(), kOpenRead | kOpenText, false, 0);
            if (stream == nullptr) {
                kernel::logInfo("[IShader *loadShader]Open file <%s> failed.\r\n", found.c_str());
                return nullptr;
            }
        }
    } else if (config.seekFilePath("shader", baseDir, file.c_str(), &found, 0, 1)) {
        stream = kernel::l3Kernel_OpenStream(found.c_str(), kOpenRead | kOpenText, true, 0);
        if (stream == nullptr) {
            kernel::logInfo("[IShader *loadShader]Open file <%s> failed.\r\n", found.c_str());
            return nullptr;
        }
    } else {
        kernel::logInfo("[IShader *loadShader]%s NOT FOUND.\r\n", file.c_str());
        return nullptr;
    }
    // The return value is dropped; the state read afterwards decides. A stream that isn't loaded
    // by then is closed and given up, not polled later as the texture maps are.
    stream->isComplete();
    if (stream->getState() != kernel::FileStream::kLoaded) {
        kernel::logInfo("[IShader *loadShader]wait Openning file <%s> failed.\r\n", found.c_str());
        kernel::l3Kernel_CloseStream(stream);
        return nullptr;
    }
    int32_t line = 0;
    glrender::IShader* shader = device->LoadShader(stream->GetBuffer(), &line);
    // Closed only after LoadShader has run, because the text it parses is the stream's own buffer.
    kernel::l3Kernel_CloseStream(stream);
    return shader;
}

// Loads the .shader files directly inside one directory. False means only that the directory is
// missing or not given; a shader that fails to load is logged or skipped and the result is still
// true.
bool preloadShaders(glrender::IRenderDevice* device, const char* directory) {
    if (directory == nullptr || *directory == '\0' || !kernel::l3Kernel_IsDirectory(directory)) return false;
    kernel::l3Kernel_PushDir();
    kernel::l3Kernel_SetCurrentDirectory(directory);
    // The names first: loading may change the current directory's listing.
    std::vector<std::string> names;
    // Stays negative if the search never opened, in which case there is nothing to close below.
    int32_t handle = -1;
    for (const char* entry = kernel::l3Kernel_FindFirst("", &handle); entry != nullptr;
         entry = kernel::l3Kernel_FindNext(handle)) {
        names.emplace_back(entry);
    }
    if (handle >= 0) kernel::l3Kernel_FindClose(handle);
    for (const std::string& entry : names) {
        // Seven is the length of ".shader", so a file called just that, with no name in front, is
        // passed over. "water.shader" has 12 characters and is loaded as "water". The comparison
        // is case-sensitive.
        if (entry.size() <= 7 || entry.compare(entry.size() - 7, 7, ".shader") != 0) continue;
        // The entry is a bare name, so this test relies on the current directory set above.
        if (kernel::l3Kernel_IsDirectory(entry.c_str())) continue;
        loadShader(device, directory, entry.substr(0, entry.size() - 7).c_str());
    }
    kernel::l3Kernel_PopDir();
    return true;
}

}  // namespace vexel::engine
