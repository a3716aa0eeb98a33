#include "basic/media/VideoPlayer.h"

#include <string_view>
#include <vector>

#include "basic/image/PixelFormat.h"
#include "basic/media/BGMusic.h"
#include "basic/media/HostPath.h"
#include "glrender/device/IRenderDevice.h"
#include "glrender/device/RenderTypes.h"
#include "glrender/device/ScreenQuad.h"
#include "glrender/device/VertexArray.h"
#include "glrender/material/IShader.h"
#include "glrender/texture/ITexMap.h"
#include "glrender/texture/ITexture.h"
#include "glrender/texture/TexMapGroup.h"
#include "glrender/window/IRenderWindow.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"
#include "platform/Text.h"
#include "platform/Window.h"
#include "vfs/KernelFiles.h"

namespace vexel::engine {

namespace {

// The texture name the frame lives under in the device.
constexpr const char* kFrameTexture = "$VideoPlayer.frame";
// The quad's second stream: two texture coordinates of layer 0.
constexpr uint32_t kTexCoords = glrender::TexCoordMask(0, 2);
// The kernel file API's read flag.
constexpr int kOpenRead = 1;

}  // namespace

VideoPlayer::~VideoPlayer() { releaseGraph(); }

VideoPlayer* VideoPlayer::getInstance() {
    static VideoPlayer instance;
    return &instance;
}

bool VideoPlayer::createGraph() {
    if (graph_) releaseGraph();
    if (!platform::media::isAvailable()) return false;
    graph_ = true;
    fileName_.clear();
    return true;
}

void VideoPlayer::releaseGraph() {
    pipeline_.reset();
    freeQuad();
    failedDevice_ = nullptr;
    frame_ = {};
    window_ = nullptr;
    left_ = top_ = right_ = bottom_ = 0;
    graph_ = false;
}

void VideoPlayer::stop() {
    if (pipeline_) pipeline_->stop();
    releaseGraph();
}

bool VideoPlayer::pause() { return pipeline_ && pipeline_->pause(); }

bool VideoPlayer::resume() { return pipeline_ && pipeline_->run(); }

bool VideoPlayer::fail() {
    // Nothing of a failed start is kept for the next one to find.
    releaseGraph();
    return false;
}

const char16_t* VideoPlayer::pathConv(const char* path) {
    if (path == nullptr || path[0] != '/' || std::string_view(path).back() == '/') {
        // The line is the system's own text; the log takes it in code page 936.
        static const std::string line =
            platform::convertText("[VideoPlayer::pathConv]: 路径无效 %s\r\n", platform::CodePage::Utf8,
                                  platform::CodePage::Cp936)
                .value_or("[VideoPlayer::pathConv]: invalid path %s\r\n");
        kernel::logError(line.c_str(), path ? path : "(null)");
        return nullptr;
    }
    std::string hostPath = mappedHostPath(path);
    for (char& c : hostPath)
        if (c == '\\') c = '/';
    widePath_ = platform::toUtf16(hostPath, platform::CodePage::Utf8, platform::Unmappable::Replace).value_or(u"");
    return widePath_.c_str();
}

bool VideoPlayer::openFile(const char* path) {
    // The media back end reads the host file behind the path. A file of the
    // remote store is on the disk only once it has been fetched: opening it
    // through the tree fetches it (a current copy is taken as it is).
    if (path != nullptr && path[0] == '/') {
        if (kernel::l3File* file = kernel::l3Kernel_OpenFile(path, kOpenRead)) kernel::l3Kernel_CloseFile(file);
    }
    const char16_t* wide = pathConv(path);
    if (wide == nullptr || *wide == u'\0') return false;
    auto host = platform::fromUtf16(wide, platform::CodePage::Utf8, platform::Unmappable::Fail);
    if (!host) return false;
    platform::media::OpenOptions options;
    options.kind = platform::media::Kind::Video;
    pipeline_ = platform::media::openPipeline(*host, options);
    return pipeline_ != nullptr;
}

bool VideoPlayer::play(const char* path, glrender::IRenderWindow* window) {
    if (path == nullptr || fileName_ == path) return false;
    if (!createGraph()) return fail();
    // The renderer draws into this window: it must be there with its device.
    if (window == nullptr || window->GetDevice() == nullptr) return fail();
    window_ = window;
    platform::Rect client{};
    if (!platform::getClientRect(window->GetHWND(), client)) return fail();
    setVideoPosition(client.left, client.top, client.right, client.bottom);
    if (!openFile(path) && !openFile(kFallbackVideo)) return fail();
    BGMusic::getInstance()->forcePause();
    pipeline_->run();
    return true;
}

void VideoPlayer::setVideoPosition(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (window_ == nullptr) return;
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

bool VideoPlayer::makeQuad(glrender::IRenderDevice* device) {
    using namespace glrender;
    // Everything is made or nothing: a half-made quad is given back.
    utils::AutoRef<TexMapGroup> group(dynamic_cast<TexMapGroup*>(kernel::l3Kernel_CreateObject("TexMapGroup")));
    textureDevice_ = device;
    map_ = group ? device->AllocTexMap(TEXMAP_NORMAL, nullptr) : nullptr;
    shader_ = map_ ? device->AllocShader(nullptr) : nullptr;
    IShaderPass* pass = shader_ ? shader_->AddPass() : nullptr;
    positions_ = pass ? device->AllocVertexArray(kStreamPosition, 4, USAGE_DYNAMIC) : nullptr;
    texCoords_ = positions_ ? device->AllocVertexArray(kTexCoords, 4, USAGE_DYNAMIC) : nullptr;
    if (texCoords_ == nullptr) {
        kernel::logError("[VideoPlayer::repaint] the device cannot make the video quad\r\n");
        freeQuad();
        return false;
    }
    // Filtered between texels: the frame is scaled to the rectangle.
    SetupScreenTextureMap(*map_, FILTER_LINEAR);
    group->SetlayerCount(1);
    group->SetLayerMap(0, map_);
    SetupScreenTexturePass(pass->desc, kStreamPosition | kTexCoords, false);
    shader_->SetTexMapGroup(0, group.get());
    group_.reset(group.get());
    return true;
}

void VideoPlayer::freeQuad() {
    glrender::IRenderDevice* device = textureDevice_;
    if (device != nullptr) {
        // Out of the device's table first: the map's reference is the last
        // one, and the texture goes with it.
        if (texture_ != nullptr) device->FreeTexture(texture_);
        if (map_ != nullptr) map_->SetTexture(nullptr);
        if (texCoords_ != nullptr) device->FreeVertexArray(texCoords_);
        if (positions_ != nullptr) device->FreeVertexArray(positions_);
        if (shader_ != nullptr) device->FreeShader(shader_);
        if (map_ != nullptr) device->FreeTexMap(map_);
    }
    group_.reset();
    texture_ = nullptr;
    shader_ = nullptr;
    map_ = nullptr;
    positions_ = texCoords_ = nullptr;
    textureDevice_ = nullptr;
    uploaded_ = 0;
}

void VideoPlayer::repaint(glrender::IRenderWindow* window) {
    using namespace glrender;
    if (window_ == nullptr || !pipeline_ || window == nullptr) return;
    IRenderDevice* device = window->GetDevice();
    if (device == nullptr) return;
    platform::Rect client{};
    if (!platform::getClientRect(window->GetHWND(), client)) return;
    const int32_t width = client.right - client.left, height = client.bottom - client.top;
    if (width <= 0 || height <= 0 || right_ <= left_ || bottom_ <= top_) return;

    pipeline_->takeFrame(frame_);
    if (frame_.serial == 0) return;  // nothing decoded yet
    if (textureDevice_ != device) {
        freeQuad();
        if (device == failedDevice_) return;  // said once already
        if (!makeQuad(device)) {
            failedDevice_ = device;
            return;
        }
    }
    // The texture is the next power of two up (what every device takes);
    // the frame fills its top-left corner.
    auto powerOfTwo = [](int32_t v) {
        int32_t p = 1;
        while (p < v) p *= 2;
        return p;
    };
    const int32_t textureWidth = powerOfTwo(frame_.width), textureHeight = powerOfTwo(frame_.height);
    if (texture_ != nullptr && (static_cast<int32_t>(texture_->GetWidth()) != textureWidth ||
                                static_cast<int32_t>(texture_->GetHeight()) != textureHeight)) {
        device->FreeTexture(texture_);
        map_->SetTexture(nullptr);
        texture_ = nullptr;
    }
    if (texture_ == nullptr) {
        texture_ = device->AllocateTexture(kFrameTexture, nullptr, textureWidth, textureHeight, 0, basic::RGBA8888,
                                           TEXFLAG_TEX2D | TEXFLAG_NOMIPMAP);
        if (texture_ == nullptr) return;
        map_->SetTexture(texture_);
        uploaded_ = 0;
    }
    if (uploaded_ != frame_.serial) {
        texture_->UpdateTexImage(frame_.rgba.data(), 0, 0, 0, frame_.width, frame_.height, 1, basic::RGBA8888);
        uploaded_ = frame_.serial;
    }
    // Texel centres at the frame's edges: filtering never reaches the
    // unfilled part of the texture. Top-left, bottom-left, bottom-right,
    // top-right: the frame's first row at the top.
    const float s0 = 0.5f / static_cast<float>(textureWidth);
    const float t0 = 0.5f / static_cast<float>(textureHeight);
    const float s1 = (static_cast<float>(frame_.width) - 0.5f) / static_cast<float>(textureWidth);
    const float t1 = (static_cast<float>(frame_.height) - 0.5f) / static_cast<float>(textureHeight);
    const float texCoords[8] = {s0, t0, s0, t1, s1, t1, s1, t0};
    // The destination rectangle in normalised device coordinates, every
    // transform the identity.
    const float x0 = 2.0f * static_cast<float>(left_) / static_cast<float>(width) - 1.0f;
    const float x1 = 2.0f * static_cast<float>(right_) / static_cast<float>(width) - 1.0f;
    const float y0 = 1.0f - 2.0f * static_cast<float>(top_) / static_cast<float>(height);
    const float y1 = 1.0f - 2.0f * static_cast<float>(bottom_) / static_cast<float>(height);
    const float positions[12] = {x0, y0, 0.0f, x0, y1, 0.0f, x1, y1, 0.0f, x1, y0, 0.0f};
    if (!positions_->UpdateData(positions, static_cast<int32_t>(sizeof positions)) ||
        !texCoords_->UpdateData(texCoords, static_cast<int32_t>(sizeof texCoords)))
        return;

    for (int32_t kind : {TRANSFORM_CAMERA, TRANSFORM_WORLD, TRANSFORM_PROJECTION}) {
        device->PushMatrix(kind);
        device->LoadIdentity(kind);
    }
    device->SetViewport(0, 0, width, height);
    device->SetShader(shader_);
    device->SetStreamSource(positions_, 0);
    device->SetStreamSource(texCoords_, 0);
    device->RenderStreams(PRIM_TRIANGLE_FAN, 2, static_cast<void*>(nullptr));
    device->SetShader(nullptr);
    for (int32_t kind : {TRANSFORM_PROJECTION, TRANSFORM_WORLD, TRANSFORM_CAMERA}) device->PopMatrix(kind);
}

int32_t VideoPlayer::pollEvents(bool* playing) {
    if (!pipeline_) return platform::media::kResultNoEvent;
    int32_t result;
    int32_t code = 0;
    bool completed = false;
    while ((result = pipeline_->nextEvent(&code)) == platform::media::kResultOk)
        completed = completed || code == platform::media::kEventComplete;
    if (completed) {
        stop();
        if (playing != nullptr) *playing = false;
    }
    return result;
}

void VideoPlayer::checkEnd(bool* playing) { pollEvents(playing); }

}  // namespace vexel::engine
