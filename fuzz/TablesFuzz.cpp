// CMemDbs against its model: the input picks a key class and a mode, then
// drives the same random operations as the model-based unit test. After each
// step every result, the trie's structure, key and list order, the cursor and
// the pools (exactly the blocks in use, no segment without one) are checked.

#include "tables/MemDbsInt64.h"
#include "tables/MemDbsPtr.h"
#include "tables/tests/ModelRun.h"
#include "tables/tests/ModelTraits.h"
#include "tables/tests/StringTraits.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

class CByteSource : public IOpSource
{
public:
    CByteSource(const std::uint8_t* data, std::size_t size) : m_pData(data), m_nLeft(size) {}

    std::uint32_t Next(std::uint32_t bound) override
    {
        const int bytes = bound <= 0x100 ? 1 : (bound <= 0x10000 ? 2 : 4);
        std::uint32_t value = 0;
        for (int i = 0; i < bytes; ++i) {
            value = (value << 8) | (m_nLeft != 0 ? *m_pData++ : 0);
            m_nLeft -= m_nLeft != 0 ? 1 : 0;
        }
        return bound != 0 ? value % bound : 0;
    }
    bool Done() const override { return m_nLeft == 0; }

private:
    const std::uint8_t* m_pData;
    std::size_t m_nLeft;
};

template <class Traits> void Run(CByteSource& src, int mode)
{
    CModelRun<Traits> run(mode);
    while (!src.Done()) {
        std::string err = run.Step(src);
        if (err.empty()) {
            err = run.Verify();
        }
        if (!err.empty()) {
            std::fprintf(stderr, "mode %d: %s\n", mode, err.c_str());
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) {
        return 0;
    }
    const int keyClass = data[0] % 8;
    const int mode = data[1] % 3;
    CByteSource src(data + 2, size - 2);
    switch (keyClass) {
    case 0:
        Run<IntegerTraits<CMemDbsDWORD, CMemDbsDwordType>>(src, mode);
        break;
    case 1:
        Run<IntegerTraits<CMemDbsInt, int>>(src, mode);
        break;
    case 2:
        Run<PairTraits<CMemDbsUInt64, CMemDbsInt64, unsigned long long, long long>>(src, mode);
        break;
    case 3:
        Run<PairTraits<CMemDbsPtr, CMemDbsUInt, void*, unsigned int>>(src, mode);
        break;
    case 4:
        Run<MWTraits<3>>(src, mode);
        break;
    case 5:
        Run<SZTraits<6>>(src, mode);
        break;
    case 6:
        Run<StringTraits<4>>(src, mode);
        break;
    default:
        Run<NameTypeTraits<4>>(src, mode);
        break;
    }
    return 0;
}
