// WAV files written by sox, read by our reader, and compared sample by
// sample with sox's own decode of the same file to raw samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "basic/audio/aud_io.h"
#include "kernel/util/StreamBuffer.h"
#include "support/TestSupport.h"

using vexel::basic::LoadWAV;

namespace {

struct Layout {
    const char* name;
    int channels;
    int bits;
    const char* encoding;
    int rate;
    const char* length;  // sox synth length: seconds, or "<n>s" for samples
    int32_t format;      // expected sample format code; -1: no usable PCM data
};

TEST(WavFromSox, EveryLayoutReadsTheSamplesSoxDecodes) {
    const std::string sox = ferro::test::findProgram("sox");
    ASSERT_FALSE(sox.empty()) << "sox is not installed (scripts/install-deps.sh installs it)";
    const Layout layouts[] = {
        {"mono 8-bit", 1, 8, "unsigned-integer", 22050, "0.05", vexel::basic::kSampleMono8},
        {"mono 8-bit, odd count (padded data chunk)", 1, 8, "unsigned-integer", 8000, "333s",
         vexel::basic::kSampleMono8},
        {"mono 16-bit", 1, 16, "signed-integer", 44100, "0.05", vexel::basic::kSampleMono16},
        {"stereo 8-bit", 2, 8, "unsigned-integer", 11025, "0.05", vexel::basic::kSampleStereo8},
        {"stereo 16-bit", 2, 16, "signed-integer", 48000, "0.05", vexel::basic::kSampleStereo16},
        {"stereo 16-bit, odd count", 2, 16, "signed-integer", 22050, "101s", vexel::basic::kSampleStereo16},
        // More than two channels: sox writes the extensible header, which is
        // not plain PCM: read, but without samples.
        {"six channels 16-bit (extensible header)", 6, 16, "signed-integer", 22050, "0.01", -1},
    };
    ferro::test::TempDir dir;
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const std::string wav = (dir.path() / "tone.wav").string();
        // A sweep with some noise, so that neighbouring samples differ.
        const std::vector<std::string> make = {sox, "-D", "-n", "-r", std::to_string(l.rate), "-c",
                                               std::to_string(l.channels), "-b", std::to_string(l.bits), "-e",
                                               l.encoding, wav, "synth", l.length, "sine", "200-3000", "whitenoise",
                                               "vol", "0.7"};
        ASSERT_EQ(ferro::test::runProgram(make), 0);
        std::string raw;
        ASSERT_EQ(ferro::test::runProgram({sox, "-D", wav, "-t", "raw", "-"}, &raw), 0);
        ASSERT_FALSE(raw.empty());
        const std::string file = dir.read("tone.wav");

        vexel::kernel::StreamBuffer stream;
        stream.data = const_cast<char*>(file.data());
        stream.size = static_cast<uint32_t>(file.size());
        int32_t format = -1, frequency = 0;
        void* data = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(LoadWAV(&stream, &format, &data, &size, &frequency));
        if (l.format < 0) {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
            continue;
        }
        EXPECT_EQ(format, l.format);
        EXPECT_EQ(frequency, l.rate);
        ASSERT_NE(data, nullptr);
        ASSERT_EQ(size, raw.size());
        EXPECT_EQ(std::memcmp(data, raw.data(), size), 0);
        EXPECT_EQ(stream.position, stream.size);
        std::free(data);
    }
}

}  // namespace
