#pragma once
// The media classes' registration with the kernel's object factory.

namespace vexel::basic {

// Registers, in this order, l3Image, the image codecs (IJpegCodec,
// IPNGCodec, IBmpCodec, IGifCodec, ITiffCodec, IAnyCodec, IDDSCodec) and the
// audio device. Called once during the pre-graphics start-up, before any
// image or audio object is made; a repeated call changes nothing.
void RegisterMediaClasses();

}  // namespace vexel::basic
