/*
 * Declares two thin adapters, one for the account dialogs and one for the verification wizard, so
 * that these depend on interfaces and not on the kernel's own headers. Each adapter keeps just a
 * kernel reference and a configuration pointer and owns neither, so both objects must outlive it.
 */
#pragma once
// The account dialogs' view of the real kernel: each request passed through
// as it stands, and the newsletter address read from the service's web
// configuration (when the program has one). GUI thread. Windows only.
#include "dialogs/account/AccountServices.h"

// Forward declarations are enough, since the classes below hold only a reference and a pointer.
class CKernel;
class CWebConfig;

class CKernelAccountLink : public IAccountKernel
{
public:
    // webConfig may be null: GetNewsletterEmail then returns an empty string.
    CKernelAccountLink(CKernel& kernel, CWebConfig* webConfig) : m_kernel(kernel), m_webConfig(webConfig) {}

    void Logon(const char* userName, CString& password) override;
    void Register(HWND window, UINT message, const char* userName, CString& password, const char* email,
                  const char* firstName, const char* middleName, const char* lastName, const char* homePhone,
                  const char* mobilePhone, const char* city, const TDate& birthDate, int32_t gender,
                  int32_t country) override;
    void Logoff(int32_t reason, const char* text) override;
    bool ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword) override;
    void SendMailRequest(HWND window, UINT message, const IEMailRequestV1& request) override;
    void CancelMailRequest() override;
    void StartLogonOrRegister() override;
    bool SendRequest(HWND window, UINT message, uint16_t* transaction, CVoipSignalingMessageV2& request,
                     int32_t extraTimeoutMs, int32_t answers) override;
    bool CancelRequest(uint16_t transaction) override;
    CString GetNewsletterEmail() override;

private:
    CKernel& m_kernel;
    CWebConfig* m_webConfig;
};

// The verification wizard's view of the real kernel.
#include "dialogs/account/VerifyWizard.h"

class CKernelVerifyLink : public IVerifyServices
{
public:
    // A null webConfig means something else here than in CKernelAccountLink:
    // GetVerificationTimeoutMs then asks the kernel for its configuration at each call, and uses
    // its fixed default if there is none either.
    CKernelVerifyLink(CKernel& kernel, CWebConfig* webConfig) : m_kernel(kernel), m_webConfig(webConfig) {}

    bool SendRequest(HWND window, UINT message, uint16_t* transaction, CVoipSignalingMessageV2& request,
                     int32_t timeoutMs, int32_t keepOpen) override;
    bool CancelRequest(uint16_t transaction) override;
    void BuildProfileMessage(CContactRecord& profile, CVoipSignalingMessageV2& message) override;
    bool SendToService(CVoipSignalingMessageV2& message) override;
    void AddMachineElements(CVoipSignalingMessageV2& message) override;
    int GetVerificationTimeoutMs() override;
    CString GetUserName() override;

private:
    CKernel& m_kernel;
    CWebConfig* m_webConfig;
};
