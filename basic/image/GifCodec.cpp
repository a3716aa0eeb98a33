/*
 * Reads GIF files into frames of palette indices and paints one chosen frame at a time as RGB or
 * RGBA pixels. IGifCodec::BeginDecode runs GifDecoder::Parse, which walks the file's blocks and
 * has DecodeLZW unpack each image through ReadCode, then publishes the result as a GifCodecInfo in
 * info->extra. Decode paints the frame that structure selects on a plain background, without
 * drawing earlier frames under it. EndDecode releases the decoder and the structure, and has to
 * come before the next BeginDecode. Encoding is refused.
 */
#include "basic/image/GifCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "basic/image/BaseImage.h"
#include "kernel/runtime/Log.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

// One slot more than there are codes: the string walk in DecodeLZW may leave 4096 entries on the
// stack, and the root of the string is then pushed on top.
constexpr int32_t kTableSize = 4097;
constexpr int32_t kMaxCodes = 4096;
constexpr uint64_t kMaxPixelsPerByte = 4096;

uint16_t gifLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

// --- GifDecoder ----------------------------------------------------------------------

bool GifDecoder::CheckSignature() {
    char sig[3] = {};
    const size_t got = source_->Read(sig, 1, 3);
    // Steps back by what was really read, so the stream stands where it did and Parse can read the
    // signature again as part of its six bytes.
    source_->Seek(-static_cast<int64_t>(got), 1);
    return got == 3 && std::memcmp(sig, "GIF", 3) == 0;
}

void GifDecoder::Clear() {
    frames_.clear();
    current_ = 0;
}

int32_t GifDecoder::ReadCode(int32_t codeSize, int32_t endCode) {
    while (bitsLeft_ < codeSize) {
        if (blockLeft_ == 0) {
            // A length of 0 ends the image data and a negative one means the stream ran out. Both
            // are passed on as the end code, and terminatorSeen_ tells Parse that no sub-blocks
            // are left to skip.
            const int32_t length = source_->GetChar();
            if (length <= 0) {
                terminatorSeen_ = true;
                return endCode;
            }
            if (source_->Read(block_, 1, static_cast<size_t>(length)) != static_cast<size_t>(length)) {
                terminatorSeen_ = true;
                return endCode;
            }
            blockLeft_ = length;
            blockPos_ = 0;
        }
        // Codes are packed from the low bits up and may cross bytes and sub-blocks. With codeSize
        // 9, the bytes 0x00 and 0x03 make 0x0300: the code is 256, and 7 bits holding 1 stay for
        // the next call.
        currentBits_ |= static_cast<uint32_t>(block_[blockPos_++]) << bitsLeft_;
        bitsLeft_ += 8;
        --blockLeft_;
    }
    const int32_t code = static_cast<int32_t>(currentBits_ & ((1u << codeSize) - 1));
    currentBits_ >>= codeSize;
    bitsLeft_ -= codeSize;
    return code;
}

