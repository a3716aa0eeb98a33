/*
 * Reads and writes PNG images through libpng, with a begin, work and end step in each direction.
 * When decoding, BeginDecode parses the header and settles the pixel format, and Decode lets the
 * library read the rows from the same source stream into the output. Encoding does its work early:
 * BeginEncode compresses the whole image into encoded_ through writeFn and Append, and Encode
 * merely copies those bytes out. decoding_ and encoding_ allow one operation at a time. Library
 * errors jump back into the helper that made the call, which returns false so that the codec
 * method can clean up.
 */
#include "basic/image/PNGCodec.h"

#include <csetjmp>
#include <cstring>

#include "basic/image/BaseImage.h"
#include "basic/image/Image.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

// --- library callbacks (called from C; they never throw) ---------------------------

void errorFn(png_structp png, png_const_charp message) {
    // Returning from an error handler is not allowed by the library, so the message is logged and
    // control jumps to the latest setjmp on this png.
    logInfo("[IPNGCodec] %s\n", message ? message : "");
    png_longjmp(png, 1);
}

void warningFn(png_structp, png_const_charp message) { logInfo("[IPNGCodec] %s\n", message ? message : ""); }

// The library expects exactly length bytes, so a short read has to become an error; png_error does
// not return.
void readFn(png_structp png, png_bytep data, size_t length) {
    IRWops* source = static_cast<IRWops*>(png_get_io_ptr(png));
    if (source->Read(data, 1, length) != length) png_error(png, "Read error: the data end early");
}

// Here the I/O pointer is the codec, whereas in readFn it is the stream.
void writeFn(png_structp png, png_bytep data, size_t length) {
    static_cast<IPNGCodec*>(png_get_io_ptr(png))->Append(data, length);
}

// Empty rather than null: given a null flush function, libpng would fall back to its default,
// which treats the I/O pointer as a stdio FILE.
void flushFn(png_structp) {}

constexpr png_alloc_size_t kMaxChunkBytes = 8u << 20;

// What the header asks for: 0 library error, 1 read.
struct HeaderFacts {
    png_uint_32 width;
    png_uint_32 height;
    int colourType;  // after the requested expansions
    // The depth stored in the file, before any expansion.
    int fileDepth;
    int channels;    // as the library delivers rows after the expansions
    // Like channels, set only for an accepted image; otherwise it keeps the zero it was created
    // with.
    size_t rowBytes;
    bool accepted;
};

// --- the calls under the jump buffer: trivially destructible locals only ----------------

bool readHeader(png_structp png, png_infop info, HeaderFacts* facts) {
    // False means a library error. A readable header with an unsupported format returns true with
    // accepted false, so BeginDecode can log the two cases differently.
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &facts->width, &facts->height, &depth, &type, nullptr, nullptr, nullptr);
    facts->fileDepth = depth;
    // The local type follows the expansions and must change to RGB before the transparency test.
    // An 8-bit palette image with tRNS thus goes from palette to RGB to RGB_ALPHA and arrives with
    // 4 channels.
    if (type == PNG_COLOR_TYPE_PALETTE) {
        type = PNG_COLOR_TYPE_RGB;
        png_set_palette_to_rgb(png);
    }
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) {
        type = type == PNG_COLOR_TYPE_GRAY ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
        png_set_tRNS_to_alpha(png);
    }
    facts->colourType = type;
    // Sixteen bits are accepted for plain grey alone: a 16-bit grey image with tRNS has become
    // GRAY_ALPHA by now and is refused.
    facts->accepted = (depth == 8 && (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_RGB ||
                                      type == PNG_COLOR_TYPE_RGB_ALPHA || type == PNG_COLOR_TYPE_GRAY_ALPHA)) ||
                      (type == PNG_COLOR_TYPE_GRAY && depth == 16);
    if (!facts->accepted) return true;
    // Channels and row size reflect the requested expansions only after this call, so the order
    // matters.
    png_read_update_info(png, info);
    facts->channels = png_get_channels(png, info);
    facts->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// Reading on to the end of the file means that damage after the last row also fails the decode.
