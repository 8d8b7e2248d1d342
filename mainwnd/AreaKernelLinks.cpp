#include "mainwnd/AreaKernelLinks.h"

#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"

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

void InstallKernelWanTestHooks(CWanTestArea::THooks& hooks, std::function<bool()> testingEnabled)
{
    hooks.loggedOn = [] {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.IsLoggedOn();
    };
    hooks.testingEnabled = std::move(testingEnabled);
    hooks.keptBestWan = []() -> int32_t {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? kernel.GetUserSettings().GetCashedBestWanNumber() : -1;
    };
    hooks.keepBestWan = [](int32_t wan) {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted())
            return;
        kernel.GetUserSettings().SetCashedBestWanNumber(wan);
        kernel.GetUserSettings().Save();
    };
}
