/*
 * Checks StreamBuffer as a cursor over memory it is handed, then FileStream as l3Kernel_OpenStream
 * returns it for two stores: files kept in the tree and host files mounted at "/game". An opened
 * stream starts without bytes. It is filled on request by LoadStream, isComplete or waitLoaded, or
 * by a loader thread when the third argument of the open call is true. An open stream keeps its
 * file or mount in use, so each test closes its streams before it removes or unmounts anything.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StreamTestSupport.h"
#include "VfsTestSupport.h"
#include "kernel/LogCapture.h"
#include "kernel/util/StreamBuffer.h"
#include "vfs/FileStream.h"
#include "vfs/LoadJobQueue.h"
#include "vfs/StreamApi.h"

using namespace vexel::kernel;
using ferro::test::ScopedLogCapture;

namespace {

TEST(StreamBuffer, ReadsAllOrNothing) {
    char bytes[] = "0123456789";
    // Size, data, position. The array has 11 bytes, so its closing zero lies outside the buffer.
    StreamBuffer buffer{10, bytes, 0};
    ScopedLogCapture log;
    char out[16] = {};
    EXPECT_EQ(buffer.Read(out, 6), 6u);
    EXPECT_EQ(std::string(out, 6), "012345");
    EXPECT_EQ(buffer.Read(out, 10), 0u);  // 4 left
    EXPECT_EQ(log.count("[StreamBuffer::Read] read 10 bytes, overflow.\r\n"), 1);
    // A refused read moves nothing: the 4 bytes left are not handed out in part, and the read of
    // exactly 4 below still gets them.
    EXPECT_EQ(buffer.position, 6u);
    // A null target or a count of 0 returns 0 without a log line, which the line count below
    // confirms.
    EXPECT_EQ(buffer.Read(nullptr, 1), 0u);
    EXPECT_EQ(buffer.Read(out, 0), 0u);
    EXPECT_EQ(buffer.Read(out, 4), 4u);
    EXPECT_TRUE(buffer.IsEOF());
    EXPECT_EQ(buffer.Read(out, 1), 0u);  // at the end: silent
    EXPECT_EQ(log.lines.size(), 1u);
    buffer.Rewind();
    EXPECT_EQ(*buffer.GetCurrent(), '0');
}

TEST(StreamBuffer, SeekClampsToTheSize) {
    struct Case {
        uint32_t from;
        int32_t offset;
        int32_t origin;
        uint32_t to;
    };
    // With a size of 10, the first row gives 10 - 3 = 7. In the second, 5 - 20 = -15 becomes
    // 4294967281 as an unsigned value, which is past the end and so clamps to 10, not to 0.
    const Case cases[] = {
        {0, -3, 2, 7},    // from the end
        {5, -20, 1, 10},  // below 0 wraps, unsigned, and ends at the size
        {5, 3, 0, 3},     // from the start
        {5, 2, 7, 7},     // any other origin: from the position
        {2, 50, 0, 10},   // past the end
    };
    char bytes[10] = {};
    for (const Case& c : cases) {
        StreamBuffer buffer{10, bytes, c.from};
        // Seek returns the signed distance moved, not the new position: from 5 to 3 it is -2. The
        // casts keep the expected value from wrapping.
        EXPECT_EQ(buffer.Seek(c.offset, c.origin), static_cast<int32_t>(c.to) - static_cast<int32_t>(c.from));
        EXPECT_EQ(buffer.position, c.to) << c.from << " " << c.offset << " " << c.origin;
    }
}

class Streams : public vfstest::TreeServerTest {};

TEST_F(Streams, InMemoryFileLoadsOnRequest) {
    ASSERT_TRUE(fs->CreateDirectory("/mem"));
    ASSERT_TRUE(vfstest::writeFile(*fs, "/mem/Note.txt", "line\r\nnext"));
    ScopedLogCapture log;
    FileStream* stream = l3Kernel_OpenStream("/mem/note.txt", 1, false, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->getState(), FileStream::kNotLoaded);
    char out[32] = {};
    // Until it is filled, a stream looks like an empty file: no bytes, size 0 and at its end. Only
    // getState() tells the two apart.
    EXPECT_EQ(stream->Read(out, 4), 0u);
    EXPECT_TRUE(stream->IsEOF());
    EXPECT_EQ(stream->GetSize(), 0u);
    // The name has the spelling stored in the tree, not the one asked for. The virtual directory
    // ends in a slash, the real one does not.
    EXPECT_STREQ(stream->getName(), "Note.txt");
    EXPECT_STREQ(stream->getVirtualDir(), "/mem/");
    EXPECT_STREQ(stream->getRealDir(), "/mem");

    EXPECT_TRUE(fs->LoadStream(stream));
    EXPECT_EQ(stream->getState(), FileStream::kLoaded);
    EXPECT_EQ(stream->GetSize(), 10u);
    ASSERT_TRUE(vfstest::writeFile(*fs, "/mem/other.txt", "other"));
    FileStream* unqueued = l3Kernel_OpenStream("/mem/other.txt", 1, false, 0);
    ASSERT_NE(unqueued, nullptr);
    EXPECT_TRUE(unqueued->waitLoaded());  // no job to wait for: filled at once
    l3Kernel_CloseStream(unqueued);
    EXPECT_EQ(stream->GetBuffer()[10], '\0');  // a zero after the bytes, not counted
    EXPECT_EQ(stream->Read(out, 10), 10u);
    EXPECT_EQ(std::string(out, 10), "line\r\nnext");
    EXPECT_TRUE(stream->IsEOF());

    // LoadStream refuses a stream that is already loaded and logs it, whereas isComplete() looks
    // at the state first and so adds no second line.
    EXPECT_FALSE(fs->LoadStream(stream));
    EXPECT_EQ(log.count("[l3AbstractFS::LoadStream]invalid state.\r\n"), 1);
    EXPECT_TRUE(stream->isComplete());  // settled: asks nothing again
    EXPECT_EQ(log.count("invalid state"), 1);
    EXPECT_EQ(stream->Write("x", 1), 0u);
    EXPECT_EQ(log.count("[FileStream::Write] not support.\r\n"), 1);
    // The stream's handle keeps the file open until the stream is closed.
    EXPECT_FALSE(fs->Remove("/mem/note.txt"));
    l3Kernel_CloseStream(stream);
    EXPECT_TRUE(fs->Remove("/mem/note.txt"));
}

TEST_F(Streams, TextModeInMemoryDropsCarriageReturns) {
    ASSERT_TRUE(fs->CreateDirectory("/mem"));
    ASSERT_TRUE(vfstest::writeFile(*fs, "/mem/t.txt", "a\r\nb\r\n"));
    // The 16 in the mode asks for text mode, as IsTextMode() confirms.
    FileStream* stream = l3Kernel_OpenStream("/mem/t.txt", 1 | 16, false, 0);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->IsTextMode(), 1);
    ASSERT_TRUE(stream->isComplete());
    // The size is that of the filtered text: 6 bytes in the file become 4 in the buffer.
    EXPECT_EQ(std::string(stream->GetBuffer(), stream->GetSize()), "a\nb\n");
    l3Kernel_CloseStream(stream);
}

TEST_F(Streams, HostFilesThroughTheMount) {
    dir.write("Data/Ten.bin", "0123456789");
    dir.write("Data/crlf.txt", "a\r\nb\r\n");
    FileStream* raw = l3Kernel_OpenStream("/game/data/ten.bin", 1, false, 0);
    ASSERT_NE(raw, nullptr);
    EXPECT_STREQ(raw->getName(), "ten.bin");  // the virtual path's spelling
    EXPECT_STREQ(raw->getVirtualDir(), "/game/data/");
    // The host path as asked for; the host matches it without regard to case.
    EXPECT_EQ(std::string(raw->getRealDir()), root + "/data");
    EXPECT_EQ(raw->getState(), FileStream::kNotLoaded);
    ASSERT_TRUE(raw->isComplete());
    EXPECT_EQ(raw->GetSize(), 10u);
    EXPECT_EQ(raw->GetBuffer()[10], '\0');

    FileStream* text = l3Kernel_OpenStream("/game/data/crlf.txt", 1 | 16, false, 0);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isComplete());
    EXPECT_EQ(std::string(text->GetBuffer(), text->GetSize()), "a\nb\n");

    // An open stream keeps the mount in use.
    EXPECT_FALSE(fs->UnmountVFS("/game"));
    l3Kernel_CloseStream(raw);
    l3Kernel_CloseStream(text);

    // The host store opens anything; a missing file fails when filled.
    FileStream* missing = l3Kernel_OpenStream("/game/data/none.bin", 1, false, 0);
    ASSERT_NE(missing, nullptr);
    // Asking is what triggers the fill, so the missing file shows up here and not at the open
    // call; the stream still has to be closed.
    EXPECT_FALSE(missing->isComplete());
    EXPECT_EQ(missing->getState(), FileStream::kFailed);
    EXPECT_EQ(missing->Read(nullptr, 0), 0u);
    l3Kernel_CloseStream(missing);
    // The same call was refused above while two streams were open; by now every stream under the
    // mount is closed.
    EXPECT_TRUE(fs->UnmountVFS("/game"));
}

TEST_F(Streams, PathsOutsideTheTreeFailWithALine) {
    ScopedLogCapture log;
    EXPECT_EQ(l3Kernel_OpenStream("/nowhere/x.bin", 1, false, 0), nullptr);
    // One failed open writes two lines, first from the file system and then from the kernel entry
    // point, and their wording differs slightly.
    EXPECT_EQ(log.count("[l3AbstractFS::OpenStream] open /nowhere/x.bin failed.\r\n"), 1);
    EXPECT_EQ(log.count("[l3Kernel_OpenStream]Open /nowhere/x.bin failed.\r\n"), 1);
    EXPECT_EQ(l3Kernel_OpenStream(nullptr, 1, false, 0), nullptr);
    // A directory is no file to stream.
    EXPECT_EQ(l3Kernel_OpenStream("/game", 1, false, 0), nullptr);
    // Closing null has to be accepted, since null is what a failed open returns.
    l3Kernel_CloseStream(nullptr);
}

TEST_F(Streams, BackgroundStreamsFillOnLoaderThreads) {
    ASSERT_TRUE(fs->CreateDirectory("/mem"));
    std::string big(100000, 'x');
    ASSERT_TRUE(vfstest::writeFile(*fs, "/mem/big.bin", big));
    dir.write("host.bin", "host bytes");
    FileStream* memory = l3Kernel_OpenStream("/mem/big.bin", 1, true, 3);
    FileStream* host = l3Kernel_OpenStream("/game/host.bin", 1, true, 0);
    ASSERT_NE(memory, nullptr);
    ASSERT_NE(host, nullptr);
    // A loader thread may still be filling the stream before this returns, so the size and the
    // bytes are read only afterwards.
    EXPECT_TRUE(memory->waitLoaded());
    EXPECT_TRUE(host->waitLoaded());
    EXPECT_EQ(memory->GetSize(), big.size());
    EXPECT_EQ(std::string(host->GetBuffer(), host->GetSize()), "host bytes");
    l3Kernel_CloseStream(memory);
    l3Kernel_CloseStream(host);
}

TEST_F(Streams, ClosingStreamsWhoseJobsAreQueuedOrRunningIsSafe) {
    ASSERT_TRUE(fs->CreateDirectory("/mem"));
    ASSERT_TRUE(vfstest::writeFile(*fs, "/mem/f.bin", std::string(5000, 'f')));
    dir.write("f.bin", std::string(5000, 'h'));
    // Closed at once, while their jobs wait or run: a job must never touch
    // a destroyed stream (the sanitizer would catch it).
    for (int i = 0; i < 20; ++i) {
        // One stream from each store, so that closing is tried against both ways of filling.
        FileStream* a = l3Kernel_OpenStream("/mem/f.bin", 1, true, i);
        FileStream* b = l3Kernel_OpenStream("/game/f.bin", 1, true, i);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        l3Kernel_CloseStream(a);
        // Every second round asks for the state before closing, which varies the timing. The
        // result is ignored because the job may or may not be done.
        if (i % 2 == 0) b->isComplete();
        l3Kernel_CloseStream(b);
    }
    // Closing gives up the file handle even when the stream's job has not run yet.
    EXPECT_EQ(fs->GetOpenCount(), 0);
    // Stops the workers of the process-wide queue, so that no job of this test is still running
    // when the fixture takes the server down.
    LoadJobQueue::instance().terminateAll();
    EXPECT_EQ(LoadJobQueue::instance().getWorkerCount(), 0u);
}

}  // namespace
