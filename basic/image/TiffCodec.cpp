#include "basic/image/TiffCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include <tiffio.h>

#include "basic/image/BaseImage.h"
#include "kernel/runtime/Log.h"

namespace vexel::basic {

using kernel::logInfo;

namespace {

IRWops* streamOf(thandle_t handle) { return static_cast<IRWops*>(handle); }

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    if (size <= 0) return 0;
    return static_cast<tmsize_t>(streamOf(handle)->Read(buffer, 1, static_cast<size_t>(size)));
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    const int64_t at = streamOf(handle)->Seek(static_cast<int64_t>(offset), whence);
    return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at);
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
    IRWops* s = streamOf(handle);
    const int64_t here = s->Tell();
    const int64_t size = s->Seek(0, 2);
    s->Seek(here, 0);
    return size < 0 ? 0 : static_cast<toff_t>(size);
}

int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

}  // namespace

ITiffCodec::~ITiffCodec() {
    if (tiff_) TIFFClose(tiff_);
}

bool ITiffCodec::BeginDecode(IRWops* source, ImageCodecInfo* info) {
    if (decoding_) {
        logInfo("[ITiffCodec::BeginDecode] Last decoding/encoding process not terminated.\n");
        return false;
    }
    if (!source || !info) {
        logInfo("[ITiffCodec::BeginDecode] Invalid arguments: 0x%08X, 0x%08X.\n", source ? 1u : 0u, info ? 1u : 0u);
        return false;
    }
    tiff_ = TIFFClientOpen("image", "r", source, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                           unmapProc);
    if (!tiff_) {
        logInfo("[ITiffCodec::BeginDecode] Error reading image.\n");
        return false;
    }
    const int result = TIFFSetDirectory(tiff_, 0);
    if (result != 1) {
        logInfo("[ITiffCodec::BeginDecode] Invalid TIFF image index: %d.\n", result);
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return false;
    }
    width_ = height_ = 0;
    TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height_);
    if (!IsImageSizeAllowed(width_, height_, 4)) {
        logInfo("[ITiffCodec::BeginDecode] Error reading image.\n");
        TIFFClose(tiff_);
        tiff_ = nullptr;
        return false;
    }
    format_ = RGBA8888;
    info->type = kCodecTiff;
    info->width = static_cast<int32_t>(width_);
    info->height = static_cast<int32_t>(height_);
    info->format = RGBA8888;
    info->size = width_ * height_ * 4;
    info->extra = nullptr;
    decoding_ = true;
    return true;
}

namespace {

// What the direct reader needs to know of a directory.
struct SampleLayout {
    uint16_t samples = 0;   // per pixel
    uint16_t colours = 0;   // 3 for RGB, 1 for grey
    int32_t alpha = -1;     // sample holding alpha, -1 without
    bool unassociated = false;
};

// The samples of the directory's pixels, and which one is alpha and of
// what kind. Without an extra-samples tag libtiff takes a fourth RGB sample
// (second grey one) as associated alpha; so does this. An extra-samples tag
// naming alpha in a pixel without a sample for it names nothing.
SampleLayout sampleLayout(TIFF* tiff, uint16_t photometric) {
    SampleLayout layout;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    layout.colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 && extra) {
        if ((extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA) &&
            layout.samples > layout.colours) {
            layout.alpha = layout.colours;
            layout.unassociated = extra[0] == EXTRASAMPLE_UNASSALPHA;
        }
    } else if (layout.samples == layout.colours + 1) {
        layout.alpha = layout.colours;
    }
    return layout;
}

// Spreads count pixels of 8-bit samples into RGBA8888: all samples of each
// pixel (plane -1), or the one sample of a plane of a file that stores
// each sample in a plane of its own. Planes other than colours and alpha
// are ignored; plane 0 also sets the alpha of a file without alpha.
void samplesToRGBA(const uint8_t* in, size_t count, const SampleLayout& layout, int32_t plane, uint8_t* out) {
    if (plane < 0) {
        const size_t step = layout.samples;
        for (size_t i = 0; i < count; ++i, in += step, out += 4) {
            if (layout.colours == 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else {
                out[0] = out[1] = out[2] = in[0];
            }
            out[3] = layout.alpha >= 0 ? in[layout.alpha] : 255;
        }
        return;
    }
    if (plane == layout.alpha) {
        for (size_t i = 0; i < count; ++i) out[4 * i + 3] = in[i];
    } else if (plane < layout.colours) {
        const bool opaque = plane == 0 && layout.alpha < 0;
        for (size_t i = 0; i < count; ++i) {
            if (layout.colours == 3)
                out[4 * i + plane] = in[i];
            else
                out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = in[i];
            if (opaque) out[4 * i + 3] = 255;
        }
    }
}

// A 16-bit palette entry as 8 bits, rounded (65535 is 255).
uint8_t paletteEntry(uint16_t v) { return static_cast<uint8_t>((v * 255u + 32767u) / 65535u); }

}  // namespace

