/*
 * Checks the WAV reader on files built in memory, chunk by chunk, both well-formed and broken.
 * Most tests hand the bytes to a small helper that wraps them in a stream, calls LoadWAV and keeps
 * its outputs in a result object that frees the sample block. Tables of named cases then compare
 * format, rate and samples, or the logged reason for a refusal. The last test feeds in cut and
 * randomly damaged files, where either outcome is accepted as long as the reported size fits the
 * input.
 */
#include "basic/audio/aud_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "WavBuilder.h"
#include "kernel/LogCapture.h"
#include "kernel/util/StreamBuffer.h"

using namespace audiotest;
using vexel::basic::LoadWAV;
using vexel::kernel::StreamBuffer;

namespace {

// Owns the sample block that LoadWAV hands out and releases it with std::free. Copying is deleted
// because two copies would free the same block twice.
struct Result {
    bool ok = false;
    // Starts at -1, which is none of the format codes expected here, so a format that was never
    // written shows up in a comparison.
    int32_t format = -1;
    void* data = nullptr;
    uint32_t size = 0;
    int32_t frequency = 0;
    uint32_t endPosition = 0;

    Result() = default;
    Result(const Result&) = delete;
    ~Result() { std::free(data); }
};

// Takes the bytes by value because the stream needs a pointer to writable data; the copy lives
// until the read is over.
void read(std::string bytes, Result& r) {
    StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    r.ok = LoadWAV(&stream, &r.format, &r.data, &r.size, &r.frequency);
    r.endPosition = stream.position;
}

struct Case {
    const char* name;
    std::string file;
    int32_t format;
    int32_t frequency;
    std::string samples;  // empty: no data expected
};

TEST(WavReader, ReadsPcmLayoutsAndSkipsOtherChunks) {
    const std::string s10 = ramp(10), s11 = ramp(11), s12 = ramp(12);
    const std::string list = "INFOISFT\x03\0\0\0ab";  // 13 bytes: odd, padded
    // Formats run from 0 to 3: mono 8, mono 16, stereo 8, stereo 16; six channels count as stereo.
    // A RIFF size of 28 covers "WAVE" (4) and the fmt chunk (8 + 16), so the walk stops before the
    // data. Samples that come before fmt are passed over, though the later fmt still sets format
    // and rate. With no chunks at all the defaults 1 and 22050 remain.
    const Case cases[] = {
        {"mono 8", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s10}}), 0, 22050, s10},
        {"mono 16", buildWav({{"fmt ", fmtBody(1, 1, 11025, 16)}, {"data", s10}}), 1, 11025, s10},
        {"stereo 8", buildWav({{"fmt ", fmtBody(1, 2, 8000, 8)}, {"data", s12}}), 2, 8000, s12},
        {"stereo 16", buildWav({{"fmt ", fmtBody(1, 2, 44100, 16)}, {"data", s12}}), 3, 44100, s12},
        {"six channels 8-bit", buildWav({{"fmt ", fmtBody(1, 6, 22050, 8)}, {"data", s12}}), 2, 22050, s12},
        {"odd data chunk, padded",
         buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s11}, {"smpl", smplBody(1, 5)}}), 0, 22050, s11},
        {"odd LIST before data",
         buildWav({{"fmt ", fmtBody(1, 1, 22050, 16)}, {"LIST", list}, {"data", s10}}), 1, 22050, s10},
        {"loop points before data",
         buildWav({{"fmt ", fmtBody(1, 2, 44100, 16)}, {"smpl", smplBody(100, 4000)}, {"data", s12}}), 3, 44100,
         s12},
        {"short smpl chunk",
         buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"smpl", std::string(20, 'x')}, {"data", s10}}), 0, 22050,
         s10},
        {"long fmt chunk", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8) + "xyzw"}, {"data", s10}}), 0, 22050, s10},
        {"RIFF size larger than the file", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s10}}, 100000),
         0, 22050, s10},
        {"RIFF size ends the walk before data", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s10}}, 28),
         0, 22050, ""},
        {"data before fmt", buildWav({{"data", s10}, {"fmt ", fmtBody(1, 1, 44100, 16)}}), 1, 44100, ""},
        {"no data chunk", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}}), 0, 22050, ""},
        {"no chunks", buildWav({}), 1, 22050, ""},
        {"compressed, chunks after the samples still read",
         buildWav({{"fmt ", fmtBody(2, 1, 22050, 4)}, {"data", s12}, {"smpl", smplBody(0, 1)}}), 1, 22050, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Result r;
        read(c.file, r);
        // A file without usable samples is still a successful read; only the null block and zero
        // size tell it apart.
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.frequency, c.frequency);
        if (c.samples.empty()) {
            EXPECT_EQ(r.data, nullptr);
            EXPECT_EQ(r.size, 0u);
            continue;
        }
        ASSERT_NE(r.data, nullptr);
        ASSERT_EQ(r.size, c.samples.size());
        EXPECT_EQ(std::memcmp(r.data, c.samples.data(), r.size), 0);
        // The block carries 31 zero bytes after the samples.
        const auto* tail = static_cast<const unsigned char*>(r.data) + r.size;
        // None of the sample bytes used here is zero, so a block that ran on into more samples
        // would not pass for the zero tail.
        for (int i = 0; i < 31; ++i) EXPECT_EQ(tail[i], 0) << i;
    }
}