int32_t GifDecoder::DecodeLZW(GifFrame& frame, bool interlaced, int32_t m) {
    // Indices are bytes, so roots never exceed 8 bits.
    if (m < 1 || m > 8) return kBadFile;
    std::unique_ptr<int32_t[]> prefix(new (std::nothrow) int32_t[kTableSize]);
    std::unique_ptr<int32_t[]> suffix(new (std::nothrow) int32_t[kTableSize]);
    std::unique_ptr<int32_t[]> stack(new (std::nothrow) int32_t[kTableSize]);
    if (!prefix || !suffix || !stack) return kNoMemory;
    // For m = 8, clear is 256, end is 257, the first free code is 258 and codes start 9 bits wide.
    const int32_t clear = 1 << m, end = clear + 1, firstFree = clear + 2;
    int32_t codeSize = m + 1, codeMask = (1 << codeSize) - 1, next = firstFree, previous = -1, firstChar = 0;
    bitsLeft_ = 0;
    blockLeft_ = 0;
    currentBits_ = 0;
    blockPos_ = 0;
    terminatorSeen_ = false;
    frame.interlaced = interlaced;
    // The indices grow with what the data produce, up to the frame's area.
    const size_t area = static_cast<size_t>(frame.width) * frame.height;
    std::vector<uint8_t>& out = frame.indices;
    out.clear();
    size_t filled = 0;
    for (;;) {
        const int32_t code = ReadCode(codeSize, end);
        if (code == end) break;
        if (code == clear) {
            codeSize = m + 1;
            codeMask = (1 << codeSize) - 1;
            next = firstFree;
            previous = -1;
            continue;
        }
        // A code not yet defined, other than the one being defined right
        // now (which needs a previous string), cannot be decoded.
        if (code > next || (code == next && previous == -1)) return kBadFile;
        int32_t sp = 0, c;
        if (code < next) {
            c = code;
        } else {
            // The code being defined right now stands for the previous string followed by that
            // string's own first character. The stack is filled back to front, so this last
            // character goes on first.
            stack[sp++] = firstChar;
            c = previous;
        }
        // Follows the prefixes down to a root, which is below clear. Characters come out last to
        // first, and popping the stack restores their order.
        while (c > clear) {
            if (sp >= kMaxCodes) return kBadFile;
            stack[sp++] = suffix[c];
            c = prefix[c];
        }
        stack[sp++] = c;
        firstChar = c;
        // The first code after a clear has no previous string to extend, and a full table stays as
        // it is until the next clear.
        if (previous != -1 && next < kMaxCodes) {
            prefix[next] = previous;
            suffix[next] = firstChar;
            ++next;
            // The width grows as soon as the next code would not fit: with 9-bit codes, once entry
            // 511 is defined. At 12 bits it stays put.
            if (next > codeMask && codeSize < 12) {
                ++codeSize;
                codeMask = (1 << codeSize) - 1;
            }
        }
        const size_t take = std::min<size_t>(static_cast<size_t>(sp), area - filled);
        if (filled + take > out.size()) {
            try {
                // Grows by doubling from 4096 but never past the area, so a frame that claims a
                // large size with little data stays small in memory.
                out.resize(std::min(area, std::max<size_t>(filled + take, std::max<size_t>(4096, out.size() * 2))));
            } catch (const std::bad_alloc&) {
                return kNoMemory;
            }
        }
        for (size_t k = 0; k < take; ++k) out[filled + k] = static_cast<uint8_t>(stack[--sp]);
        filled += take;
        // Stops without waiting for the end code; terminatorSeen_ may still be false, and Parse
        // then skips the remaining sub-blocks.
        if (filled == area) break;
        previous = code;
    }
    // Data that end early are no error: the frame just holds fewer indices than its area, and
    // Decode copes with the shortfall.
    out.resize(filled);
    return kOk;
}

int32_t GifDecoder::StoredRowToImageRow(int32_t n, int32_t height, bool interlaced) {
    if (!interlaced) return n;
    // Passes: every 8th row from 0, every 8th from 4, every 4th from 2,
    // every 2nd from 1.
    const int32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
    // For height 10 the passes hold 2, 1, 2 and 5 rows, so stored rows 0 to 9 go to image rows 0,
    // 8, 4, 2, 6, 1, 3, 5, 7, 9.
    if (n < pass1) return 8 * n;
    n -= pass1;
    if (n < pass2) return 4 + 8 * n;
    n -= pass2;
    if (n < pass3) return 2 + 4 * n;
    return 1 + 2 * (n - pass3);
}

