#pragma once
// Runs the reference-data script (python3-phonenumbers, iso-codes) on the
// given "<country> <code>" lines and returns the differences it reports, one
// text per line. Host build only: the script runs natively.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

inline std::set<std::string> ReferenceDifferences(const char* mode, const std::string& lines)
{
    std::set<std::string> found;
    char path[] = "/tmp/brivora-reference-XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    if (fd < 0)
        return found;
    FILE* f = fdopen(fd, "w");
    fputs(lines.c_str(), f);
    fclose(f);
    const std::string command = std::string("/usr/bin/python3 ") + BRIVORA_SOURCE_DIR +
                                "/contacts/tests/reference_data.py " + mode + " < " + path;
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    if (pipe != nullptr) {
        char line[256];
        while (fgets(line, sizeof line, pipe) != nullptr) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            found.insert(text);
        }
        EXPECT_EQ(pclose(pipe), 0);
    }
    remove(path);
    return found;
}