TEST(WavReader, RefusesBrokenAndUnplayableFiles) {
    const std::string s10 = ramp(10);
    // A declared size of 11 over a 10-byte body is the smallest overrun. The size 0xFFFFFFF0 tests
    // the bounds check itself: the samples start at byte 44, and 44 + 0xFFFFFFF0 wraps to 28 in 32
    // bits, which would look like a position inside the file.
    const struct {
        const char* name;
        std::string file;
        // Only a part of the logged line, enough to show that the file was refused for the
        // intended reason and not by another check.
        const char* message;
    } cases[] = {
        {"shorter than a header", "RIFF\x04\0\0", "too short"},
        {"data past the end", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s10, 11}}), "\"data\" chunk runs"},
        {"data size near 4 GiB", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s10, 0xFFFFFFF0}}),
         "\"data\" chunk runs"},
        {"fmt shorter than 16", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8).substr(0, 10)}, {"data", s10}}),
         "shorter than 16"},
        {"fmt past the end", buildWav({{"fmt ", fmtBody(1, 1, 22050, 8), 400}}), "\"fmt \" chunk runs"},
        {"24-bit samples", buildWav({{"fmt ", fmtBody(1, 1, 22050, 24)}, {"data", s10}}), "neither 8 nor 16"},
        {"no channels", buildWav({{"fmt ", fmtBody(1, 0, 22050, 16)}, {"data", s10}}), "0 channels"},
        {"sample rate 0", buildWav({{"fmt ", fmtBody(1, 1, 0, 16)}, {"data", s10}}), "sample rate"},
        // The first data chunk was good; the broken second one still fails
        // the file and frees the first.
        {"second data chunk past the end",
         buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", s10}, {"data", s10, 50}}), "\"data\" chunk runs"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ferro::test::ScopedLogCapture log;
        Result r;
        read(c.file, r);
        EXPECT_FALSE(r.ok);
        // A refused file must hand out no block, even when an earlier data chunk had already been
        // read.
        EXPECT_EQ(r.data, nullptr);
        EXPECT_EQ(r.size, 0u);
        // Exactly one line per refused file; the capture is opened anew for each case.
        EXPECT_EQ(log.count("-LoadWAV]: "), 1);
        EXPECT_EQ(log.count(c.message), 1);
    }
}

TEST(WavReader, NullArgumentsAreRefused) {
    ferro::test::ScopedLogCapture log;
    StreamBuffer stream;
    int32_t format = 0, frequency = 0;
    uint32_t size = 0;
    void* data = nullptr;
    // Each call passes null for a different one of the five arguments, which accounts for the five
    // log lines counted at the end.
    EXPECT_FALSE(LoadWAV(nullptr, &format, &data, &size, &frequency));
    EXPECT_FALSE(LoadWAV(&stream, nullptr, &data, &size, &frequency));
    EXPECT_FALSE(LoadWAV(&stream, &format, nullptr, &size, &frequency));
    EXPECT_FALSE(LoadWAV(&stream, &format, &data, nullptr, &frequency));
    EXPECT_FALSE(LoadWAV(&stream, &format, &data, &size, nullptr));
    EXPECT_EQ(log.count("l3Error[basic/audio/aud_io.cpp-LoadWAV]: Invalid params.\r\n"), 5);
}

TEST(WavReader, ReadsFromTheStreamPositionAndLeavesItAfterTheFile) {
    // Nine sample bytes make the data chunk odd, so a pad byte follows it and the file is 12 + 24
    // + 8 + 9 + 1 = 54 bytes long.
    const std::string file = buildWav({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"data", ramp(9)}});
    std::string bytes = "junk" + file;
    StreamBuffer stream;
    stream.data = bytes.data();
    stream.size = static_cast<uint32_t>(bytes.size());
    // Skips the 4 bytes of "junk"; a reader that started from the beginning of the stream would
    // not find the RIFF header.
    stream.position = 4;
    int32_t format = 0, frequency = 0;
    uint32_t size = 0;
    void* data = nullptr;
    ASSERT_TRUE(LoadWAV(&stream, &format, &data, &size, &frequency));
    EXPECT_EQ(size, 9u);
    // The position ends at 4 + 54 = 58, so the pad byte was consumed too.
    EXPECT_EQ(stream.position, stream.size);
    std::free(data);
}

// Every truncation and random damage of a valid file reads or fails cleanly
// (the sanitizers catch a stray read).
TEST(WavReader, SurvivesTruncationAndDamage) {
    const std::string good = buildWav({{"fmt ", fmtBody(1, 2, 44100, 16)},
                                       {"LIST", "INFOxyz"},
                                       {"smpl", smplBody(3, 9)},
                                       {"data", ramp(40)}});
    // Runs from the empty file up to the whole one of 168 bytes. Some cuts still read well, such
    // as one right after the fmt chunk, so success itself is not checked.
    for (size_t n = 0; n <= good.size(); ++n) {
        Result r;
        read(good.substr(0, n), r);
        if (r.ok && r.data) {
            // The samples are a part of the input, so a size above n would mean bytes that were
            // never there.
            EXPECT_LE(r.size, n);
        }
    }
    // The fixed seed gives the same damaged files on every run, so a failure can be reproduced.
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        std::string bad = good;
        // Up to four bytes change, since a position may be drawn twice or a byte may get its old
        // value. Chunk ids, sizes and format fields can all be hit.
        for (int k = 0; k < 4; ++k) bad[rng() % bad.size()] = static_cast<char>(rng());
        Result r;
        read(bad, r);
        if (r.ok && r.data) {
            EXPECT_LE(r.size, bad.size());
        }
    }
}

}  // namespace