int32_t GifDecoder::Parse() {
    // What a jump to fail returns unless a more exact code is put here first. These variables are
    // declared up front because a goto may not skip an initialisation.
    int32_t result = kBadFile;
    // Zero-filled, so a frame with neither a global nor a local colour table is drawn in black.
    uint8_t global[768] = {};
    uint8_t head[6];
    uint8_t screen[7];
    int32_t transparent = -1, disposal = -1, delay = -1;
    int32_t last = -1;
    size_t totalIndices = 0;
    if (!CheckSignature() || source_->Read(head, 1, 6) != 6) goto fail;
    // A version that sorts before 89a, such as 87a, gets its first frame read and no more.
    if (std::memcmp(head + 3, "89a", 3) < 0) allFrames_ = false;
    if (source_->Read(screen, 1, 7) != 7) goto fail;
    screenWidth_ = gifLe16(screen);
    screenHeight_ = gifLe16(screen + 2);
    // The logical screen is the image: one the limits refuse ends the parse
    // before any frame is read. So does one larger than the file's data
    // could fill: LZW codes at most 4096 pixels in a 12-bit code, under 2731
    // pixels a byte, so a screen of more than 4096 pixels per byte of the
    // file could only be background, and making it would cost work and
    // memory out of all proportion to the file.
    if (!IsImageSizeAllowed(screenWidth_, screenHeight_, 4)) goto fail;
    {
        // The file size is found by seeking to the end, so the position has to be restored before
        // the parse goes on.
        const int64_t here = source_->Tell();
        const int64_t fileBytes = source_->Seek(0, 2);
        if (here < 0 || source_->Seek(here, 0) != here || fileBytes < 0 ||
            static_cast<uint64_t>(screenWidth_) * static_cast<uint64_t>(screenHeight_) >
                kMaxPixelsPerByte * static_cast<uint64_t>(fileBytes))
            goto fail;
    }
    if (screen[4] & 0x80) {
        backgroundIndex_ = screen[5];
        // The low three bits give the table size: 0 means 2 colours or 6 bytes, 7 means 256
        // colours or 768 bytes, which exactly fills global.
        const size_t n = 3 * (size_t(2) << (screen[4] & 7));
        if (source_->Read(global, 1, n) != n) goto fail;
    }
    for (;;) {
        const int32_t byte = source_->GetChar();
        if (byte < 0) break;
        last = byte;
        if (byte == 0x3B) break;
        if (byte == 0x21) {
            const int32_t label = source_->GetChar();
            if (label < 0) break;
            if (label == 0xF9) {
                uint8_t ext[6];
                // In order: the block size, a flag byte, the delay low byte first, the transparent
                // index and the terminator.
                if (source_->Read(ext, 1, 6) != 6) goto fail;
                // From hundredths of a second to milliseconds: bytes 10 and 0 give 100.
                delay = (ext[3] * 256 + ext[2]) * 10;
                if (ext[1] & 1) transparent = ext[4];
                // The method sits in bits 2 to 4 and is kept unshifted, less one: methods 0 to 3
                // become -1, 3, 7 and 11, which BeginDecode maps back.
                disposal = (ext[1] & 0x1C) - 1;
                continue;
            }
            bool ended = false;
            for (int32_t length = source_->GetChar(); length != 0; length = source_->GetChar()) {
                if (length < 0) {
                    ended = true;
                    break;
                }
                const int64_t before = source_->Tell();
                // Landing anywhere but the expected position counts as the end of the file; the
                // frames read so far are kept.
                if (source_->Seek(length, 1) != before + length) {
                    ended = true;
                    break;
                }
            }
            if (ended) break;
            continue;
        }
        if (byte == 0x2C) {
            uint8_t d[9];
            if (source_->Read(d, 1, 9) != 9) goto fail;
            auto frame = std::make_unique<GifFrame>();
            frame->left = gifLe16(d);
            frame->top = gifLe16(d + 2);
            frame->width = gifLe16(d + 4);
            frame->height = gifLe16(d + 6);
            // Decode divides by the frame width, so an empty frame must not get through.
            if (frame->width == 0 || frame->height == 0) goto fail;
            const bool interlaced = d[8] & 0x40;
            frame->transparentIndex = transparent;
            frame->disposal = disposal;
            frame->delay = delay;
            const size_t count = static_cast<size_t>(frame->width) * frame->height;
            // All frames together stay within the limit of one image.
            if (count > kMaxImageBytes - totalIndices) {
                result = kNoMemory;
                goto fail;
            }
            totalIndices += count;
            // Always 256 entries, whatever the size of the table in the file, so that any index
            // byte finds an entry; those the table lacks are black.
            frame->palette.assign(768, 0);
            if (d[8] & 0x80) {
                const size_t n = 3 * (size_t(2) << (d[8] & 7));
                if (source_->Read(frame->palette.data(), 1, n) != n) goto fail;
            } else {
                std::memcpy(frame->palette.data(), global, 768);
            }
            const int32_t m = source_->GetChar();
            const int32_t lzw = DecodeLZW(*frame, interlaced, m);
            if (lzw != kOk) {
                result = lzw;
                goto fail;
            }
            // Skip what is left of the image data, so that no byte of it is
            // taken for the start of a block.
            if (!terminatorSeen_) {
                for (int32_t length = source_->GetChar(); length > 0; length = source_->GetChar()) {
                    const int64_t before = source_->Tell();
                    if (source_->Seek(length, 1) != before + length) break;
                }
            }
            frames_.push_back(std::move(frame));
            // Leaves before the trailer is read, so such a file returns kNoTrailer, which
            // BeginDecode accepts just like kOk.
            if (!allFrames_) break;
        }
    }
    if (frames_.empty()) goto fail;
    current_ = 0;
    return last == 0x3B ? kOk : kNoTrailer;

fail:
    // A failure in a later frame throws away the good ones before it too.
    Clear();
    return result;
}

