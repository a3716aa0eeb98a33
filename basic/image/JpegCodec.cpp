/*
 * Turns JPEG streams into raw pixels and back through libjpeg, in three steps each way: begin,
 * work, end. Decoding copies the whole file into file_, checks the header and its limits, then
 * delivers scanlines straight into the output. Encoding first lays out RGB888 rows in memory, then
 * compresses them through a small buffer that empties into the destination stream. The two
 * directions share error_, so decoding_ and encoding_ exclude each other. The library calls that
 * parse, decode or compress run in small helpers that set the jump point first, which turns a
 * library error into a return value.
 */
#include "basic/image/JpegCodec.h"

#include <algorithm>
#include <cstring>

#include "basic/image/BaseImage.h"
#include "basic/image/Image.h"
#include "kernel/runtime/Log.h"
#include "kernel/server/KernelApi.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

// What the library may allocate for one image (a progressive 16384 x 16384
// file keeps 1.5 GiB of coefficients): past it the decode fails.
constexpr long kMaxJpegMemory = 768L << 20;

// --- library callbacks (called from C; they never throw) ---------------------------

void outputMessage(j_common_ptr info) {
    // The library's formatter writes up to JMSG_LENGTH_MAX bytes, so the buffer must be at least
    // that large.
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    logInfo("[IJpegCodec] %s\n", text);
}

// This must not return, because the library would carry on in a broken state. The cast holds only
// while pub stays the first member of ErrorManager. The jump target must belong to a function
// still on the stack, which is why each helper calls setjmp anew before it enters the library.
void errorExit(j_common_ptr info) {
    (*info->err->output_message)(info);
    longjmp(reinterpret_cast<IJpegCodec::ErrorManager*>(info->err)->jump, 1);
}

// Nothing to prepare: installSource has already handed over the complete file.
void initSource(j_decompress_ptr) {}

// No more data: suspend. Truncated data therefore never completes.
boolean fillInputBuffer(j_decompress_ptr) { return FALSE; }

// A skip past the end empties the buffer, so the next read reaches fillInputBuffer and suspends.
// With 40 bytes left, a skip of 30 leaves 10 and a skip of 100 leaves 0.
void skipInputData(j_decompress_ptr info, long count) {
    jpeg_source_mgr* src = info->src;
    if (count <= 0) return;
    if (static_cast<size_t>(count) <= src->bytes_in_buffer) {
        src->next_input_byte += count;
        src->bytes_in_buffer -= static_cast<size_t>(count);
    } else {
        src->bytes_in_buffer = 0;
    }
}

void termSource(j_decompress_ptr) {}

void initDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<IJpegCodec::Destination*>(info->dest);
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof(dest->buffer);
}

// The library calls this when the buffer is full, and the whole buffer is written whatever
// free_in_buffer says. A short write is only noted in failed: returning FALSE would mean
// suspension, so the library runs on and Encode looks at the flag afterwards.
boolean emptyOutputBuffer(j_compress_ptr info) {
    auto* dest = reinterpret_cast<IJpegCodec::Destination*>(info->dest);
    if (!dest->stream || dest->stream->Write(dest->buffer, 1, sizeof(dest->buffer)) != sizeof(dest->buffer))
        dest->failed = true;
    dest->pub.next_output_byte = dest->buffer;
    dest->pub.free_in_buffer = sizeof(dest->buffer);
    return TRUE;
}

// Runs from jpeg_finish_compress and writes the tail that did not fill the buffer: with 1000 bytes
// free, 4096 - 1000 = 3096 go out.
void termDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<IJpegCodec::Destination*>(info->dest);
    const size_t used = sizeof(dest->buffer) - dest->pub.free_in_buffer;
    if (used && (!dest->stream || dest->stream->Write(dest->buffer, 1, used) != used)) dest->failed = true;
}

// The library reads directly from data, so those bytes must stay in place until the decompressor
// is destroyed.
void installSource(jpeg_decompress_struct* info, IJpegCodec::Source* source, const uint8_t* data, size_t size) {
    source->data = data;
    source->size = size;
    source->pub.init_source = initSource;
    source->pub.fill_input_buffer = fillInputBuffer;
    source->pub.skip_input_data = skipInputData;
    source->pub.resync_to_restart = jpeg_resync_to_restart;
    source->pub.term_source = termSource;
    source->pub.next_input_byte = data;
    source->pub.bytes_in_buffer = size;
    info->src = &source->pub;
}

