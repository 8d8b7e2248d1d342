/*
 * Checks reading wave data from memory, files and resources, and writing it in one call or as a
 * stream. The images to read are put together from bytes: Fmt makes a format record, Chunk wraps a
 * payload and Riff wraps the chunks, and both wrappers can declare a size that differs from the
 * real one. What is written goes to a directory of the test's own and is read back by offset and
 * through the reader, and outside Windows also by sox and ffprobe.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/WaveFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "framework/ByteOrder.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le32(uint32_t v)
{
    Bytes b(4);
    StoreLe32(b.data(), v);
    return b;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Copies exactly four characters and no terminator, so shorter ids need their space, as in "fmt ".
Bytes Id(const char* id)
{
    return Bytes(id, id + 4);
}

// A chunk with its declared size (the payload's unless given) and the pad byte.
Bytes Chunk(const char* id, const Bytes& payload, int64_t declared = -1)
{
    // A negative declared size means the true one. The parameter has 64 bits so that any 32-bit
    // size, such as 0xFFFFFFF0, can be declared without being taken for negative.
    Bytes c = Cat({Id(id), Le32(declared < 0 ? uint32_t(payload.size()) : uint32_t(declared)), payload});
    // The pad byte is not part of the declared size: five bytes of LIST declare 5 and occupy 6.
    if (payload.size() & 1u) {
        c.push_back(0);
    }
    return c;
}

Bytes Riff(std::initializer_list<Bytes> chunks, int64_t declared = -1)
{
    // The RIFF size counts the form type and the chunks but not its own 8 header bytes. A 16-byte
    // fmt and six bytes of data make 4 + 24 + 14 = 42.
    Bytes body = Id("WAVE");
    for (const Bytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    return Cat({Id("RIFF"), Le32(declared < 0 ? uint32_t(body.size()) : uint32_t(declared)), body});
}

// A PCM record of `size` bytes; bytes past 16 are filled with 0xAB, the
// extra-size field (when there) set to `extra`.
Bytes Fmt(uint32_t size, uint16_t extra = 0, int channels = 1, int rate = 8000)
{
    TWaveFormatEx f = MakePcmFormat(channels, rate, 16);
    Bytes b(size, 0xAB);
    // The min allows records shorter than the plain 16 bytes. With 14 the copy ends just before
    // the bits per sample.
    std::memcpy(b.data(), &f, std::min<size_t>(16, size));
    if (size >= 18) {
        StoreLe16(b.data() + 16, extra);
    }
    return b;
}

const Bytes kSamples = {1, 2, 3, 4, 5, 6};

// Puts the samples together from little-endian bytes whatever the host's byte order; an odd last
// byte is dropped.
std::vector<int16_t> Samples(const Bytes& bytes)
{
    std::vector<int16_t> x(bytes.size() / 2);
    for (size_t i = 0; i < x.size(); ++i) {
        x[i] = int16_t(LoadLe16(bytes.data() + 2 * i));
    }
    return x;
}

// For an image that must not load, the three values after loads are placeholders and are not
// compared.
struct ParseCase
{
    const char* what;
    Bytes image;
    bool loads;
    size_t formatBytes; // format record size when it loads
    uint16_t extra;     // the extra-size field as the reader leaves it
    size_t dataBytes;
};

TEST(WaveParse, HostileAndOddImages)
{
    // A loaded record has at least 18 bytes, so 14 and 16 are padded to 18. The extra size is cut
    // to what is there: a 22-byte record has 22 - 18 = 4 bytes, so 40 becomes 4, and an 18-byte
    // one has none, so 0xFFFF becomes 0. A RIFF size beyond the image is tolerated, but a smaller
    // one is a limit: 28 is 4 for the form type plus 24 for fmt, which leaves the data outside. A
    // chunk that claims more than the image holds is refused.
    const ParseCase cases[] = {
        {"plain 16-byte fmt", Riff({Chunk("fmt ", Fmt(16)), Chunk("data", kSamples)}), true, 18, 0, 6},
        {"odd chunk before data is skipped with its pad byte",
         Riff({Chunk("fmt ", Fmt(16)), Chunk("LIST", Bytes(5, 'x')), Chunk("data", kSamples)}), true, 18, 0,
         6},
        {"extra size 0xFFFF in an 18-byte chunk",
         Riff({Chunk("fmt ", Fmt(18, 0xFFFF)), Chunk("data", kSamples)}), true, 18, 0, 6},
        {"extra size clamped to the 4 bytes present",
         Riff({Chunk("fmt ", Fmt(22, 40)), Chunk("data", kSamples)}), true, 22, 4, 6},
        {"short fmt of 14 bytes", Riff({Chunk("fmt ", Fmt(14)), Chunk("data", kSamples)}), true, 18, 0, 6},
        {"RIFF size larger than the image",
         Riff({Chunk("fmt ", Fmt(16)), Chunk("data", kSamples)}, 0x7FFFFFF0), true, 18, 0, 6},
        {"data of length 0", Riff({Chunk("fmt ", Fmt(16)), Chunk("data", {})}), false, 0, 0, 0},
        {"data before fmt", Riff({Chunk("data", kSamples), Chunk("fmt ", Fmt(16))}), false, 0, 0, 0},
        {"no data", Riff({Chunk("fmt ", Fmt(16))}), false, 0, 0, 0},
        {"no fmt", Riff({Chunk("data", kSamples)}), false, 0, 0, 0},
        {"truncated data", Riff({Chunk("fmt ", Fmt(16)), Chunk("data", kSamples, 600)}), false, 0, 0, 0},
        {"data claims 4 GB", Riff({Chunk("fmt ", Fmt(16)), Chunk("data", kSamples, 0xFFFFFFF0)}), false, 0, 0,
         0},
        {"fmt runs past the image", Riff({Chunk("fmt ", Fmt(16), 0x1000), Chunk("data", kSamples)}), false, 0,
         0, 0},
        {"RIFF size hides the data", Riff({Chunk("fmt ", Fmt(16)), Chunk("data", kSamples)}, 28), false, 0, 0,
         0},
        {"form type not WAVE", Cat({Id("RIFF"), Le32(8), Id("AVI "), Id("junk")}), false, 0, 0, 0},
        {"not RIFF", Bytes(64, 0x55), false, 0, 0, 0},
        {"header cut short", Bytes{'R', 'I', 'F', 'F', 0x10}, false, 0, 0, 0},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes format, data;
        ASSERT_EQ(c.loads, ParseWaveMemory(c.image.data(), c.image.size(), format, data));
        if (!c.loads) {
            // A failed parse must not hand out half a result, for instance the format of an image
            // whose data is cut short.
            EXPECT_TRUE(format.empty() && data.empty());
            continue;
        }
        ASSERT_EQ(c.formatBytes, format.size());
        // Offset 16 is the extra-size field, which exists even for a 14-byte record because of the
        // padding. Offset 4 below is the sample rate.
        EXPECT_EQ(c.extra, LoadLe16(format.data() + 16));
        EXPECT_EQ(c.dataBytes, data.size());
        EXPECT_EQ(8000u, LoadLe32(format.data() + 4));
    }
}

TEST(WaveParse, PaddingOfAShortRecordIsZero)
{
    Bytes image = Riff({Chunk("fmt ", Fmt(16)), Chunk("data", kSamples)});
    // Bytes of the next chunk lie where a longer record would continue.
    Bytes format, data;
    // Directly after the 16 format bytes comes the id "data". A reader that copied 18 bytes
    // blindly would leave 'd' and 'a' in the two bytes checked here.
    ASSERT_TRUE(ParseWaveMemory(image.data(), image.size(), format, data));
    EXPECT_EQ(0, format[16]);
    EXPECT_EQ(0, format[17]);
}

TEST(WaveSound, ImageThatIsNotRiffLoadsAsRawSamples)
{
    CWaveSound sound;
    const Bytes raw(100, 7);
    // Without a RIFF header all 100 bytes are taken as samples. There is no format then, so the
    // getters answer 0 or false instead of reading one.
    ASSERT_TRUE(sound.LoadFromImage(raw.data(), raw.size()));
    EXPECT_EQ(nullptr, sound.GetFormat());
    EXPECT_EQ(100u, sound.GetSize());
    EXPECT_FALSE(sound.IsStereo());
    EXPECT_EQ(0, sound.GetSampleRate());
    EXPECT_EQ(0, sound.GetBitsPerSample());

    // Loaded into the same object on purpose: the new format has to replace the state the raw
    // image left.
    const Bytes stereo = Riff({Chunk("fmt ", Fmt(16, 0, 2, 44100)), Chunk("data", kSamples)});
    ASSERT_TRUE(sound.LoadFromImage(stereo.data(), stereo.size()));
    EXPECT_TRUE(sound.IsStereo());
    EXPECT_EQ(44100, sound.GetSampleRate());
    EXPECT_EQ(16, sound.GetBitsPerSample());
}

#ifdef _WIN32
TEST(WaveSound, EveryBuiltInSoundLoadsInItsFormat)
{
    struct Expect
    {
        unsigned id;
        int channels;
        int rate;
    };
    const Expect sounds[] = {{180, 1, 8000},  {181, 1, 11025}, {182, 1, 22050}, {183, 1, 22050},
                             {184, 1, 11025}, {185, 1, 44100}, {718, 1, 11025}, {832, 1, 11025},
                             {834, 1, 11025}, {835, 1, 11025}, {836, 1, 44100}, {873, 1, 44100},
                             {874, 1, 8000},  {875, 1, 8000},  {945, 2, 44100}, {1035, 1, 8000}};
    for (const Expect& e : sounds) {
        SCOPED_TRACE(e.id);
        CWaveSound sound;
        ASSERT_TRUE(sound.LoadFromResource(e.id));
        ASSERT_NE(nullptr, sound.GetFormat());
        EXPECT_EQ(kWaveFormatPcm, sound.GetFormat()->wFormatTag);
        EXPECT_EQ(e.channels, sound.GetFormat()->nChannels);
        EXPECT_EQ(e.rate, sound.GetSampleRate());
        EXPECT_EQ(16, sound.GetBitsPerSample());
        // At least 50 ms (the key tone is the shortest), in whole sample frames.
        EXPECT_GE(sound.GetSize(), size_t(e.rate * e.channels * 2 / 20));
        EXPECT_EQ(0u, sound.GetSize() % (2 * e.channels));
    }
    CWaveSound missing;
    EXPECT_FALSE(missing.LoadFromResource(999));
}
#endif

class WaveWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The test's name is part of the path, so tests of this fixture that run at the same time
        // do not write to or remove each other's files.
        m_dir =
            std::filesystem::temp_directory_path() /
            ("brivora-wave-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(m_dir);
    }
    // Runs after a failed assertion too, so no files are left behind for the next run.
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string Path(const char* name) const { return (m_dir / name).string(); }

    static Bytes ReadAll(const std::string& path)
    {
        Bytes b;
        if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
            // An int and not a byte, so that the value 0xFF in a file is not mistaken for EOF. A
            // file that cannot be opened gives an empty result, which the size checks of the
            // callers then catch.
            int c;
            while ((c = std::fgetc(f)) != EOF) {
                b.push_back(uint8_t(c));
            }
            std::fclose(f);
        }
        return b;
    }

    std::filesystem::path m_dir;
};

TEST_F(WaveWrite, FileLayoutAndRoundTrip)
{
    const std::vector<int16_t> tone = audio_test::Tone(22050, 440.0, 0.5, 2205);
    TWaveFormatEx format;
    FillWaveFormat(false, 22050, 16, format);
    const std::string path = Path("tone.wav");
    ASSERT_TRUE(WriteWaveFile(path.c_str(), &format, tone.data(), tone.size() * 2));

    const Bytes file = ReadAll(path);
    // 56 bytes is everything before the samples: 12 for the RIFF header, 24 for fmt, 12 for fact
    // and 8 for the data header. Requiring them first keeps the fixed offsets below inside the
    // buffer.
    ASSERT_GE(file.size(), 56u);
    EXPECT_EQ(0, std::memcmp(file.data() + 12, "fmt ", 4));
    EXPECT_EQ(16u, LoadLe32(file.data() + 16));
    EXPECT_EQ(0, std::memcmp(file.data() + 36, "fact", 4));
    EXPECT_EQ(tone.size(), LoadLe32(file.data() + 44)); // bytes / block align 2
    EXPECT_EQ(0, std::memcmp(file.data() + 48, "data", 4));
    EXPECT_EQ(tone.size() * 2, LoadLe32(file.data() + 52));
    // 2205 samples are 4410 bytes, so the file has 4466 and its RIFF size is 4458.
    EXPECT_EQ(file.size() - 8, LoadLe32(file.data() + 4));

    CWaveSound sound;
    ASSERT_TRUE(sound.LoadFromFile(path.c_str()));
    EXPECT_EQ(22050, sound.GetSampleRate());
    ASSERT_EQ(tone.size() * 2, sound.GetSize());
    EXPECT_EQ(0, std::memcmp(tone.data(), sound.GetData(), sound.GetSize()));
}

TEST_F(WaveWrite, StreamingWriterInterleavesAndReportsOpenErrors)
{
    TWaveFormatEx format;
    FillWaveFormat(true, 8000, 16, format);
    std::vector<int16_t> left(160), right(160);
    for (int i = 0; i < 160; ++i) {
        // The left channel runs from 0 to 159 and the right from -1 to -160. No value occurs in
        // both, so swapped or doubled channels show up.
        left[i] = int16_t(i);
        right[i] = int16_t(-i - 1);
    }
    const std::string path = Path("stereo.wav");
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(path.c_str(), &format));
    // The 320 counts the bytes of one channel, not of both: 160 samples from each side make the
    // 640 bytes expected in the file.
    ASSERT_TRUE(writer.WriteInterleaved(left.data(), right.data(), 320));
    // Closed before reading back, so that the file is complete when its sizes and samples are
    // checked.
    ASSERT_TRUE(writer.Close());

    Bytes fmt, data;
    ASSERT_TRUE(ReadWaveFile(path.c_str(), fmt, data));
    ASSERT_EQ(640u, data.size());
    const std::vector<int16_t> samples = Samples(data);
    EXPECT_EQ(0, samples[0]);
    EXPECT_EQ(-1, samples[1]);
    // Left samples sit at even indexes and right ones at odd: the last pair, number 159, is at 318
    // and 319.
    EXPECT_EQ(159, samples[318]);
    EXPECT_EQ(-160, samples[319]);
    EXPECT_EQ(160u, LoadLe32(ReadAll(path).data() + 44)); // frames of 4 bytes

    CWaveFileWriter nowhere;
    // Opening does not create the missing folder but fails with a text for the user, and a writer
    // that never opened refuses data.
    EXPECT_FALSE(nowhere.Open(Path("no-such-folder/x.wav").c_str(), &format));
    EXPECT_EQ("The folder in the path does not exist", nowhere.GetError());
    EXPECT_FALSE(nowhere.Write(left.data(), 2));
}

#ifndef _WIN32
// Independent readers of what the writer made.
TEST_F(WaveWrite, SoxAndFfprobeReadTheFiles)
{
    const std::vector<int16_t> tone = audio_test::Tone(22050, 1000.0, 0.5, 22050);
    TWaveFormatEx mono;
    FillWaveFormat(false, 22050, 16, mono);
    const std::string path = Path("greeting.wav");
    ASSERT_TRUE(WriteWaveFile(path.c_str(), &mono, tone.data(), tone.size() * 2));
    // The four calls print rate, channels, bits and sample count, one to a line. The second 22050
    // is the count, since the tone lasts exactly one second.
    EXPECT_EQ("22050\n1\n16\n22050\n", audio_test::RunCommand("soxi -r " + path + " && soxi -c " + path +
                                                              " && soxi -b " + path + " && soxi -s " + path));
    EXPECT_EQ(
        "pcm_s16le,22050,1\n",
        audio_test::RunCommand("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                               "csv=p=0 " +
                               path));
    const std::vector<int16_t> decoded =
        audio_test::ToSamples(audio_test::RunCommand("sox " + path + " -t raw -e signed -b 16 -"));
    // Compared sample for sample: the format stays at 16 bits on the way through sox, so any
    // difference would be a fault in the header or the data.
    EXPECT_EQ(tone, decoded);

    TWaveFormatEx stereo;
    FillWaveFormat(true, 8000, 16, stereo);
    const std::string two = Path("two.wav");
    CWaveFileWriter writer;
    ASSERT_TRUE(writer.Open(two.c_str(), &stereo));
    // A different tone on each side tells the channels apart. Both have amplitude 0.5, so the
    // right one alone must show well over 0.4 at 1500 Hz and next to nothing at 500 Hz.
    const std::vector<int16_t> l = audio_test::Tone(8000, 500.0, 0.5, 8000);
    const std::vector<int16_t> r = audio_test::Tone(8000, 1500.0, 0.5, 8000);
    ASSERT_TRUE(writer.WriteInterleaved(l.data(), r.data(), l.size() * 2));
    ASSERT_TRUE(writer.Close());
    // The right channel alone, as sox separates it, holds only the higher tone.
    const std::vector<int16_t> right =
        audio_test::ToSamples(audio_test::RunCommand("sox " + two + " -t raw -e signed -b 16 - remix 2"));
    ASSERT_EQ(r.size(), right.size());
    EXPECT_GT(audio_test::Amplitude(right, 8000, 1500.0), 0.4);
    EXPECT_LT(audio_test::Amplitude(right, 8000, 500.0), 0.01);
}
#endif

} // namespace
