// Randomized model-based test of CMemDbs for every key class and mode. The
// seeds are fixed and printed; MEMDBS_SEED=<n> reruns one seed, MEMDBS_STEPS=<n>
// changes the length of a run.

#include "tables/MemDbsInt64.h"
#include "tables/MemDbsPtr.h"
#include "tables/tests/ModelRun.h"
#include "tables/tests/ModelTraits.h"
#include "tables/tests/StringTraits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>

namespace {

// Feeds CModelRun with pseudo-random numbers. Next reduces a draw modulo the bound, so it returns
// 0 to bound - 1, and the bound must not be 0. Equal seeds give equal sequences, which is what
// lets a printed seed replay a failing run.
class CRngSource : public IOpSource
{
public:
    explicit CRngSource(unsigned seed) : m_Rng(seed) {}
    std::uint32_t Next(std::uint32_t bound) override { return static_cast<std::uint32_t>(m_Rng() % bound); }

private:
    std::mt19937 m_Rng;
};

// An unset variable gives the fallback. A set one goes through strtoul, so text without leading
// digits gives 0, not the fallback: MEMDBS_STEPS=x makes a run of no steps that does only the
// final Verify.
unsigned EnvNumber(const char* name, unsigned fallback)
{
    const char* text = std::getenv(name);
    return text != nullptr ? static_cast<unsigned>(std::strtoul(text, nullptr, 10)) : fallback;
}

template <class Traits> void RunModel(int mode, unsigned defaultSeed)
{
    // A seed from the environment replaces the default of every mode and key class in the process,
    // so use a test filter to replay one of them alone.
    const unsigned seed = EnvNumber("MEMDBS_SEED", defaultSeed);
    const int steps = static_cast<int>(EnvNumber("MEMDBS_STEPS", 12000));
    std::printf("model run: mode %d seed %u steps %d\n", mode, seed, steps);
    SCOPED_TRACE(testing::Message() << "mode " << mode << " seed " << seed);
    CRngSource src(seed);
    CModelRun<Traits> run(mode);
    for (int step = 0; step < steps; ++step) {
        std::string err = run.Step(src);
        // Tables of fewer than 8 records are verified after each step, larger ones only at steps
        // 0, 16, 32 and so on, so damage may be reported up to 15 steps after its cause. An error
        // from Step itself skips Verify and keeps its own message.
        if (err.empty() && (step % 16 == 0 || run.Count() < 8)) {
            err = run.Verify();
        }
        ASSERT_EQ(err, "") << "at step " << step;
    }
    // Covers the steps behind the last periodic check: of 12000 steps, 11984 is the last multiple
    // of 16.
    ASSERT_EQ(run.Verify(), "");
}

// Each mode with its own fixed seed.
template <class Traits> void RunModes()
{
    for (int mode = 0; mode <= 2; ++mode) {
        // Gives the seeds 101, 202 and 303 for the modes 0, 1 and 2.
        RunModel<Traits>(mode, 101u * (mode + 1));
        // A failed ASSERT leaves only RunModel, so without this test the loop would go on to the
        // next mode.
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// One suite per family of key classes, so they run side by side.
template <class Traits> class MemDbsModel32 : public testing::Test
{
};
using Keys32 = testing::Types<IntegerTraits<CMemDbsDWORD, CMemDbsDwordType>,
                              IntegerTraits<CMemDbsUInt, unsigned int>, IntegerTraits<CMemDbsInt, int>,
                              PairTraits<CMemDbsDWORD, CMemDbsInt, CMemDbsDwordType, int>>;
TYPED_TEST_SUITE(MemDbsModel32, Keys32);
TYPED_TEST(MemDbsModel32, AllModes)
{
    RunModes<TypeParam>();
}

template <class Traits> class MemDbsModelWords : public testing::Test
{
};
using KeysWords = testing::Types<MWTraits<3>, MWTraits<4>>;
TYPED_TEST_SUITE(MemDbsModelWords, KeysWords);
TYPED_TEST(MemDbsModelWords, AllModes)
{
    RunModes<TypeParam>();
}

template <class Traits> class MemDbsModel64 : public testing::Test
{
};
using Keys64 =
    testing::Types<IntegerTraits<CMemDbsUInt64, unsigned long long>, IntegerTraits<CMemDbsInt64, long long>,
                   PairTraits<CMemDbsUInt64, CMemDbsInt64, unsigned long long, long long>,
                   PairTraits<CMemDbsUInt64, CMemDbsUInt64, unsigned long long, unsigned long long>,
                   PairTraits<CMemDbsUInt64, CMemDbsInt, unsigned long long, int>>;
TYPED_TEST_SUITE(MemDbsModel64, Keys64);
TYPED_TEST(MemDbsModel64, AllModes)
{
    RunModes<TypeParam>();
}

template <class Traits> class MemDbsModelPtr : public testing::Test
{
};
using KeysPtr = testing::Types<IntegerTraits<CMemDbsPtr, void*>,
                               PairTraits<CMemDbsPtr, CMemDbsUInt, void*, unsigned int>>;
TYPED_TEST_SUITE(MemDbsModelPtr, KeysPtr);
TYPED_TEST(MemDbsModelPtr, AllModes)
{
    RunModes<TypeParam>();
}

template <class Traits> class MemDbsModelString : public testing::Test
{
};
using KeysString = testing::Types<SZTraits<6>, SZTraits<255>, StringTraits<4>, StringTraits<40>,
                                  NameTypeTraits<4>, NameTypeTraits<40>>;
TYPED_TEST_SUITE(MemDbsModelString, KeysString);
TYPED_TEST(MemDbsModelString, AllModes)
{
    RunModes<TypeParam>();
}

} // namespace
