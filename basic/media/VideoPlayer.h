#pragma once
// The video player: plays one video file into the render window (cut-scenes).
// The back end decodes; the newest frame is drawn into the destination
// rectangle by repaint, which the application calls every frame while the
// video plays. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "kernel/objects/Object.h"
#include "platform/Media.h"

namespace vexel::glrender {
class IRenderWindow;
class IRenderDevice;
class IShader;
class ITexMap;
class ITexture;
class IVertexArray;
}  // namespace vexel::glrender

namespace vexel::engine {

class VideoPlayer {
public:
    // Played when the requested file cannot be.
    static constexpr const char* kFallbackVideo = "/data/video/x.mpeg";

    VideoPlayer() = default;
    ~VideoPlayer();
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    static VideoPlayer* getInstance();

    // Plays the file (else the fallback file) into the window's client area,
    // pausing the background music. False, with nothing kept, when neither
    // plays or the window cannot take the video.
    bool play(const char* path, glrender::IRenderWindow* window);
    // Starts a graph: false when the media back end cannot work here.
    bool createGraph();
    // Lets go of the video, its frame texture and the window.
    void releaseGraph();
    // Stops playback, then releases.
    void stop();
    // Pauses or resumes a playing video; false without one.
    bool pause();
    bool resume();
    // Destination rectangle in client coordinates: left, top, right, bottom.
    void setVideoPosition(int32_t left, int32_t top, int32_t right, int32_t bottom);
    // Draws the newest frame into the destination rectangle through the
    // window's render device (the device must be inside its frame).
    void repaint(glrender::IRenderWindow* window);
    // Reads every pending event; at the end of the video stops it and clears
    // *playing (when given). Returns the result of the last read: the back
    // end's "no event" once none is pending.
    int32_t pollEvents(bool* playing);
    // The same poll, for callers that want no result.
    void checkEnd(bool* playing);
    // The host path of a virtual path as wide text, null (logged) for a path
    // that is not absolute or names no file. Valid until the next call.
    const char16_t* pathConv(const char* path);

    bool hasGraph() const { return graph_; }

private:
    bool openFile(const char* path);
    bool fail();
    // The quad's material and arrays on the device: made once per device,
    // false (with nothing half made kept) when the device cannot make them.
    bool makeQuad(glrender::IRenderDevice* device);
    // Gives the device back the frame texture and everything the quad used.
    void freeQuad();

    bool graph_ = false;
    std::unique_ptr<platform::media::Pipeline> pipeline_;
    glrender::IRenderWindow* window_ = nullptr;  // the clipping window, not owned
    std::string fileName_;
    std::u16string widePath_;
    int32_t left_ = 0, top_ = 0, right_ = 0, bottom_ = 0;
    platform::media::VideoFrame frame_;
    uint64_t uploaded_ = 0;  // serial of the frame in the texture
    // Everything below lives in textureDevice_ (owned by its managers).
    glrender::IRenderDevice* textureDevice_ = nullptr;
    glrender::ITexture* texture_ = nullptr;
    glrender::IShader* shader_ = nullptr;
    glrender::ITexMap* map_ = nullptr;
    glrender::IVertexArray* positions_ = nullptr;
    glrender::IVertexArray* texCoords_ = nullptr;
    utils::AutoRef<kernel::l3Object> group_;
    // The device that could not make the quad: not asked again until the
    // next video.
    glrender::IRenderDevice* failedDevice_ = nullptr;
};

}  // namespace vexel::engine
