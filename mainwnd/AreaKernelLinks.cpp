#include "mainwnd/AreaKernelLinks.h"

#include "kernel/Kernel.h"

namespace {

class CKernelTrayCalls final : public CTrayArea::ICalls
{
public:
    bool Running() override { return CKernel::GetInstance().IsStarted(); }
    std::vector<int> ActiveCalls() override
    {
        std::vector<int> slots;
        CKernel::GetInstance().GetActiveCalls(&slots);
        return slots;
    }
    void EndCall(int slot, const char* reason) override
    {
        CKernel::GetInstance().EndSession(slot, reason, 1, 8000);
    }
};

} // namespace

std::unique_ptr<CTrayArea::ICalls> MakeKernelTrayCalls()
{
    return std::make_unique<CKernelTrayCalls>();
}
