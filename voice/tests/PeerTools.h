#pragma once
// Test support (host build): files in a temporary folder, independent
// decoders run as programs on them, and raw 16-bit PCM read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace peer_tools {

class TempDir
{
public:
    TempDir()
    {
        char name[] = "/tmp/brivora-codec-XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~TempDir()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::int16_t> ReadPcm(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> pcm(bytes.size() / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                           (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
    return pcm;
}

// Runs a shell command; true when it exits 0.
inline bool Run(const std::string& command)
{
    const int rc = std::system((command + " >/dev/null 2>&1").c_str());
    return rc == 0;
}

// ffmpeg decoding input (with its input options) to raw 16-bit mono PCM.
inline std::vector<std::int16_t> FfmpegDecode(const std::string& inputOptions, const std::string& input,
                                              const std::string& output)
{
    const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + inputOptions + " -i '" +
                            input + "' -f s16le -acodec pcm_s16le -ac 1 '" + output + "'";
    EXPECT_TRUE(Run(cmd)) << cmd;
    return ReadPcm(output);
}

} // namespace peer_tools