// jpeg_std_error fills in the whole table, so the two replacements must follow it.
IJpegCodec::ErrorManager* installErrors(IJpegCodec::ErrorManager* error) {
    jpeg_std_error(&error->pub);
    error->pub.output_message = outputMessage;
    error->pub.error_exit = errorExit;
    return error;
}

// --- the calls under the jump buffer: trivially destructible locals only ----------------

// Creates the decompressor and reads the header. 1 ok, 0 library error,
// -1 not a complete header.
int createAndReadHeader(jpeg_decompress_struct* info, IJpegCodec::ErrorManager* error, IJpegCodec::Source* source,
                        const uint8_t* data, size_t size, bool* made) {
    // made is written through a pointer to the caller's variable, so its value survives the jump
    // and tells the caller whether there is something to destroy.
    if (setjmp(error->jump)) return 0;
    jpeg_create_decompress(info);
    *made = true;
    // Source and memory limit can only be set now: creating the decompressor clears the struct and
    // builds info->mem.
    installSource(info, source, data, size);
    info->mem->max_memory_to_use = kMaxJpegMemory;
    // A header cut short makes the source suspend, which comes back as a value other than
    // JPEG_HEADER_OK. With TRUE, a file that holds only tables is a library error.
    return jpeg_read_header(info, TRUE) == JPEG_HEADER_OK ? 1 : -1;
}

// For a file of several scans the library absorbs all of them here, so truncation already gives
// -1. A single-scan file cut short fails later, in readScanlines.
int startDecompress(jpeg_decompress_struct* info, IJpegCodec::ErrorManager* error) {
    if (setjmp(error->jump)) return 0;
    return jpeg_start_decompress(info) ? 1 : -1;
}

// Reads up to count scanlines into rows: how many were read, -1 for no data
// (truncated), -2 for an error.
int readScanlines(jpeg_decompress_struct* info, IJpegCodec::ErrorManager* error, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(error->jump)) return -2;
    const JDIMENSION got = jpeg_read_scanlines(info, rows, count);
    return got == 0 ? -1 : static_cast<int>(got);
}

// A progressive file may hold any number of scans, each a pass over the
// whole image; no real encoder writes more than a few dozen.
constexpr int kMaxScans = 500;

// input_scan_number counts the scans begun so far: scan 500 passes, scan 501 jumps back to
// whichever helper is running, and that helper reports an error.
void progressMonitor(j_common_ptr info) {
    if (info->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(info);
        if (d->input_scan_number > kMaxScans) {
            logInfo("[IJpegCodec] More than %d scans.\n", kMaxScans);
            longjmp(reinterpret_cast<IJpegCodec::ErrorManager*>(info->err)->jump, 1);
        }
    }
}

bool finishDecompress(jpeg_decompress_struct* info, IJpegCodec::ErrorManager* error) {
    if (setjmp(error->jump)) return false;
    jpeg_finish_decompress(info);
    return true;
}

bool createCompressor(jpeg_compress_struct* info, IJpegCodec::ErrorManager* error, IJpegCodec::Destination* dest,
                      int32_t width, int32_t height, bool* made) {
    if (setjmp(error->jump)) return false;
    jpeg_create_compress(info);
    *made = true;
    // Creating the compressor clears the struct, so every setting follows it. The input colour
    // space must be known before jpeg_set_defaults, which derives the file's colour space from it.
    info->image_width = static_cast<JDIMENSION>(width);
    info->image_height = static_cast<JDIMENSION>(height);
    info->input_components = 3;
    info->in_color_space = JCS_RGB;
    jpeg_set_defaults(info);
    dest->pub.init_destination = initDestination;
    dest->pub.empty_output_buffer = emptyOutputBuffer;
    dest->pub.term_destination = termDestination;
    info->dest = &dest->pub;
    return true;
}

bool compressRows(jpeg_compress_struct* info, IJpegCodec::ErrorManager* error, JSAMPARRAY rows, JDIMENSION count) {
    if (setjmp(error->jump)) return false;
    jpeg_start_compress(info, TRUE);
    // next_scanline is the library's own count of rows taken, so a partial write resumes at the
    // right row. Zero rows means no progress, and leaving then avoids an endless loop.
    while (info->next_scanline < count) {
        if (jpeg_write_scanlines(info, rows + info->next_scanline, count - info->next_scanline) == 0) return false;
    }
    return true;
}

bool finishCompress(jpeg_compress_struct* info, IJpegCodec::ErrorManager* error) {
    if (setjmp(error->jump)) return false;
    jpeg_finish_compress(info);
    return true;
}

