/*
 * Each call goes to the owning file system with this handle as its argument, and only the end flag
 * is kept here. Short transfers set it, full ones leave it alone, and within this class Seek alone
 * can clear it.
 */
#include "vfs/File.h"

#include "vfs/VFS.h"

namespace vexel::kernel {

int32_t l3File::Read(void* buffer, int32_t length) {
    const int32_t got = owner_->Read(this, buffer, length);
    if (length != 0 && got < length) eof_ = true;
    return got;
}

int32_t l3File::Write(const void* data, int32_t length) {
    const int32_t put = owner_->Write(this, data, length);
    if (length != 0 && put < length) eof_ = true;
    return put;
}

int32_t l3File::Tell() { return owner_->Tell(this); }

bool l3File::Seek(int32_t offset, int32_t origin) {
    owner_->Seek(this, offset, origin);
    eof_ = owner_->GetSize(this) == owner_->Tell(this);
    return eof_;
}

int32_t l3File::GetSize() { return owner_->GetSize(this); }

bool l3File::IsEOF() { return eof_; }

}  // namespace vexel::kernel
