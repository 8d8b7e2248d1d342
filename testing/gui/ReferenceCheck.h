#pragma once
// A capture's check against its reference in a test on gtest, the
// comparison's own account of what differs in the failure. Header only.
#include <gtest/gtest.h>

#include <string>

#include "testing/gui/GuiHarness.h"

namespace testing_gui {

// The capture (its path; "" when none was written) against the reference in
// the source tree: at most maxDifferent pixels off by more than fuzzPercent.
inline void ExpectAsReference(const std::string& capture, const std::string& referenceInSource,
                              double fuzzPercent, long maxDifferent)
{
    ASSERT_FALSE(capture.empty());
    const CompareResult result = CompareWithReference(capture, referenceInSource, fuzzPercent);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_LE(result.differentPixels, maxDifferent) << result.message;
}

} // namespace testing_gui
