/*
 * Lets a host test check its results against a Python script. The test writes its samples into a
 * TempFile and passes that file's path in the argument string; Reference runs the script through a
 * shell and parses the numbers it prints. ComplexReference builds on the same call and pairs the
 * numbers up. The TempFile must stay alive until the call returns, because its destructor deletes
 * the file.
 */
#pragma once
// Test support (host build): independent reference computations by numpy and
// scipy through dsp/tests/dsp_reference.py, and temporary sample files.
#ifndef _WIN32
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace dsp_test {

// A temporary file removed with the object.
class TempFile
{
public:
    explicit TempFile(const char* suffix = ".f32")
    {
        char pattern[] = "/tmp/brivora-dsp-XXXXXX";
        const int fd = mkstemp(pattern);
        if (fd >= 0) {
            close(fd);
            m_base = pattern;
            m_path = m_base + suffix;
            // mkstemp needs the X characters at the end of its pattern, so the suffix can only be
            // added by renaming afterwards. If no file could be created, the path stays empty and
            // the destructor removes nothing.
            std::rename(m_base.c_str(), m_path.c_str());
        }
    }
    ~TempFile()
    {
        if (!m_path.empty()) {
            std::remove(m_path.c_str());
        }
    }
    // A copy would delete the same file a second time, perhaps while the other object still needs
    // it.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_base;
    std::string m_path;
};

inline void WriteFloats(const TempFile& file, const std::vector<float>& values)
{
    // Raw floats in the machine's byte order, with no header; the length follows from the file
    // size.
    FILE* f = std::fopen(file.Path().c_str(), "wb");
    std::fwrite(values.data(), sizeof(float), values.size(), f);
    std::fclose(f);
}

// Runs a command and returns its standard output.
inline std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return output;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    pclose(pipe);
    return output;
}

inline std::string Script(const char* relative)
{
    // An absolute path, so the tests do not depend on the working directory.
    return std::string(BRIVORA_SOURCE_DIR) + "/" + relative;
}

// dsp_reference.py MODE ARGS: real results (one per line).
inline std::vector<double> Reference(const std::string& args)
{
    const std::string text =
        RunCommand("/usr/bin/python3 " + Script("dsp/tests/dsp_reference.py") + " " + args);
    std::vector<double> values;
    const char* p = text.c_str();
    char* end = nullptr;
    // strtod skips white space and leaves end at p when it finds no number. That stops the loop at
    // the end of the text or at the first word that is not a number, and empty output gives an
    // empty vector.
    for (double v = std::strtod(p, &end); end != p; v = std::strtod(p, &end)) {
        values.push_back(v);
        p = end;
    }
    return values;
}

inline std::vector<std::complex<double>> ComplexReference(const std::string& args)
{
    const std::vector<double> flat = Reference(args);
    std::vector<std::complex<double>> values;
    // Values come as real and imaginary parts in turn; a last one without a partner is dropped.
    for (size_t i = 0; i + 1 < flat.size(); i += 2) {
        values.emplace_back(flat[i], flat[i + 1]);
    }
    return values;
}

} // namespace dsp_test
#endif