bool readImage(png_structp png, png_infop info, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

struct EncodeSetup {
    png_uint_32 width;
    png_uint_32 height;
    int depth;
    int colourType;
    // Set when alpha comes first in memory, since PNG stores it last.
    bool swapAlpha;
    bool bgr;
};

bool writeImage(png_structp png, png_infop info, IPNGCodec* codec, const EncodeSetup* setup, png_bytepp rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, codec, writeFn, flushFn);
    png_set_IHDR(png, info, setup->width, setup->height, setup->depth, setup->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_packing(png);
    // These transformations apply to the rows, so they must be set before png_write_image. For
    // ABGR both are on: swapping alpha gives B, G, R, A, and reversing the colours gives R, G, B,
    // A.
    if (setup->swapAlpha) png_set_swap_alpha(png);
    if (setup->bgr) png_set_bgr(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Measures the whole stream and puts the position back, or goes to 0 if the position is unknown.
// BeginDecode therefore reads from where the stream stood, not from its start.
int64_t sourceSize(IRWops* source) {
    const int64_t here = source->Tell();
    const int64_t size = source->Seek(0, 2);
    source->Seek(here < 0 ? 0 : here, 0);
    return size;
}

}  // namespace

IPNGCodec::~IPNGCodec() {
    destroyRead();
    if (png_ && !reading_) png_destroy_write_struct(&png_, &pngInfo_);
}

// Clearing the pointers makes a second call harmless. The row pointers go too, because they refer
// to the output of one Decode call and are stale after it.
void IPNGCodec::destroyRead() {
    if (png_ && reading_) png_destroy_read_struct(&png_, &pngInfo_, nullptr);
    png_ = nullptr;
    pngInfo_ = nullptr;
    std::vector<png_bytep>().swap(rowPointers_);
}

// Grows by whole 4096-byte steps, just enough for the new bytes. Appending 5000 bytes to an empty
// buffer gives 8192; another 4000 lack 808 bytes and add one step, giving 12288. length_ never
// exceeds capacity_, so the subtraction cannot wrap.
void IPNGCodec::Append(const uint8_t* data, size_t count) {
    if (count > capacity_ - length_) {
        const size_t needed = length_ + count - capacity_;
        const size_t capacity = capacity_ + (needed + 4095) / 4096 * 4096;
        auto grown = std::make_unique_for_overwrite<uint8_t[]>(capacity);
        if (length_) std::memcpy(grown.get(), encoded_.get(), length_);
        encoded_ = std::move(grown);
        capacity_ = capacity;
    }
    std::memcpy(encoded_.get() + length_, data, count);
    length_ += count;
}

bool IPNGCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (decoding_ || encoding_) {
        logInfo("[IPNGCodec::BeginDecode] Last decoding/encoding process not terminated.\n");
        return false;
    }
    if (!source || !info) {
        logInfo("[IPNGCodec::BeginDecode] Invalid arguments: 0x%08X, 0x%08X.\n", 0u, info ? 1u : 0u);
        return false;
    }
    if (sourceSize(source) <= 0) return false;
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, errorFn, warningFn);
    if (!png_) {
        logInfo("[IPNGCodec::BeginDecode] Couldn't create png struct.\n");
        return false;
    }
    // Set before anything else can fail, because destroyRead frees the struct only when this is
    // true.
    reading_ = true;
    pngInfo_ = png_create_info_struct(png_);
    if (!pngInfo_) {
        logInfo("[IPNGCodec::BeginDecode] Couldn't create info struct.\n");
        destroyRead();
        return false;
    }
    // The library keeps this pointer and Decode reads the pixel data through it, so source must
    // stay valid and unmoved until decoding is over.
    png_set_read_fn(png_, source, readFn);
    // Bounds on what a file can make the library do, whatever it declares:
    // the image size limits, a few hundred ancillary chunks, and no chunk
    // (or decompressed text or profile) buffer over 8 MiB. Text chunks are
    // never used, so they are skipped unread.
    png_set_user_limits(png_, kMaxImageDimension, kMaxImageDimension);
    png_set_chunk_cache_max(png_, 256);
    png_set_chunk_malloc_max(png_, kMaxChunkBytes);
    // Each name takes five bytes, four letters and a terminator, and the last argument counts
    // names, not bytes.
    static const png_byte kSkipped[] = {'i', 'T', 'X', 't', '\0', 't', 'E', 'X', 't', '\0', 'z', 'T', 'X', 't', '\0'};
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kSkipped, 3);
    HeaderFacts facts{};
    if (!readHeader(png_, pngInfo_, &facts)) {
        logInfo("[IPNGCodec::BeginDecode] Begin decode failed.\n");
        destroyRead();
        return false;
    }
    // The reported format must match the rows the library delivers (a grey
    // image with a transparency chunk arrives as grey plus alpha).
    const int32_t bytesPerSample = facts.fileDepth == 16 ? 2 : 1;
    int32_t format = PIXEL_FORMAT_NONE;
    if (facts.accepted) {
        // Sixteen-bit samples have a format for one channel only; other combinations stay
        // PIXEL_FORMAT_NONE and are refused below.
        switch (facts.channels) {
            case 1: format = bytesPerSample == 2 ? L16 : L8; break;
            case 2: format = bytesPerSample == 1 ? L8A8 : PIXEL_FORMAT_NONE; break;
            case 3: format = bytesPerSample == 1 ? RGB888 : PIXEL_FORMAT_NONE; break;
            case 4: format = bytesPerSample == 1 ? RGBA8888 : PIXEL_FORMAT_NONE; break;
            default: break;
        }
    }
    // Decode spaces its rows by the same product, so a different row size in the library would
    // make rows overlap or run past the output. At width 100, RGB888 needs 300 bytes and L16 needs
    // 200.
    if (format == PIXEL_FORMAT_NONE ||
        facts.rowBytes != static_cast<size_t>(facts.width) * facts.channels * bytesPerSample) {
        logInfo("[IPNGCodec::BeginDecode] Color format not supported.\n");
        destroyRead();
        return false;
    }
    if (!IsImageSizeAllowed(facts.width, facts.height, GetBytesPerPixel(format))) {
        logInfo("[IPNGCodec::BeginDecode] Begin decode failed.\n");
        destroyRead();
        return false;
    }
    // Kept in the object because Decode ignores its info argument and works from these values.
    width_ = static_cast<int32_t>(facts.width);
    height_ = static_cast<int32_t>(facts.height);
    channels_ = facts.channels;
    bitDepth_ = facts.fileDepth;
    info->type = kCodecPng;
    info->width = width_;
    info->height = height_;
    info->format = format;
    info->size = static_cast<uint32_t>(channels_ * width_ * height_);
    info->extra = nullptr;
    decoding_ = true;
    return true;
}