bool GifDecoder::First() {
    if (frames_.size() < 2) return false;
    current_ = 0;
    return true;
}

bool GifDecoder::Last() {
    if (frames_.size() < 2) return false;
    current_ = GetFrameCount() - 1;
    return true;
}

bool GifDecoder::Next(bool wrap) {
    if (frames_.size() < 2) return false;
    if (current_ + 1 < GetFrameCount()) {
        ++current_;
        return true;
    }
    if (!wrap) return false;
    current_ = 0;
    return true;
}

bool GifDecoder::Previous(bool wrap) {
    if (frames_.size() < 2) return false;
    if (current_ > 0) {
        --current_;
        return true;
    }
    if (!wrap) return false;
    current_ = GetFrameCount() - 1;
    return true;
}

// Accepts 1 up to the frame count: with 5 frames, 2 selects the third and 5 comes back to the
// first.
bool GifDecoder::Seek(int32_t index) {
    if (frames_.size() < 2 || index <= 0 || index > GetFrameCount()) return false;
    // index steps after the first, wrapping around.
    current_ = index % GetFrameCount();
    return true;
}

// --- IGifCodec ------------------------------------------------------------------------

IGifCodec::~IGifCodec() { delete codecInfo_; }

bool IGifCodec::CheckType(IRWops* source) {
    if (!source) return false;
    GifDecoder decoder(source, true);
    return decoder.CheckSignature();
}

