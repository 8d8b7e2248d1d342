#include "mainwnd/AreaKernelLinks.h"

#include "calls/HistoryObjects.h"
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

class CKernelApiLinks final : public CApiArea::IKernel
{
public:
    std::vector<TCallFields> HistoryCalls() override
    {
        std::vector<TCallFields> calls;
        CKernel& kernel = CKernel::GetInstance();
        // the store's objects are valid under the kernel lock
        CSingleLock lock(kernel.GetLockPointer(), TRUE);
        CHistoryStore& store = kernel.GetHistoryStore();
        int32_t id = 0;
        for (bool more = store.GetFirstId(id); more; more = store.GetNextId(id))
            if (store.GetKind(id) == CHistoryStore::kCall)
                if (const auto* call = dynamic_cast<const CHistoryCall*>(store.GetCall(id)))
                    calls.push_back(*call);
        return calls;
    }
    bool FindContact(const CString& key, int type, CContactRecord& contact) override
    {
        return CKernel::GetInstance().GetContactList().Find(key, type, &contact);
    }
};

class CKernelSystemLinks final : public CSystemArea::IKernel
{
public:
    bool Started() override { return CKernel::GetInstance().IsStarted(); }
    bool LogonInProgress() override { return CKernel::GetInstance().IsLogonInProgress(); }
    int ActiveCalls() override { return CKernel::GetInstance().GetActiveCalls(nullptr); }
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

std::unique_ptr<CApiArea::IKernel> MakeKernelApiLinks()
{
    return std::make_unique<CKernelApiLinks>();
}

std::unique_ptr<CSystemArea::IKernel> MakeKernelSystemLinks()
{
    return std::make_unique<CKernelSystemLinks>();
}
