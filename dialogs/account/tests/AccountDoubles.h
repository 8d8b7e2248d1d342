#pragma once
// Doubles of the account dialogs' neighbours: a kernel that records requests
// and lets the test answer them, a shell whose message boxes are recorded
// instead of shown, a main window that keeps its password in a string, and a
// picture exchange the test never reaches.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dialogs/account/AccountServices.h"
#include "dialogs/account/DisplayPictureExchange.h"
#include "framework/WinApp.h"
#include "signalling/IeRecords.h"
#include "testing/RegistryScope.h"

class CVoipSignalingMessageV2;

namespace account_test {

struct RecordedRegister
{
    HWND window = nullptr;
    UINT message = 0;
    std::string userName, password, email, homePhone, mobilePhone;
    TDate birthDate;
    int gender = 0, country = 0;
};

class FakeKernel : public IAccountKernel
{
public:
    void Logon(const char* userName, CString& password) override;
    void Register(HWND window, UINT message, const char* userName, CString& password, const char* email,
                  const char* firstName, const char* middleName, const char* lastName, const char* homePhone,
                  const char* mobilePhone, const char* city, const TDate& birthDate, int32_t gender,
                  int32_t country) override;
    void Logoff(int32_t reason, const char* text) override;
    bool ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword) override;
    void SendMailRequest(HWND window, UINT message, const IEMailRequestV1& request) override;
    void CancelMailRequest() override { ++mailCancels; }
    void StartLogonOrRegister() override { ++startLogons; }
    bool SendRequest(HWND window, UINT message, uint16_t* transaction, CVoipSignalingMessageV2& request,
                     int32_t extraTimeoutMs, int32_t answers) override;
    bool CancelRequest(uint16_t transaction) override
    {
        cancelled.push_back(transaction);
        return true;
    }
    CString GetNewsletterEmail() override { return "news@service.test"; }

    struct SentRequest
    {
        HWND window = nullptr;
        UINT message = 0;
        uint16_t transaction = 0;
        int32_t type = 0;
        std::string guid;
        int32_t extraTimeoutMs = 0, answers = 0;
    };
    std::vector<SentRequest> requests;
    std::vector<uint16_t> cancelled;
    uint16_t nextTransaction = 41;

    std::vector<std::pair<std::string, std::string>> logons;
    std::vector<RecordedRegister> registers;
    std::vector<std::pair<int32_t, std::string>> logoffs;
    std::vector<std::pair<std::string, std::string>> passwordChanges; // new, old
    bool loggedOn = true;
    HWND answerWindow = nullptr;
    UINT answerMessage = 0;
    std::vector<IEMailRequestV1> mails;
    int mailCancels = 0;
    int startLogons = 0;
};

struct ShownBox
{
    std::string text, caption;
    UINT type = 0;
};

class FakeShell : public IAccountShell
{
public:
    CString LoadText(UINT id) override;
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override;
    // 4 to 39 characters, both typed alike.
    bool ValidateNewPassword(const char* password, const char* retyped, CString& error) override;
    // something@something.something
    bool IsValidEmailAddress(const char* address) override;

    std::vector<ShownBox> boxes;
};

class FakeOwner : public IAccountOwner
{
public:
    CString DecipherStoredPassword() override { return kept.c_str(); }
    void EncipherPasswordForStorage(CString& password) override
    {
        kept = std::string(password);
        password.Empty();
    }
    int GetRegistrationCount() override { return registrations; }
    void OnAccountRegistered() override { ++registrations; }
    void SetCurrentUserName(const char* userName) override { currentUser = userName; }
    void RaiseLogonFlag() override { logonFlag = true; }
    void SetLastConnectionEvent(int event) override { lastEvent = event; }
    int LastConnectionEvent() override { return lastEvent; }

    std::string kept;
    int registrations = 0;
    std::string currentUser;
    bool logonFlag = false;
    int lastEvent = 0;
};

// A heap answer as the kernel hands it over: the result element when code is
// given.
CVoipSignalingMessageV2* MakeAnswer(bool withResult, int32_t code, int32_t value = 0, const char* text = "");

// The text of this thread's information pop-up while it is shown; empty
// while none is.
std::string ShownHintText();

// A picture exchange the test never reaches: every offer stops before a
// session, at the question whether the contact is in view.
class UnreachedPictureLinks final : public IDisplayPictureLinks
{
public:
    IP2PSessionHost& Sessions() override { throw std::logic_error("no picture session in this test"); }
    bool AllowThroughServer() override { return false; }
    bool IsUserContact(const CString&) override { return true; }
    CString ContactPicturePath(const CString&) override { return CString(); }
    CString OwnPicturePath() override { return CString(); }
};

// The application object of the account tests, its profile key cleared at start and end.
class ProfileScope : public testing_support::AppKeyScope
{
public:
    static constexpr const char* kCompany = "BrivoraAccountTests";
    static constexpr const char* kApp = "account_tests";
    ProfileScope() : AppKeyScope(kCompany, kApp) {}
};

} // namespace account_test