bool IGifCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    // codecInfo_ is a raw owning pointer, so starting again before EndDecode would overwrite the
    // structure of the running decode.
    if (decoding_) {
        logInfo("[IGifCodec::BeginDecode] Last decoding/encoding process not terminated.\n");
        return false;
    }
    if (!source || !info) {
        logInfo("[IGifCodec::BeginDecode] Invalid arguments: 0x%08X, 0x%08X.\n", source ? 1u : 0u, info ? 1u : 0u);
        return false;
    }
    auto decoder = std::make_unique<GifDecoder>(source, true);
    const int32_t result = decoder->Parse();
    if ((result != GifDecoder::kOk && result != GifDecoder::kNoTrailer) ||
        !IsImageSizeAllowed(decoder->GetScreenWidth(), decoder->GetScreenHeight(), 4)) {
        logInfo("[IGifCodec::BeginDecode] Couldn't read GIF image.\n");
        return false;
    }
    auto gif = std::make_unique<GifCodecInfo>();
    gif->frameCount = decoder->GetFrameCount();
    gif->screenWidth = decoder->GetScreenWidth();
    gif->screenHeight = decoder->GetScreenHeight();
    const int32_t background = decoder->GetBackgroundIndex();
    for (int32_t i = 0; i < gif->frameCount; ++i) {
        const GifFrame* f = decoder->GetFrame(i);
        GifFrameInfo fi;
        fi.width = f->width;
        fi.height = f->height;
        fi.left = f->left;
        fi.top = f->top;
        fi.disposalMethod = f->disposal == 3 ? 1 : f->disposal == 7 ? 2 : f->disposal == 11 ? 3 : 0;
        fi.delay = f->delay;
        if (f->transparentIndex >= 0) {
            fi.hasTransparency = 1;
            std::memcpy(fi.transparentColour, &f->palette[3 * f->transparentIndex], 3);
        }
        // Parse sets the background index only when there is a global colour table; failing that
        // the transparent index serves, then 0. The colour itself comes from the frame's own
        // palette, which may be a local one.
        const int32_t bg = background >= 0 ? background : f->transparentIndex >= 0 ? f->transparentIndex : 0;
        std::memcpy(fi.backgroundColour, &f->palette[3 * bg], 3);
        gif->frames.push_back(fi);
    }
    // A link back to the decoder, which Decode and EndDecode compare to make sure the structure
    // belongs to this run.
    gif->decoder = decoder.get();
    decoder_ = std::move(decoder);
    info->type = kCodecGif;
    info->width = gif->screenWidth;
    info->height = gif->screenHeight;
    info->format = RGBA8888;
    info->size = static_cast<uint32_t>(gif->screenWidth * gif->screenHeight * 4);
    // The codec owns the structure from here on; info->extra is a borrowed view that the caller
    // must not delete.
    codecInfo_ = gif.release();
    info->extra = codecInfo_;
    decoding_ = true;
    return true;
}

