#pragma once
// The image codec interface, the record that travels between an image and a
// codec, the codec kinds by file extension, and the probing codec.
//
// A codec is a kernel object made by class name, used for one decode
// (BeginDecode, Decode, EndDecode) or one encode (BeginEncode, Encode,
// EndEncode) and released. Codec objects are never shared between threads;
// l3Image runs every codec call under one process-wide lock.
#include <cstdint>

#include "kernel/Object.h"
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

}  // namespace vexel::basic
