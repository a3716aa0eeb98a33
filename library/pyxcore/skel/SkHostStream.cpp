/*
 * Puts 64 KiB of buffering between the standard streams and a host file. The input and output
 * streams open the file, own an SkHostFileBuffer and attach it to themselves; the buffer refills
 * itself in underflow and empties itself through flushOut. Writers should call finish before
 * destruction, because the destructors flush too but cannot report a failure.
 */
#include "library/pyxcore/skel/SkHostStream.h"

namespace {
constexpr size_t kBufferSize = 64 * 1024;
}

// The empty get area sends the first read to underflow. The vectors are not resized again, so the
// stream pointers into them stay valid.
SkHostFileBuffer::SkHostFileBuffer(std::unique_ptr<platform::HostFile> file) : file_(std::move(file)) {
    in_.resize(kBufferSize);
    out_.resize(kBufferSize);
    setg(in_.data(), in_.data(), in_.data());
    setp(out_.data(), out_.data() + out_.size());
}

SkHostFileBuffer::~SkHostFileBuffer() { flushOut(); }

bool SkHostFileBuffer::flushOut() {
    const std::ptrdiff_t pending = pptr() - pbase();
    if (pending <= 0) return true;
    const bool written = file_->write(pbase(), static_cast<size_t>(pending));
    // The put area is emptied whether or not the write succeeded, so a refused block is not
    // retried and the return value is the only sign of it.
    setp(out_.data(), out_.data() + out_.size());
    return written;
}

SkHostFileBuffer::int_type SkHostFileBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    // Steps over the block just used up: after a first full block inStart_ goes from 0 to 65536.
    // At the end of the file the area is empty, so repeated calls add 0.
    inStart_ += egptr() - eback();
    const size_t got = file_->read(in_.data(), in_.size());
    setg(in_.data(), in_.data(), in_.data() + got);
    if (got == 0) return traits_type::eof();
    return traits_type::to_int_type(*gptr());
}

SkHostFileBuffer::int_type SkHostFileBuffer::overflow(int_type ch) {
    if (!flushOut()) return traits_type::eof();
    // An eof argument asks only for a flush; a real character goes into the space just freed.
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

int SkHostFileBuffer::sync() { return flushOut() ? 0 : -1; }

SkHostFileBuffer::pos_type SkHostFileBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
    // Only reading seeks; writers go straight through.
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const int64_t current = inStart_ + (gptr() - eback());
    int64_t target = 0;
    if (dir == std::ios_base::beg) {
        target = off;
    } else if (dir == std::ios_base::cur) {
        target = current + off;
    } else {
        const int64_t size = file_->size();
        if (size < 0) return pos_type(off_type(-1));
        target = size + off;
    }
    if (target < 0) return pos_type(off_type(-1));
    if (target == current) return pos_type(target);
    // Inside the buffer: move the read pointer only.
    const int64_t bufferEnd = inStart_ + (egptr() - eback());
    // The file itself stands at bufferEnd, so a target equal to it also needs no seek: the next
    // underflow reads on from there. With inStart_ 65536, target 65600 puts the read pointer at
    // index 64.
    if (target >= inStart_ && target <= bufferEnd) {
        setg(eback(), eback() + (target - inStart_), egptr());
        return pos_type(target);
    }
    if (!file_->seek(target, platform::SeekOrigin::Begin)) return pos_type(off_type(-1));
    inStart_ = target;
    setg(in_.data(), in_.data(), in_.data());
    return pos_type(target);
}

SkHostFileBuffer::pos_type SkHostFileBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

// The base is built before buffer_ exists, so it starts with a null buffer and therefore badbit.
// The later rdbuf call attaches the real one and clears the state.
SkHostInputStream::SkHostInputStream(const std::string& path) : std::istream(nullptr) {
    auto file = platform::HostFile::open(path, platform::kFileRead, platform::Disposition::OpenExisting);
    if (!file) {
        setstate(std::ios_base::failbit);
        return;
    }
    buffer_ = std::make_unique<SkHostFileBuffer>(std::move(file));
    rdbuf(buffer_.get());
    open_ = true;
}

SkHostOutputStream::SkHostOutputStream(const std::string& path) : std::ostream(nullptr) {
    auto file = platform::HostFile::open(path, platform::kFileWrite, platform::Disposition::CreateAlways);
    if (!file) {
        setstate(std::ios_base::failbit);
        return;
    }
    buffer_ = std::make_unique<SkHostFileBuffer>(std::move(file));
    rdbuf(buffer_.get());
    open_ = true;
}

SkHostOutputStream::~SkHostOutputStream() {
    if (buffer_) buffer_->flushOut();
}

bool SkHostOutputStream::finish() {
    if (!buffer_) return false;
    if (!buffer_->flushOut()) {
        setstate(std::ios_base::badbit);
        return false;
    }
    // Also catches an earlier block that was refused in overflow, which left the stream failed
    // although this last flush succeeded.
    return !fail() && !bad();
}
