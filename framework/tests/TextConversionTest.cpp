/*
 * Checks wide to single-byte conversion for terminated, counted, empty and null input.
 */
#include "framework/TextConversion.h"

#include <gtest/gtest.h>

TEST(TextConversion, CountedAndTerminatedTexts)
{
    const wchar_t text[] = L"Hello\u00e9world";
    EXPECT_STREQ(WideToMultiByteString(text), "Hello\xe9world");
    EXPECT_STREQ(WideToMultiByteString(text, 5), "Hello"); // a counted entry has no terminator
    EXPECT_STREQ(WideToMultiByteString(text, 0), "");
    EXPECT_STREQ(WideToMultiByteString(nullptr), "");
    // With a count given, the inner zero is copied, so the length is 3, not 1.
    const wchar_t embedded[] = {L'a', 0, L'b'};
    EXPECT_EQ(WideToMultiByteString(embedded, 3).GetLength(), 3);
}
