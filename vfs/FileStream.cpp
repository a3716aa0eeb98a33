/*
 * Loads whole files into memory and lets readers at the bytes only once loading has ended. A
 * filler, loadJob or loadFile, finishes with setContents or setFailed; both publish the state with
 * a release store, which the acquire load in getState pairs with. Read, Tell, Seek, GetSize and
 * IsEOF test that state first, so readers need no lock. isComplete and waitLoaded settle a stream
 * on demand, and stopFilling must run before the memory a filler uses goes away.
 */
#include "vfs/FileStream.h"

#include <climits>
#include <cstring>

#include "kernel/runtime/Log.h"
#include "platform/HostFiles.h"
#include "platform/Thread.h"
#include "vfs/File.h"
#include "vfs/LoadJobQueue.h"
#include "vfs/VFS.h"

namespace vexel::kernel {

// --- FileStream ----------------------------------------------------------------------

FileStream::~FileStream() { stopFilling(); }

uint32_t FileStream::Read(void* buffer, uint32_t count) {
    return getState() == kLoaded ? StreamBuffer::Read(buffer, count) : 0;
}

uint32_t FileStream::Write(const void*, uint32_t) {
    logError("[FileStream::Write] not support.\r\n");
    return 0;
}

uint32_t FileStream::Tell() { return getState() == kLoaded ? position : 0; }

int32_t FileStream::Seek(int32_t offset, int32_t origin) {
    return getState() == kLoaded ? StreamBuffer::Seek(offset, origin) : 0;
}

uint32_t FileStream::GetSize() { return getState() == kLoaded ? size : 0; }

bool FileStream::IsEOF() { return getState() == kLoaded ? StreamBuffer::IsEOF() : true; }

char* FileStream::GetBuffer() { return data; }

void FileStream::SetTextMode(uint8_t text) { text_ = text; }

uint8_t FileStream::IsTextMode() { return text_; }

bool FileStream::isComplete() {
    if (getState() == kNotLoaded) {
        // Never fill on two threads at once: take the job back or let it end.
        stopFilling();
        // The state is read again because the job may have ended while stopFilling waited; filling
        // then would replace bytes already in place.
        if (getState() == kNotLoaded && owner_ != nullptr) owner_->LoadStream(this);
    }
    return getState() == kLoaded;
}

bool FileStream::waitLoaded() {
    while (getState() == kNotLoaded) {
        // With no filling job to wait for, the wait would never end: fill now.
        LoadJobQueue* queue = LoadJobQueue::existing();
        // If the job ends between the loop test and holds, isComplete finds the settled state and
        // fills nothing.
        if (queue == nullptr || !queue->holds(this)) return isComplete();
        platform::sleepMs(10);
    }
    return getState() == kLoaded;
}

void FileStream::setContents(std::unique_ptr<char[]> bytes, uint32_t count) {
    bytes_ = std::move(bytes);
    // Needs count + 1 bytes allocated: for count 96 the zero goes to index 96 and size stays 96.
    bytes_[count] = '\0';
    data = bytes_.get();
    size = count;
    position = 0;
    state_.store(kLoaded, std::memory_order_release);
}

void FileStream::queueFill(void (*fill)(void*), int32_t priority) {
    // The stream's address is both the job's argument and the key by which holds and cancel find
    // it.
    LoadJobQueue::instance().addJob(fill, this, priority);
}

void FileStream::stopFilling() {
    if (LoadJobQueue* queue = LoadJobQueue::existing()) queue->cancel(this);
}

// --- LocalFileStream ---------------------------------------------------------------------

LocalFileStream::~LocalFileStream() {
    // The base destructor's own call would come too late: by then the handle is closed and file_
    // is gone, while a job might still be reading.
    stopFilling();
    if (file_ != nullptr && getOwner() != nullptr) getOwner()->Close(file_);
}

void LocalFileStream::loadJob(void* argument) {
    auto* stream = static_cast<LocalFileStream*>(argument);
    l3VFS* owner = stream->getOwner();
    l3File* file = stream->file_;
    if (owner == nullptr || file == nullptr) {
        stream->setFailed();
        return;
    }
    const int32_t total = owner->GetSize(file);
    if (total < 0) {
        stream->setFailed();
        return;
    }
    auto bytes = std::make_unique<char[]>(static_cast<size_t>(total) + 1);
    owner->Seek(file, 0, kSeekSet);
    // Text mode hands over fewer bytes than the file holds.
    int32_t got = 0;
    while (got < total) {
        const int32_t n = owner->Read(file, bytes.get() + got, total - got);
        if (n <= 0) break;
        got += n;
    }
    stream->setContents(std::move(bytes), static_cast<uint32_t>(got));
}

// --- PhysicFileStream -----------------------------------------------------------------------

PhysicFileStream::~PhysicFileStream() { stopFilling(); }

void PhysicFileStream::loadFile(void* argument) {
    auto* stream = static_cast<PhysicFileStream*>(argument);
    if (stream->hostPath_.empty() || stream->getOwner() == nullptr) {
        stream->setFailed();
        return;
    }
    const bool text = (stream->flags_ & kOpenText) != 0;
    auto host = platform::HostFile::openMode(stream->hostPath_, text ? "rt" : "rb");
    if (!host) {
        stream->setFailed();
        return;
    }
    const int64_t total = host->size();
    // Keeps total + 1, the buffer with its closing zero, within a signed 32-bit integer.
    if (total < 0 || total >= INT32_MAX) {
        stream->setFailed();
        return;
    }
    auto bytes = std::make_unique<char[]>(static_cast<size_t>(total) + 1);
    size_t got = 0;
    // In text mode, 100 bytes with four "\r\n" line ends give got = 96 and then a read of 0, which
    // ends the loop.
    while (got < static_cast<size_t>(total)) {
        const size_t n = host->read(bytes.get() + got, static_cast<size_t>(total) - got);
        if (n == 0) break;
        got += n;
    }
    stream->setContents(std::move(bytes), static_cast<uint32_t>(got));
}

}  // namespace vexel::kernel
