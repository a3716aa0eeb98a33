#pragma once
// The GIF decoder (block parser, LZW, interlaced rows, every frame of an
// animated file) and IGifCodec, which renders one frame as RGBA8888 or
// RGB888, on the whole logical screen or by itself. GIF is never written.
#include <cstdint>
#include <memory>
#include <vector>

#include "basic/image/ImageCodec.h"

namespace vexel::basic {

struct GifFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t transparentIndex = -1;
    // (packed AND 0x1C) - 1 of the graphic control extension: -1 without
    // one, 3, 7, 11 for disposal methods 1, 2, 3.
    int32_t disposal = -1;
    int32_t delay = -1;  // milliseconds; -1 without an extension
    bool interlaced = false;
    // The colour indices the data hold, in the order the file stores them:
    // rows top to bottom, or pass by pass for an interlaced frame. At most
    // width x height; pixels the data never reach have none and are drawn
    // as background. Only what the data produce is stored, so a file cannot
    // make the decoder allocate more than its bytes can expand to.
    std::vector<uint8_t> indices;
    std::vector<uint8_t> palette;  // 256 entries of red, green, blue
};

class GifDecoder {
public:
    enum Result : int32_t { kOk = 0, kBadFile = 1, kNoMemory = 2, kNoTrailer = 3 };

    GifDecoder(IRWops* source, bool allFrames) : allFrames_(allFrames), source_(source) {}

    // Reads 3 bytes, seeks back, and tells whether they were "GIF".
    bool CheckSignature();
    // Parses the whole file. On kBadFile and kNoMemory no frame is kept.
    int32_t Parse();
    // Fills a frame's indices from the LZW stream.
    int32_t DecodeLZW(GifFrame& frame, bool interlaced, int32_t minimumCodeSize);
    // The image row of the n-th row a frame of the height stores.
    static int32_t StoredRowToImageRow(int32_t n, int32_t height, bool interlaced);
    int32_t ReadCode(int32_t codeSize, int32_t endCode);

    // Navigation over the frames; the current frame starts at the first.
    bool First();
    bool Last();
    bool Next(bool wrap = true);
    bool Previous(bool wrap = true);
    bool Seek(int32_t index);
    bool IsAnimated() const { return frames_.size() > 1; }
    void Clear();

    int32_t GetScreenWidth() const { return screenWidth_; }
    int32_t GetScreenHeight() const { return screenHeight_; }
    int32_t GetBackgroundIndex() const { return backgroundIndex_; }
    int32_t GetFrameCount() const { return static_cast<int32_t>(frames_.size()); }
    // 1-based; 0 without frames.
    int32_t GetCurrentFrameNumber() const { return frames_.empty() ? 0 : current_ + 1; }
    const GifFrame* GetCurrentFrame() const { return frames_.empty() ? nullptr : frames_[current_].get(); }
    const GifFrame* GetFrame(int32_t index) const {
        return index >= 0 && index < GetFrameCount() ? frames_[index].get() : nullptr;
    }

private:
    int32_t screenWidth_ = 0;
    int32_t screenHeight_ = 0;
    int32_t backgroundIndex_ = -1;
    bool allFrames_;
    int32_t current_ = 0;
    std::vector<std::unique_ptr<GifFrame>> frames_;
    // Bit reader.
    int32_t bitsLeft_ = 0;
    int32_t blockLeft_ = 0;
    uint32_t currentBits_ = 0;
    uint8_t block_[256] = {};
    int32_t blockPos_ = 0;
    bool terminatorSeen_ = false;  // the image data's zero-length block was read
    IRWops* source_;
};

struct GifFrameInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t disposalMethod = 0;  // 1, 2, 3; 0 otherwise
    uint8_t hasTransparency = 0;
    uint8_t transparentColour[3] = {};
    uint8_t backgroundColour[3] = {};
    int32_t delay = 0;
};

// Hung on ImageCodecInfo::extra by BeginDecode and freed by EndDecode.
struct GifCodecInfo {
    int32_t frameCount = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    int32_t frameIndex = 0;   // the frame Decode renders
    uint8_t fullScreen = 1;   // render onto the whole logical screen
    uint8_t alpha = 1;        // 4 bytes per pixel with alpha, else 3
    std::vector<GifFrameInfo> frames;
    GifDecoder* decoder = nullptr;  // owned by the codec
};

class IGifCodec : public IImageCodec {
public:
    ~IGifCodec() override;
    int32_t GetType() override { return kCodecGif; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops* source, ImageCodecInfo* info) override;
    bool Encode(IRWops* destination, ImageCodecInfo* info) override;
    void EndEncode(ImageCodecInfo* info) override;
    bool CheckType(IRWops* source) override;

private:
    bool decoding_ = false;
    std::unique_ptr<GifDecoder> decoder_;
    // Kept so that a record never handed back to EndDecode is still freed.
    GifCodecInfo* codecInfo_ = nullptr;
};

}  // namespace vexel::basic