bool IGifCodec::Decode(IRWops* destination, ImageCodecInfo* info) {
    if (!destination || !info) {
        logInfo("[IGifCodec::Decode] Invalid arguments: 0x%08X.\n", destination ? 1u : 0u);
        return false;
    }
    if (!decoding_) {
        logInfo("[IGifCodec::Decode] BeginDecode() not successfully called.\n");
        return false;
    }
    GifCodecInfo* gif = static_cast<GifCodecInfo*>(info->extra);
    // gif is compared with codecInfo_ and null before any of its fields is read, so a foreign
    // pointer in info->extra is turned away without being followed.
    if (info->type != kCodecGif || gif != codecInfo_ || !gif || gif->decoder != decoder_.get() ||
        gif->screenWidth != decoder_->GetScreenWidth() || gif->screenHeight != decoder_->GetScreenHeight() ||
        static_cast<int32_t>(gif->frames.size()) != decoder_->GetFrameCount()) {
        logInfo("[IGifCodec::Decode] Invalid Codec Information structure.\n");
        return false;
    }
    if (gif->frameIndex < 0 || gif->frameIndex >= gif->frameCount || gif->frameCount != decoder_->GetFrameCount()) {
        logInfo("[IGifCodec::Decode] Frame requested out of bounds: %d.\n", gif->frameIndex);
        return false;
    }
    const GifFrame* frame = decoder_->GetFrame(gif->frameIndex);
    if (!frame) {
        logInfo("[IGifCodec::Decode] Internal error.\n");
        return false;
    }
    const GifFrameInfo& fi = gif->frames[gif->frameIndex];
    const size_t b = gif->alpha ? 4 : 3;
    const int32_t transparent = frame->transparentIndex;
    const uint8_t* palette = frame->palette.data();
    const uint8_t* indices = frame->indices.data();
    const size_t stored = frame->indices.size();
    const int32_t fw = frame->width, fh = frame->height;
    const bool full = gif->fullScreen != 0;
    const int32_t ow = full ? gif->screenWidth : fw, oh = full ? gif->screenHeight : fh;
    // A frame by itself is an image of its own size, under the same limits.
    if (!full && !IsImageSizeAllowed(fw, fh, static_cast<uint32_t>(b))) {
        logInfo("[IGifCodec::Decode] Frame too large: %d x %d.\n", fw, fh);
        return false;
    }
    DecodeOutput out(destination, static_cast<size_t>(ow) * oh * b);
    if (!out.data()) {
        logInfo("[IGifCodec::Decode] Not all image data were written.\n");
        return false;
    }
    uint8_t* pixels = out.data();
    const size_t pitch = static_cast<size_t>(ow) * b;
    // First the background: on the screen, the frame's background colour,
    // transparent when the frame has a transparent index; by itself, that
    // colour transparent, which its transparent pixels keep.
    const uint8_t background[4] = {fi.backgroundColour[0], fi.backgroundColour[1], fi.backgroundColour[2],
                                   static_cast<uint8_t>(full && transparent < 0 ? 255 : 0)};
    // Fills the first row pixel by pixel; the line below copies that row to all the others.
    for (size_t p = 0; p < pitch; p += b) std::memcpy(pixels + p, background, b);
    for (int32_t y = 1; y < oh; ++y) std::memcpy(pixels + static_cast<size_t>(y) * pitch, pixels, pitch);
    // Then the pixels the frame's data reached; those it never reached
    // (data that end early) keep the background, so the work follows what
    // the file holds, not what its header claims. Frames may lie partly or
    // wholly outside the logical screen: only the part on it is drawn.
    const int32_t left = full ? frame->left : 0, top = full ? frame->top : 0;
    // On a screen 100 wide, a frame at left 90 and 20 wide shows 10 columns. A frame wholly to the
    // right gives 0, and the loop does not run.
    const int32_t columns = std::max(0, std::min(fw, ow - left));
    // Rounded up so that a row cut short is still drawn: 25 indices at width 10 make 3 rows, the
    // last with 5 pixels.
    const size_t storedRows = (stored + static_cast<size_t>(fw) - 1) / static_cast<size_t>(fw);
    for (size_t n = 0; n < storedRows && columns > 0; ++n) {
        const int32_t y = top + GifDecoder::StoredRowToImageRow(static_cast<int32_t>(n), fh, frame->interlaced);
        // Skips rather than stops, because in an interlaced frame a later stored row can lie
        // higher up in the image.
        if (y >= oh) continue;
        const size_t first = n * static_cast<size_t>(fw);
        const size_t count = std::min<size_t>(static_cast<size_t>(columns), stored - first);
        uint8_t* p = pixels + static_cast<size_t>(y) * pitch + static_cast<size_t>(left) * b;
        for (size_t j = 0; j < count; ++j, p += b) {
            const int32_t index = indices[first + j];
            // Without a transparent index this is -1, which no index byte equals, so every pixel
            // is drawn.
            if (index == transparent) continue;
            std::memcpy(p, palette + 3 * index, 3);
            if (b == 4) p[3] = 255;
        }
    }
    if (!out.Commit()) {
        logInfo("[IGifCodec::Decode] Not all image data were written.\n");
        return false;
    }
    return true;
}

void IGifCodec::EndDecode(ImageCodecInfo* info) {
    if (!decoding_) return;
    decoding_ = false;
    if (!info) {
        logInfo("[IGifCodec::EndDecode] Codec info not freed, this may cause a memory leak.\n");
        return;
    }
    GifCodecInfo* gif = static_cast<GifCodecInfo*>(info->extra);
    // Frees only when the caller hands back the structure BeginDecode made; info->extra is then
    // cleared so that it does not point at freed memory.
    if (gif && gif == codecInfo_ && gif->decoder == decoder_.get()) {
        decoder_.reset();
        delete codecInfo_;
        codecInfo_ = nullptr;
        info->extra = nullptr;
    } else {
        logInfo("[IGifCodec::EndDecode] Invalid Codec Information structure.\n");
    }
}

bool IGifCodec::BeginEncode(IRWops*, ImageCodecInfo*) {
    logInfo("[IGifCodec::BeginEncode] Not implemented.\n");
    return false;
}

bool IGifCodec::Encode(IRWops*, ImageCodecInfo*) {
    logInfo("[IGifCodec::BeginEncode] Not implemented.\n");
    return false;
}

void IGifCodec::EndEncode(ImageCodecInfo*) { logInfo("[IGifCodec::BeginEncode] Not implemented.\n"); }

}  // namespace vexel::basic
