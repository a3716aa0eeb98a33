// The image classes' records in the kernel's class table.
#include <new>

#include "basic/image/BmpCodec.h"
#include "basic/image/DDSCodec.h"
#include "basic/image/GifCodec.h"
#include "basic/image/Image.h"
#include "basic/image/ImageCodec.h"
#include "basic/image/JpegCodec.h"
#include "basic/image/PNGCodec.h"
#include "basic/image/TiffCodec.h"
#include "kernel/objects/ScriptInterface.h"
#include "kernel/server/KernelApi.h"

namespace vexel::basic {

namespace {

// Allocation failure gives null rather than an exception; in CreateImageCodec that null passes
// through the dynamic_cast and comes back to the caller as a missing codec.
template <class T>
kernel::l3Object* createOf() {
    return new (std::nothrow) T;
}

template <class T>
void destroyOf(kernel::l3Object* object) {
    // The cast makes the delete run on the object's real T, and leaves null or an object of a
    // different class untouched.
    if (T* typed = dynamic_cast<T*>(object)) delete typed;
}

// l3Image: the resource attributes plus read-only "width" and "height".
class l3Image_ScriptInterface : public kernel::ClassScriptInterface {
public:
    static l3Image_ScriptInterface* instance() {
        // Built on the first call and kept until the program exits, so the pointer handed to the
        // class table stays valid.
        static l3Image_ScriptInterface interface;
        return &interface;
    }

private:
    l3Image_ScriptInterface() : ClassScriptInterface(kernel::l3Resource_ScriptInterface::instance()) {
        // The null sits beside the getter where a setter would go, which keeps the attribute
        // read-only.
        addAttribute(new kernel::AttribAccessor<l3Image, int32_t>("width", nullptr, &l3Image::getWidthAttribute));
        addAttribute(new kernel::AttribAccessor<l3Image, int32_t>("height", nullptr, &l3Image::getHeightAttribute));
    }
};

template <class T>
void registerCodec(const char* name) {
    // Codecs add nothing to the attributes of l3Object.
    kernel::l3Kernel_RegisterClass(name, &createOf<T>, &destroyOf<T>, kernel::l3Object_ScriptInterface::instance());
}

}  // namespace

void RegisterImageClasses() {
    kernel::l3Kernel_RegisterClass("l3Image", &createOf<l3Image>, &destroyOf<l3Image>,
                                   l3Image_ScriptInterface::instance());
    // CreateImageCodec looks classes up by the strings of GetCodecClassName, so each name here
    // must match its string there exactly, or that kind can no longer be created.
    registerCodec<IJpegCodec>("IJpegCodec");
    registerCodec<IPNGCodec>("IPNGCodec");
    registerCodec<IBmpCodec>("IBmpCodec");
    registerCodec<IGifCodec>("IGifCodec");
    registerCodec<ITiffCodec>("ITiffCodec");
    registerCodec<IAnyCodec>("IAnyCodec");
    registerCodec<IDDSCodec>("IDDSCodec");
    InstallTextureImageCodecs();
}

}  // namespace vexel::basic