// Reads a whole stream into memory; false for an empty or unreadable one.
bool readAll(IRWops* source, std::vector<uint8_t>& out) {
    // The end position serves as the size, and reading starts at 0 wherever the stream stood
    // before. On success the stream is left at its end.
    const int64_t size = source->Seek(0, 2);
    if (size <= 0 || static_cast<uint64_t>(size) > kMaxImageBytes || source->Seek(0, 0) != 0) return false;
    out.resize(static_cast<size_t>(size));
    return source->Read(out.data(), 1, out.size()) == out.size();
}

}  // namespace

IJpegCodec::IJpegCodec() = default;

IJpegCodec::~IJpegCodec() {
    destroyDecompressor();
    destroyCompressor();
}

void IJpegCodec::destroyDecompressor() {
    if (decompressorMade_) jpeg_destroy_decompress(&decompressor_);
    decompressorMade_ = false;
}

void IJpegCodec::destroyCompressor() {
    if (compressorMade_) jpeg_destroy_compress(&compressor_);
    compressorMade_ = false;
}

bool IJpegCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (decoding_ || encoding_ || !source || !info) return false;
    if (!readAll(source, file_)) {
        file_.clear();
        return false;
    }
    decompressor_.err = &installErrors(&error_)->pub;
    int header = createAndReadHeader(&decompressor_, &error_, &source_, file_.data(), file_.size(),
                                           &decompressorMade_);
    // A file of many scans keeps every coefficient of the image in memory
    // from the start; each block costs at least one bit of the file, so a
    // file cannot describe more blocks than eight times its bytes.
    if (header == 1 && jpeg_has_multiple_scans(&decompressor_)) {
        // For example, a 1024 x 1024 grey image has 128 x 128 = 16384 blocks, so a multi-scan file
        // of it needs at least 2048 bytes to pass.
        uint64_t blocks = 0;
        for (int i = 0; i < decompressor_.num_components; ++i)
            blocks += static_cast<uint64_t>(decompressor_.comp_info[i].width_in_blocks) *
                      decompressor_.comp_info[i].height_in_blocks;
        if (blocks > 8 * static_cast<uint64_t>(file_.size())) {
            logInfo("[IJpegCodec::BeginDecode] %u x %u pixels in %u bytes.\n", decompressor_.image_width,
                    decompressor_.image_height, static_cast<unsigned>(file_.size()));
            header = 0;
        }
    }
    int started = 0;
    if (header == 1) {
        // Attached after creation, which clears the struct, and before startDecompress, where the
        // scans are absorbed.
        progress_.progress_monitor = progressMonitor;
        decompressor_.progress = &progress_;
    }
    // The size is tested before the start, which allocates the working buffers. Four bytes per
    // pixel is the widest output accepted below, so grey images meet the same limit.
    if (header == 1 && IsImageSizeAllowed(decompressor_.image_width, decompressor_.image_height, 4))
        started = startDecompress(&decompressor_, &error_);
    const int components = started == 1 ? decompressor_.output_components : 0;
    if (started != 1 || (components != 1 && components != 3 && components != 4)) {
        if (header == 0 || started == 0) logInfo("[IJpegCodec::BeginDecode] failed to decode jpeg image.\n");
        // The decompressor still points into file_, so it goes first.
        destroyDecompressor();
        std::vector<uint8_t>().swap(file_);
        return false;
    }
    info->type = kCodecJpeg;
    info->width = static_cast<int32_t>(decompressor_.output_width);
    info->height = static_cast<int32_t>(decompressor_.output_height);
    info->format = components == 1 ? L8 : components == 3 ? RGB888 : RGBA8888;
    info->size = static_cast<uint32_t>(components * info->width * info->height);
    info->extra = nullptr;
    decoding_ = true;
    return true;
}

bool IJpegCodec::Decode(IRWops* destination, ImageCodecInfo*) {
    if (!destination || !decoding_) return false;
    // Scanlines go straight into the output, several at a call.
    const size_t rowBytes = static_cast<size_t>(decompressor_.output_components) * decompressor_.output_width;
    DecodeOutput out(destination, rowBytes * decompressor_.output_height);
    bool ok = out.data() != nullptr;
    JSAMPROW rows[16];
    // The library may return fewer rows than asked for, so each round starts again from
    // output_scanline. If every request is met in full, 50 rows go as 16, 16, 16 and 2.
    while (ok && decompressor_.output_scanline < decompressor_.output_height) {
        const JDIMENSION at = decompressor_.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(16, decompressor_.output_height - at);
        for (JDIMENSION i = 0; i < count; ++i) rows[i] = out.data() + rowBytes * (at + i);
        // An error, or data that end before the last scanline, fail.
        ok = readScanlines(&decompressor_, &error_, rows, count) > 0;
    }
    if (!ok) {
        // Everything is released here, so BeginDecode can be called again even without EndDecode.
        decoding_ = false;
        logInfo("[IJpegCodec::Decode] failed to decode jpeg image.\n");
        destroyDecompressor();
        std::vector<uint8_t>().swap(file_);
        return false;
    }
    return out.Commit();
}

