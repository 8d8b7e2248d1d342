#include "mainwnd/AreaKernelLinks.h"

#include "calls/HistoryObjects.h"
#include "kernel/HistoryStore.h"
#include "kernel/Kernel.h"
#include "kernel/QueuedMessage.h"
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

class CKernelNoticesLinks final : public CNoticesArea::IKernel
{
public:
    CString CurrentUserName() override { return CKernel::GetInstance().GetCurrentUserName(); }
    bool FirstUnreadText(int32_t& id, CString& sender, CString& text) override
    {
        const CQueuedMessage* found = CKernel::GetInstance().GetHistoryStore().FindUnreadMessage(id);
        if (!found)
            return false;
        sender = found->m_sender;
        text = found->m_message;
        return true;
    }
    void MarkTextRead(int32_t id) override { CKernel::GetInstance().GetHistoryStore().MarkMessageRead(&id); }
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

void InstallKernelCallSoundsHooks(CCallSoundsArea::THooks& hooks)
{
    hooks.connectedCall = [] {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? int32_t(kernel.FindConnectedCall()) : int32_t(-1);
    };
    hooks.connectedOrHeldCalls = [] {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() ? kernel.CountConnectedCalls() : 0;
    };
    hooks.ringingCalls = [](int32_t exceptSlot) {
        CKernel& kernel = CKernel::GetInstance();
        if (!kernel.IsStarted())
            return 0;
        int count = kernel.CountRingingCalls();
        // its own notice may come before the call has left the ringing state
        int32_t direction = 0;
        if (exceptSlot >= 0 && kernel.IsSessionRinging(exceptSlot, direction) && direction == 1)
            --count;
        return count;
    };
}

std::unique_ptr<CNoticesArea::IKernel> MakeKernelNoticesLinks()
{
    return std::make_unique<CKernelNoticesLinks>();
}
