#pragma once
// Doubles of the contact dialogs' neighbours: a kernel that records requests
// and lets the test answer them, a shell whose message boxes and links are
// recorded instead of shown, and a main window that records what the dialogs
// ask of it.
#include <memory>
#include <string>
#include <vector>

#include "dialogs/contacts/ContactDlgServices.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "framework/WinApp.h"
#include "kernel/ContactRecord.h"
#include "signalling/IeRecords.h"
#include "testing/RegistryScope.h"

namespace contactdlg_test {

class FakeKernel : public IContactKernel
{
public:
    bool IsLoggedOn() override { return loggedOn; }
    bool AddContact(HWND window, UINT message, uint16_t* transaction, const CContactRecord& contact) override;
    bool SendSearchRequest(HWND window, UINT message, uint16_t* transaction,
                           const IESearchInfoV2& search) override;
    bool IsRequestPending(uint16_t transaction) override;
    bool CancelRequest(uint16_t transaction) override;
    void SendContactRequest10(const char* oldUserName, const CContactRecord& contact) override
    {
        changes.emplace_back(oldUserName, contact);
    }
    bool FindContact(const char* userName, int32_t type, CContactRecord* contact) override;
    bool GetFirstContact(CContactRecord* contact) override;
    bool GetNextContact(CContactRecord* contact) override;
    CString GetUserName() override { return ownName.c_str(); }

    bool loggedOn = true;
    std::string ownName = "me";
    uint16_t nextTransaction = 41;
    HWND window = nullptr;
    UINT message = 0;
    std::vector<CContactRecord> adds;
    std::vector<IESearchInfoV2> searches;
    std::vector<uint16_t> pending, cancelled;
    std::vector<std::pair<std::string, CContactRecord>> changes;
    std::vector<CContactRecord> contacts; // the contact list, in key order
};

struct ShownBox
{
    std::string text, caption;
    UINT type = 0;
};

class FakeShell : public IContactShell
{
public:
    CString LoadText(UINT id) override;
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override;
    bool IsValidPhoneNumber(const char* number, int country, bool emptyAllowed) override;
    // something@something.something
    bool IsValidEmailAddress(const char* address) override;
    CString GetProductName() override { return "Brivora"; }
    CString GetWebsiteUrl() override { return "https://www.brivora.example"; }
    bool OpenLink(const char* link) override
    {
        links.push_back(link);
        return true;
    }

    std::vector<ShownBox> boxes;
    std::vector<std::string> links;
};

class FakeOwner : public IContactOwner
{
public:
    ~FakeOwner();
    EAddContactHint TakeAddContactHint() override
    {
        const EAddContactHint h = hint;
        hint = EAddContactHint::None;
        return h;
    }
    int GetCurrentCountry() override { return country; }
    void OnAddContactAnswer(WPARAM wParam, LPARAM lParam) override;
    bool SendContactRequest(const CContactRecord& contact) override
    {
        requests.push_back(contact);
        return true;
    }
    void ShowProfile(CWnd*, const CContactRecord* contact, bool offerAdd) override
    {
        profiles.emplace_back(contact != nullptr ? *contact : CContactRecord(), offerAdd);
    }
    bool IsProfileVisible() override { return profileVisible; }
    void InviteAddress(const CString& address) override { invitations.push_back(std::string(address)); }
    void StartCall(const CString& number) override { calls.push_back(std::string(number)); }
    void CallContact(const CContactRecord& contact) override { contactCalls.push_back(contact); }
    CContactRecord GetOwnRecord() override { return own; }
    void EndChildDialog() override { ++childEnds; }
    void RequestDisplayPicture(const CString& userName) override
    {
        pictures.push_back(std::string(userName));
    }

    EAddContactHint hint = EAddContactHint::None;
    int country = 528;
    // wParam and the result code of each answer handed over (0 without one)
    std::vector<std::pair<WPARAM, int>> answers;
    std::vector<CContactRecord> requests;
    std::vector<std::pair<CContactRecord, bool>> profiles;
    bool profileVisible = false;
    std::vector<std::string> invitations, calls, pictures;
    std::vector<CContactRecord> contactCalls;
    CContactRecord own;
    int childEnds = 0;
};

// A heap answer as the kernel hands it over: ResultV1 (code, second value)
// and the users as UserInfoV2 elements (one as the single element, more as
// the list).
CVoipSignalingMessageV2* MakeAnswer(int32_t code, int32_t value = 0,
                                    const std::vector<CContactRecord>& users = {});
CContactRecord MakeUser(const char* userName, const char* first = "", const char* last = "", int country = 0,
                        const char* city = "");

// Contact sessions that never start.
class NoSessions : public IContactSessions
{
public:
    bool Start(HWND, UINT, const CString&, int32_t* slot) override
    {
        *slot = -1;
        return false;
    }
    bool Send(int32_t, const CContactRecord&) override { return false; }
    void End(int32_t, int32_t) override {}
    void GetEndInfo(int32_t, int32_t&, int32_t&) override {}
};

// The application object of the contact dialogs' tests, its profile key cleared at start and end.
class ProfileScope : public testing_support::AppKeyScope
{
public:
    ProfileScope() : AppKeyScope("BrivoraContactDialogTests", "contactdlgs_tests") {}
};

} // namespace contactdlg_test