void IJpegCodec::EndDecode(ImageCodecInfo*) {
    if (decoding_) {
        // Finishing before the last scanline is a library error; such a
        // decode is only abandoned.
        if (decompressor_.output_scanline >= decompressor_.output_height &&
            !finishDecompress(&decompressor_, &error_))
            logInfo("[IJpegCodec::EndDecode] End decode failed.\n");
        destroyDecompressor();
    }
    std::vector<uint8_t>().swap(file_);
    decoding_ = false;
}

// Prepares the rows only; compression waits for Encode, which supplies the stream.
bool IJpegCodec::BeginEncode(IRWops* source, ImageCodecInfo* info) {
    if (decoding_ || encoding_ || !source || !info) return false;
    const uint32_t bytes = GetBytesPerPixel(info->format);
    if (bytes == 0 || !IsImageSizeAllowed(info->width, info->height, 4)) return false;
    std::vector<uint8_t> pixels(static_cast<size_t>(info->width) * info->height * bytes);
    if (source->Read(pixels.data(), 1, pixels.size()) != pixels.size()) {
        logInfo("[IJpegCodec::BeginEncode] Error reading source.\n");
        return false;
    }
    utils::AutoRef<l3Image> image(kernel::l3Kernel_CreateObject("l3Image"));
    if (!image || !image->Init(info->width, info->height, info->format, pixels.data())) return false;
    if (image->GetFormat() != RGB888) image->CastFormat(RGB888);
    compressor_.err = &installErrors(&error_)->pub;
    destination_.stream = nullptr;
    destination_.failed = false;
    if (!createCompressor(&compressor_, &error_, &destination_, info->width, info->height, &compressorMade_)) {
        destroyCompressor();
        return false;
    }
    const size_t rowBytes = static_cast<size_t>(info->width) * 3;
    // The rows are copied because image is released on return. The pointers are taken after the
    // copy, since filling rows_ may move its storage; at width 5, row 2 starts at byte 30.
    rows_.assign(image->GetPixels(), image->GetPixels() + rowBytes * info->height);
    rowPointers_.resize(static_cast<size_t>(info->height));
    for (int32_t i = 0; i < info->height; ++i) rowPointers_[i] = rows_.data() + rowBytes * i;
    encoding_ = true;
    return true;
}

// The last bytes are written by EndEncode, so destination must stay valid until then. After a
// failure encoding_ stays set and EndEncode is still needed.
bool IJpegCodec::Encode(IRWops* destination, ImageCodecInfo*) {
    if (!destination || !encoding_) return false;
    destination_.stream = destination;
    if (!compressRows(&compressor_, &error_, rowPointers_.data(), static_cast<JDIMENSION>(rowPointers_.size())))
        return false;
    return !destination_.failed;
}

void IJpegCodec::EndEncode(ImageCodecInfo*) {
    if (!encoding_) return;
    // Finishing with rows missing is a library error, so an encode that was not completed is only
    // destroyed.
    if (compressor_.next_scanline >= compressor_.image_height) finishCompress(&compressor_, &error_);
    destroyCompressor();
    std::vector<uint8_t>().swap(rows_);
    std::vector<JSAMPROW>().swap(rowPointers_);
    destination_.stream = nullptr;
    encoding_ = false;
}

// Parses the header with local structures only, so a decode or encode in progress in this object
// keeps its state. The stream position does change.
bool IJpegCodec::CheckType(IRWops* source) {
    if (!source) {
        logInfo("[IJpegCodec::CheckType] Invalid arguments: 0x%08X.\n", 0u);
        return false;
    }
    std::vector<uint8_t> file;
    if (!readAll(source, file)) return false;
    jpeg_decompress_struct info{};
    ErrorManager error{};
    Source src{};
    bool made = false;
    info.err = &installErrors(&error)->pub;
    const int header = createAndReadHeader(&info, &error, &src, file.data(), file.size(), &made);
    if (made) jpeg_destroy_decompress(&info);
    return header == 1;
}

}  // namespace vexel::basic