ITiffCodec::Direct ITiffCodec::readDirect(uint8_t* out) {
    uint16_t bits = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric)) return Direct::NotApplicable;
    const bool palette = photometric == PHOTOMETRIC_PALETTE;
    const SampleLayout layout = sampleLayout(tiff_, palette ? PHOTOMETRIC_MINISBLACK : photometric);
    // 8-bit samples of any layout; 1-, 2- and 4-bit ones for palette and
    // grey images, whose rows pack them from the high bit down.
    const bool packed = bits == 1 || bits == 2 || bits == 4;
    if ((bits != 8 && !(packed && layout.samples == 1)) || orientation != ORIENTATION_TOPLEFT ||
        (planar != PLANARCONFIG_CONTIG && planar != PLANARCONFIG_SEPARATE) ||
        (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK && !palette) ||
        layout.samples < layout.colours || layout.samples > 8 || (palette && layout.samples != 1))
        return Direct::NotApplicable;
    uint16_t* map[3] = {};
    if (palette && !TIFFGetField(tiff_, TIFFTAG_COLORMAP, &map[0], &map[1], &map[2])) return Direct::NotApplicable;
    const bool separate = planar == PLANARCONFIG_SEPARATE && layout.samples > 1;
    const uint16_t planes = separate ? layout.samples : 1;
    const size_t perPixel = separate ? 1 : layout.samples;
    const size_t pitch = static_cast<size_t>(width_) * 4;
    auto rowBytesOf = [&](uint32_t columns) { return (static_cast<size_t>(columns) * bits * perPixel + 7) / 8; };
    std::unique_ptr<uint8_t[]> unpacked(packed ? new (std::nothrow) uint8_t[width_] : nullptr);
    if (packed && !unpacked) return Direct::Failed;
    // Grey values of fewer bits are scaled to 0..255; palette indices not.
    const uint32_t most = (1u << bits) - 1;
    auto spreadRow = [&](const uint8_t* in, uint32_t columns, int32_t plane, uint8_t* out) {
        if (!packed) {
            samplesToRGBA(in, columns, layout, plane, out);
            return;
        }
        for (uint32_t j = 0; j < columns; ++j) {
            const uint32_t bit = j * bits;
            const uint32_t v = (in[bit / 8] >> (8 - bits - bit % 8)) & most;
            unpacked[j] = static_cast<uint8_t>(palette ? v : v * 255 / most);
        }
        samplesToRGBA(unpacked.get(), columns, layout, -1, out);
    };
    if (TIFFIsTiled(tiff_)) {
        uint32_t tw = 0, th = 0;
        TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileBytes = TIFFTileSize(tiff_);
        const size_t tileRow = rowBytesOf(tw);
        if (tw == 0 || th == 0 || tileBytes != static_cast<tmsize_t>(tileRow * th)) return Direct::NotApplicable;
        std::unique_ptr<uint8_t[]> tile(new (std::nothrow) uint8_t[static_cast<size_t>(tileBytes)]);
        if (!tile) return Direct::Failed;
        for (uint16_t p = 0; p < planes; ++p) {
            for (uint32_t y = 0; y < height_; y += th) {
                for (uint32_t x = 0; x < width_; x += tw) {
                    if (TIFFReadEncodedTile(tiff_, TIFFComputeTile(tiff_, x, y, 0, p), tile.get(), tileBytes) !=
                        tileBytes)
                        return Direct::Failed;
                    const uint32_t rows = std::min(th, height_ - y), columns = std::min(tw, width_ - x);
                    for (uint32_t r = 0; r < rows; ++r)
                        spreadRow(tile.get() + r * tileRow, columns, separate ? p : -1,
                                  out + static_cast<size_t>(y + r) * pitch + static_cast<size_t>(x) * 4);
                }
            }
        }
    } else {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::min(std::max<uint32_t>(rowsPerStrip, 1), height_);
        const size_t rowBytes = rowBytesOf(width_);
        if (TIFFScanlineSize64(tiff_) != rowBytes) return Direct::NotApplicable;
        std::unique_ptr<uint8_t[]> strip(new (std::nothrow) uint8_t[rowBytes * rowsPerStrip]);
        if (!strip) return Direct::Failed;
        for (uint16_t p = 0; p < planes; ++p) {
            for (uint32_t y = 0; y < height_; y += rowsPerStrip) {
                const uint32_t rows = std::min(rowsPerStrip, height_ - y);
                const tmsize_t want = static_cast<tmsize_t>(rowBytes * rows);
                if (TIFFReadEncodedStrip(tiff_, TIFFComputeStrip(tiff_, y, p), strip.get(), want) != want)
                    return Direct::Failed;
                for (uint32_t r = 0; r < rows; ++r)
                    spreadRow(strip.get() + r * rowBytes, width_, separate ? p : -1,
                              out + static_cast<size_t>(y + r) * pitch);
            }
        }
    }
    if (palette) {
        // The indices were spread as grey; each is looked up in the map,
        // which has 1 << bits entries, so every index has one.
        uint8_t table[256][3];
        for (uint32_t i = 0; i <= most; ++i)
            for (int c = 0; c < 3; ++c) table[i][c] = paletteEntry(map[c][i]);
        for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i)
            std::memcpy(out + 4 * i, table[out[4 * i]], 3);
    }
    return Direct::Done;
}

