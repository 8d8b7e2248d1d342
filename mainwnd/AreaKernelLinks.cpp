#include "mainwnd/AreaKernelLinks.h"

#include "calls/HistoryObjects.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "kernel/Kernel.h"
#include "kernel/UserSettings.h"
#include "mainwnd/AccountLinks.h"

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

class CKernelPictureLinks final : public CPicturesArea::IKernel
{
public:
    CString OwnPicture() override { return CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture(); }
    void KeepOwnPicture(const char* name) override
    {
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        settings.SetMyDisplayPicture(name);
        settings.Save();
    }
    void AnnouncePictureSum(uint32_t sum) override { CKernel::GetInstance().SendDisplayPictureChecksum(sum); }
    bool FindUserContact(const CString& userName, CContactRecord& contact) override
    {
        return CKernel::GetInstance().GetContactList().Find(userName, 1, &contact);
    }
    bool InCall(const CString& userName) override
    {
        return CKernel::GetInstance().FindCallByName(userName) != -1;
    }
    void RefuseSession(int slot, int32_t reason) override
    {
        CKernel::GetInstance().RejectP2PSession(slot, reason, 0);
    }
    bool TakePicture(const CString& userName, int& type) override
    {
        CContactList& contacts = CKernel::GetInstance().GetContactList();
        contacts.TakePicture(userName);
        return contacts.Contains(userName, type);
    }
};

class CKernelProfileLinks final : public CProfileEditor::IKernel
{
public:
    CString OwnPicture() override { return CKernel::GetInstance().GetUserSettings().GetMyDisplayPicture(); }
    CString CallerIdForCalls() override
    {
        return CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    }
    void KeepCallerIdForCalls(const CString& callerId) override
    {
        CUserSettings& settings = CKernel::GetInstance().GetUserSettings();
        settings.SetCallerIdForCalls(callerId);
        settings.Save();
    }
    bool LoggedOn() override
    {
        CKernel& kernel = CKernel::GetInstance();
        return kernel.IsStarted() && kernel.IsLoggedOn();
    }
    void UpdateProfile(CContactRecord& own) override { CKernel::GetInstance().UpdateProfile(own); }
    INT_PTR RunVerifyWizard(CWnd* owner, int mode, CContactRecord& own, const char* number, int kind,
                            bool profileChanged) override
    {
        CKernelVerifyLink services(CKernel::GetInstance(), nullptr);
        CMainAccountShell shell;
        return ::RunVerifyWizard(&services, &shell, owner, mode, nullptr, &own, number, kind, profileChanged);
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

std::unique_ptr<CApiArea::IKernel> MakeKernelApiLinks()
{
    return std::make_unique<CKernelApiLinks>();
}

std::unique_ptr<CSystemArea::IKernel> MakeKernelSystemLinks()
{
    return std::make_unique<CKernelSystemLinks>();
}

std::unique_ptr<CPicturesArea::IKernel> MakeKernelPictureLinks()
{
    return std::make_unique<CKernelPictureLinks>();
}

std::unique_ptr<CProfileEditor::IKernel> MakeKernelProfileLinks()
{
    return std::make_unique<CKernelProfileLinks>();
}
