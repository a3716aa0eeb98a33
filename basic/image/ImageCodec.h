#pragma once
// The image codec interface, the record that travels between an image and a
// codec, the codec kinds by file extension, and the probing codec.
//
// A codec is a kernel object made by class name, used for one decode
// (BeginDecode, Decode, EndDecode) or one encode (BeginEncode, Encode,
// EndEncode) and released. Codec objects are never shared between threads;
// l3Image runs every codec call under one process-wide lock.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "kernel/objects/Object.h"
#include "vfs/RWops.h"

namespace vexel::basic {

using kernel::IRWops;

// Codec kinds.
enum ImageCodecKind : int32_t {
    kCodecJpeg = 0,
    kCodecPng = 1,
    kCodecBmp = 2,
    kCodecGif = 3,
    kCodecTiff = 4,
    kCodecAny = 5,
    kCodecDds = 6,
};

// Owned by the caller; zero-filled before BeginDecode. For encoding the
// caller fills width, height, format and size.
struct ImageCodecInfo {
    int32_t type = 0;    // the kind that produced the record; selects IAnyCodec's encoder
    int32_t width = 0;
    int32_t height = 0;
    int32_t format = 0;  // pixel-format code of the pixel data
    uint32_t size = 0;   // bytes of pixel data (encoded bytes after a PNG BeginEncode)
    void* extra = nullptr;  // codec-specific data (the GIF frame list)
};

// The destination DecodeImage hands to a codec: the image's own pixel block.
// Codecs find it through DecodeOutput and write their pixels straight into
// it instead of building the image in a block of their own and copying it;
// through the plain stream calls it behaves as a memory stream that never
// grows.
class PixelSink final : public IRWops {
public:
    PixelSink(uint8_t* block, size_t length) : start_(block), position_(0), length_(block ? length : 0) {}

    // The next count bytes, which the caller must fill before the decode
    // ends; null, taking nothing, when fewer remain.
    uint8_t* Take(size_t count);
    // How many bytes from the start have been written or taken: the decode
    // has filled the block when this equals the block's length. Reads and
    // seeks stay within them.
    size_t Filled() const { return filled_; }

    int64_t Tell() override { return static_cast<int64_t>(position_); }
    int64_t Seek(int64_t offset, int32_t origin) override;
    size_t Read(void* buffer, size_t itemSize, size_t itemCount) override;
    size_t Write(const void* data, size_t itemSize, size_t itemCount) override;
    int32_t GetChar() override;
    bool IsEOF() override { return eof_; }

private:
    // Whole items that fit between the position and end.
    size_t transfer(size_t itemSize, size_t itemCount, size_t end);

    uint8_t* start_;
    size_t position_;
    size_t length_;
    size_t filled_ = 0;
    bool eof_ = false;
};

// The block one Decode call fills: the next bytes of a PixelSink
// destination, or, for any other destination, a block of its own that Commit
// writes out. Its bytes start undefined: the codec writes every one of them.
class DecodeOutput {
public:
    DecodeOutput(IRWops* destination, size_t bytes);
    // Null when the sink lacks room or a block of its own could not be had.
    uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    // Hands the bytes to a destination that is not a sink; true when all of
    // them arrived (always true for a sink).
    bool Commit();

private:
    IRWops* destination_;
    std::unique_ptr<uint8_t[]> own_;
    uint8_t* data_ = nullptr;
    size_t size_;
};

class IImageCodec : public kernel::l3Object {
public:
    ~IImageCodec() override = default;

    virtual int32_t GetType() = 0;
    // Reads the header and fills the record.
    virtual bool BeginDecode(IRWops* source, ImageCodecInfo* info) = 0;
    // Writes all pixels, rows top to bottom, in the reported format.
    virtual bool Decode(IRWops* destination, ImageCodecInfo* info) = 0;
    virtual void EndDecode(ImageCodecInfo* info) = 0;
    // Reads the pixels the record describes and prepares the output.
    virtual bool BeginEncode(IRWops* source, ImageCodecInfo* info) = 0;
    // Writes the encoded file.
    virtual bool Encode(IRWops* destination, ImageCodecInfo* info) = 0;
    virtual void EndEncode(ImageCodecInfo* info) = 0;
    // Whether the data look like this codec's format; leaves no state.
    virtual bool CheckType(IRWops* source) = 0;
};

// The class name of a kind; null for an unknown kind.
const char* GetCodecClassName(int32_t kind);
// The kind of an extension (without the dot, any case); null or unknown
// gives kCodecAny.
int32_t GetTypeFromExtension(const char* extension);
// The kind of the text after the last '.' of a path; none gives kCodecAny.
int32_t GetTypeFromFileName(const char* path);

// Creates a codec of the kind through the kernel's factory; null on failure.
// The object comes with no reference: hold it in an AutoRef or release it.
IImageCodec* CreateImageCodec(int32_t kind);

// Probes the concrete codecs in the order JPEG, PNG, BMP, GIF and delegates
// to the first that recognises the data. DDS and TIFF are never probed.
class IAnyCodec : public IImageCodec {
public:
    int32_t GetType() override { return kCodecAny; }
    bool BeginDecode(IRWops* source, ImageCodecInfo* info) override;
    bool Decode(IRWops* destination, ImageCodecInfo* info) override;
    void EndDecode(ImageCodecInfo* info) override;
    bool BeginEncode(IRWops* source, ImageCodecInfo* info) override;
    bool Encode(IRWops* destination, ImageCodecInfo* info) override;
    void EndEncode(ImageCodecInfo* info) override;
    bool CheckType(IRWops* source) override;

private:
    // The codec that recognises the source, or null.
    static utils::AutoRef<IImageCodec> probe(IRWops* source);

    utils::AutoRef<IImageCodec> delegate_;
};

// Registers l3Image and the image codec classes with the kernel, in the
// order l3Image, IJpegCodec, IPNGCodec, IBmpCodec, IGifCodec, ITiffCodec,
// IAnyCodec, IDDSCodec (part of RegisterMediaClasses, MediaClasses.h).
void RegisterImageClasses();
// Gives the Direct3D 9 textures the codecs and the render device its view
// of image resources (done by RegisterImageClasses).
void InstallTextureImageCodecs();

}  // namespace vexel::basic