bool ITiffCodec::Decode(IRWops* destination, ImageCodecInfo* info) {
    if (!destination) {
        logInfo("[ITiffCodec::Decode] Invalid arguments: 0x%08X, 0x%08X.\n", 0u, info ? 1u : 0u);
        return false;
    }
    if (!decoding_) {
        logInfo("[ITiffCodec::Decode] BeginDecode() not successfully called.\n");
        return false;
    }
    DecodeOutput out(destination, static_cast<size_t>(width_) * height_ * 4);
    if (!out.data()) {
        logInfo("[ITiffCodec::Decode] IO error.\n");
        return false;
    }
    // RGB, grey and palette files of 8-bit samples (palette and grey also of
    // 1, 2 and 4) are read sample by sample, exactly as stored: the library's RGBA reader premultiplies unassociated alpha
    // and truncates 16-bit palette entries. Everything else (YCbCr, CMYK,
    // samples of other sizes, other orientations) goes through that reader, top row first, each value
    // ABGR, so on a little-endian machine the bytes are R, G, B, A.
    const Direct direct = readDirect(out.data());
    if (direct == Direct::Failed) {
        logInfo("[ITiffCodec::Decode] Error reading TIFF image.\n");
        return false;
    }
    if (direct == Direct::NotApplicable) {
        uint16_t photometric = 0;
        TIFFGetFieldDefaulted(tiff_, TIFFTAG_PHOTOMETRIC, &photometric);
        if (!TIFFReadRGBAImageOriented(tiff_, width_, height_, reinterpret_cast<uint32_t*>(out.data()),
                                       ORIENTATION_TOPLEFT, 1)) {
            logInfo("[ITiffCodec::Decode] Error reading TIFF image.\n");
            return false;
        }
        // The reader premultiplied unassociated alpha: undo it, as well as
        // the rounding allows.
        if (sampleLayout(tiff_, photometric).unassociated) {
            uint8_t* p = out.data();
            for (size_t i = 0, n = static_cast<size_t>(width_) * height_; i < n; ++i, p += 4) {
                const uint32_t a = p[3];
                if (a == 0 || a == 255) continue;
                for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255 + a / 2) / a));
            }
        }
    }
    if (!out.Commit()) {
        logInfo("[ITiffCodec::Decode] IO error.\n");
        return false;
    }
    return true;
}

void ITiffCodec::EndDecode(ImageCodecInfo*) {
    if (!decoding_) return;
    TIFFClose(tiff_);
    tiff_ = nullptr;
    decoding_ = false;
}

bool ITiffCodec::CheckType(IRWops* source) {
    if (!source) return false;
    char head[2] = {};
    if (source->Read(head, 1, 2) != 2) return false;
    return (head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M');
}

}  // namespace vexel::basic
