/*
 * Tests a bounded ring of text lines, first from one thread for order, capacity and cutting, then
 * with four writers against one reader. In the threaded test a line's first letter fixes its
 * length, so the reader can judge a line without knowing when it was written.
 */
#include "app/LineRing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

TEST(LineRing, KeepsTheLastFiftyLinesOldestFirst)
{
    CLineRing ring;
    EXPECT_STREQ(ring.Join(), "");
    ring.Add("one");
    EXPECT_STREQ(ring.Join(), "one");
    ring.Clear();
    // One line more than fits: "1" is pushed out and "2" to "51" remain.
    for (int i = 1; i <= 51; ++i)
        ring.Add(std::to_string(i).c_str());
    std::string expected;
    for (int i = 2; i <= 51; ++i)
        expected += (i > 2 ? "\r\n" : "") + std::to_string(i);
    EXPECT_EQ(std::string(ring.Join().GetString()), expected);

    // A line longer than a slot is cut, not spilled into the next.
    ring.Clear();
    ring.Add(std::string(2000, 'x').c_str());
    ring.Add("after");
    EXPECT_EQ(std::string(ring.Join().GetString()),
              std::string(CLineRing::kLineBytes - 1, 'x') + "\r\nafter");
}

TEST(LineRing, ReadersSeeOnlyWholeLinesWhileWritersRun)
{
    CLineRing ring;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&ring, &stop, w] {
            // Writer 2, for example, adds 200 times 'c'; the reader computes the same length back
            // from the letter.
            const std::string line(100 + w * 50, static_cast<char>('a' + w));
            while (!stop.load())
                ring.Add(line.c_str());
        });
    }
    for (int round = 0; round < 2000; ++round) {
        const std::string joined = ring.Join().GetString();
        size_t start = 0;
        int lines = 0;
        while (start < joined.size()) {
            size_t end = joined.find("\r\n", start);
            // The last line has no separator after it and runs to the end of the text.
            if (end == std::string::npos)
                end = joined.size();
            const std::string line = joined.substr(start, end - start);
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.size(), size_t(100 + (line[0] - 'a') * 50)) << "torn line";
            ASSERT_EQ(line.find_first_not_of(line[0]), std::string::npos) << "mixed line";
            // Skips the two separator bytes; after the last line this passes the end and stops the
            // loop.
            start = end + 2;
            ++lines;
        }
        ASSERT_LE(lines, CLineRing::kLines);
    }
    stop = true;
    for (std::thread& t : writers)
        t.join();
}