bool IPNGCodec::Decode(IRWops* destination, ImageCodecInfo*) {
    if (!decoding_) {
        logInfo("[IPNGCodec::Decode] BeginDecode not successfully called.\n");
        return false;
    }
    if (!destination) {
        logInfo("[IPNGCodec::Decode] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    // The library writes the rows straight into the output.
    const size_t rowBytes = static_cast<size_t>(bitDepth_ / 8) * channels_ * width_;
    // bitDepth_ is 8 or 16 here, giving 1 or 2 bytes per sample: an L16 image of 100 x 40 takes
    // 200 x 40 = 8000 bytes.
    DecodeOutput out(destination, rowBytes * height_);
    // Failure here, or in Commit below, leaves decoding_ set, so EndDecode is still required.
    if (!out.data()) {
        logInfo("[IPNGCodec::Decode] IO error.\n");
        return false;
    }
    rowPointers_.resize(static_cast<size_t>(height_));
    for (int32_t i = 0; i < height_; ++i) rowPointers_[i] = out.data() + rowBytes * i;
    // After a library error the read struct is of no further use, so the decode ends here and
    // EndDecode has nothing left to do.
    if (!readImage(png_, pngInfo_, rowPointers_.data())) {
        logInfo("[IPNGCodec::Decode] Decode failed.\n");
        destroyRead();
        decoding_ = false;
        return false;
    }
    if (!out.Commit()) {
        logInfo("[IPNGCodec::Decode] IO error.\n");
        return false;
    }
    return true;
}

void IPNGCodec::EndDecode(ImageCodecInfo*) {
    if (!decoding_) {
        logInfo("[IPNGCodec::EndDecode] BeginDecode not successfully called.\n");
        return;
    }
    destroyRead();
    decoding_ = false;
}

// Compresses the complete image, so encoding errors show up here and info->size can report the
// compressed length before Encode runs.
bool IPNGCodec::BeginEncode(IRWops* source, ImageCodecInfo* info) {
    if (decoding_ || encoding_) {
        logInfo("[IPNGCodec::BeginEncode] Last decoding/encoding process not terminated.\n");
        return false;
    }
    if (!source || !info) {
        logInfo("[IPNGCodec::BeginEncode] Invalid arguments: 0x%08X, 0x%08X.\n", source ? 1u : 0u, info ? 1u : 0u);
        return false;
    }
    const uint32_t bytes = GetBytesPerPixel(info->format);
    if (info->width == 0 || info->height == 0 || bytes == 0 || !IsImageSizeAllowed(info->width, info->height, 4)) {
        logInfo("[IPNGCodec::BeginEncode] Invalid input format: %d, %d, %d.\n", info->width, info->height,
                info->format);
        return false;
    }
    std::vector<uint8_t> pixels(static_cast<size_t>(info->width) * info->height * bytes);
    if (source->Read(pixels.data(), 1, pixels.size()) != pixels.size()) {
        logInfo("[IPNGCodec::BeginEncode] Error reading source.\n");
        return false;
    }
    int32_t format = info->format;
    utils::AutoRef<l3Image> image;
    // Layouts the library can take directly skip this step; the others are converted to RGBA8888.
    // image is declared outside the block because the converted pixels must live until writeImage
    // returns.
    if (!(bytes == 4 || bytes == 3 || format == L8 || format == L8A8 || format == L16)) {
        image.reset(dynamic_cast<l3Image*>(kernel::l3Kernel_CreateObject("l3Image")));
        if (!image || !image->Init(info->width, info->height, format, pixels.data())) return false;
        image->CastFormat(RGBA8888);
        format = RGBA8888;
    }
    EncodeSetup setup{static_cast<png_uint_32>(info->width), static_cast<png_uint_32>(info->height), 8, 0, false,
                      false};
    switch (format) {
        // The X formats share a case with their alpha counterparts, so their fourth byte is stored
        // as alpha.
        case RGBA8888: case RGBX8888: setup.colourType = PNG_COLOR_TYPE_RGB_ALPHA; break;
        case ARGB8888: case XRGB8888: setup.colourType = PNG_COLOR_TYPE_RGB_ALPHA; setup.swapAlpha = true; break;
        case BGRA8888: case BGRX8888: setup.colourType = PNG_COLOR_TYPE_RGB_ALPHA; setup.bgr = true; break;
        case ABGR8888: case XBGR8888:
            setup.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
            setup.swapAlpha = true;
            setup.bgr = true;
            break;
        case RGB888: setup.colourType = PNG_COLOR_TYPE_RGB; break;
        case BGR888: setup.colourType = PNG_COLOR_TYPE_RGB; setup.bgr = true; break;
        case L8: setup.colourType = PNG_COLOR_TYPE_GRAY; break;
        case L8A8: setup.colourType = PNG_COLOR_TYPE_GRAY_ALPHA; break;
        case L16: setup.colourType = PNG_COLOR_TYPE_GRAY; setup.depth = 16; break;
        // A 3- or 4-byte format not named above skips the conversion and ends here, before any
        // library struct exists that would need freeing.
        default: return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, errorFn, warningFn);
    if (!png) {
        logInfo("[IPNGCodec::BeginEncode] Couldn't create png struct.\n");
        return false;
    }
    png_infop pngInfo = png_create_info_struct(png);
    if (!pngInfo) {
        logInfo("[IPNGCodec::BeginEncode] Couldn't create info struct.\n");
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    const uint8_t* data = image ? image->GetPixels() : pixels.data();
    // Uses the format after conversion, which may be wider than the source: 100 pixels of RGBA8888
    // make 400 bytes.
    const size_t pitch = static_cast<size_t>(info->width) * GetBytesPerPixel(format);
    std::vector<png_bytep> rows(static_cast<size_t>(info->height));
    // The library's signature wants non-const rows, but writing does not modify them.
    for (int32_t i = 0; i < info->height; ++i) rows[i] = const_cast<png_bytep>(data + pitch * i);
    // Append relies on both counters being zero when there is no buffer.
    encoded_.reset();
    capacity_ = length_ = 0;
    const bool written = writeImage(png, pngInfo, this, &setup, rows.data());
    // The write struct is local to this method and is freed on success and failure alike; only the
    // encoded bytes outlive the call.
    png_destroy_write_struct(&png, &pngInfo);
    if (!written) {
        logInfo("[IPNGCodec::BeginEncode] Begin encode failed.\n");
        encoded_.reset();
        capacity_ = length_ = 0;
        return false;
    }
    info->size = static_cast<uint32_t>(length_);
    encoding_ = true;
    return true;
}

// The buffer is left untouched, so a failed write can be repeated, or the image written to several
// destinations, until EndEncode.
bool IPNGCodec::Encode(IRWops* destination, ImageCodecInfo*) {
    if (!encoding_) {
        logInfo("[IPNGCodec::Encode] BeginEncode not successfully called.\n");
        return false;
    }
    if (!destination) {
        logInfo("[IPNGCodec::Encode] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    if (destination->Write(encoded_.get(), 1, length_) != length_) {
        logInfo("[IPNGCodec::Encode] IO error.\n");
        return false;
    }
    return true;
}

void IPNGCodec::EndEncode(ImageCodecInfo*) {
    if (!encoding_) {
        logInfo("[IPNGCodec::EndEncode] BeginEncode not successfully called.\n");
        return;
    }
    encoded_.reset();
    capacity_ = length_ = 0;
    encoding_ = false;
}

// Looks at the 8-byte signature only, so a match does not prove that the rest can be decoded. The
// stream is left just after the signature and must be rewound before BeginDecode, which starts at
// the current position.
bool IPNGCodec::CheckType(IRWops* source) {
    if (!source) {
        logInfo("[IPNGCodec::CheckType] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    if (source->Seek(0, 2) <= 0) {
        logInfo("[IPNGCodec::CheckType] Couldn't get file size.\n");
        return false;
    }
    png_byte head[8] = {};
    source->Seek(0, 0);
    if (source->Read(head, 1, 8) != 8) {
        logInfo("[IPNGCodec::CheckType] Couldn't read image header.\n");
        return false;
    }
    return png_sig_cmp(head, 0, 8) == 0;
}

}  // namespace vexel::basic
