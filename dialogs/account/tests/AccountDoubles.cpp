/*
 * Stands in for the kernel and the shell of the account dialogs: calls are copied into vectors
 * that a test reads afterwards, and nothing goes out or waits for a click. For requests that get
 * an answer the window and message are kept too, so the test plays the kernel by sending that
 * message itself, with a body from MakeAnswer. Password arguments are copied first and emptied
 * after, because the dialogs hand them over by reference. Texts come from the string table of the
 * test executable.
 */
#include "dialogs/account/tests/AccountDoubles.h"

#include <gtest/gtest.h>

#include "controls/InfoWnd.h"
#include "kernel/KernelTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace account_test {

namespace {

// The program's shell passes its string table to the kernel's texts (the
// month names of the birth-date boxes among them); here the test program's own.
bool LoadFromResources(unsigned id, CString& text)
{
    char buffer[512] = {};
    const int length = ::LoadStringA(::GetModuleHandleA(nullptr), id, buffer, sizeof buffer);
    text = CString(buffer, length > 0 ? length : 0);
    // LoadStringA gives the number of characters copied, so 0 means the id is not in the table:
    // text is then empty and the result false.
    return length > 0;
}

class ProgramTexts : public ::testing::Environment
{
public:
    void SetUp() override { SetTranslatedTextLoader(&LoadFromResources); }
    void TearDown() override { SetTranslatedTextLoader(nullptr); }
};

// The initialiser runs before main, which registers the environment ahead of the first test.
// googletest owns and deletes the object; the pointer exists only to give the call a place at
// namespace scope.
[[maybe_unused]] ::testing::Environment* const kProgramTexts =
    ::testing::AddGlobalTestEnvironment(new ProgramTexts);

} // namespace

void FakeKernel::Logon(const char* userName, CString& password)
{
    logons.emplace_back(userName, std::string(password));
    // Comes after the copy above: password is the caller's own string, and the call uses it up.
    password.Empty();
}

void FakeKernel::Register(HWND window, UINT message, const char* userName, CString& password,
                          const char* email, const char*, const char*, const char*, const char* homePhone,
                          const char* mobilePhone, const char*, const TDate& birthDate, int32_t gender,
                          int32_t country)
{
    RecordedRegister r;
    r.window = window;
    r.message = message;
    r.userName = userName;
    r.password = std::string(password);
    r.email = email;
    r.homePhone = homePhone;
    r.mobilePhone = mobilePhone;
    r.birthDate = birthDate;
    r.gender = gender;
    r.country = country;
    registers.push_back(r);
    password.Empty();
}

void FakeKernel::Logoff(int32_t reason, const char* text)
{
    logoffs.emplace_back(reason, text);
}

bool FakeKernel::ChangePassword(HWND window, UINT message, CString& newPassword, CString& oldPassword)
{
    // A refusal leaves both passwords filled and records nothing.
    if (!loggedOn)
        return false;
    passwordChanges.emplace_back(std::string(newPassword), std::string(oldPassword));
    answerWindow = window;
    answerMessage = message;
    newPassword.Empty();
    oldPassword.Empty();
    return true;
}

void FakeKernel::SendMailRequest(HWND window, UINT message, const IEMailRequestV1& request)
{
    answerWindow = window;
    answerMessage = message;
    mails.push_back(request);
}

bool FakeKernel::SendRequest(HWND window, UINT message, uint16_t* transaction,
                             CVoipSignalingMessageV2& request, int32_t extraTimeoutMs, int32_t answers)
{
    if (!loggedOn)
        return false;
    SentRequest sent;
    sent.window = window;
    sent.message = message;
    // Numbers count up from 41, so the first request carries 41 and the next 42.
    sent.transaction = nextTransaction++;
    sent.type = request.m_Header.messageType;
    sent.guid = std::string(request.m_GuidV1);
    sent.extraTimeoutMs = extraTimeoutMs;
    sent.answers = answers;
    requests.push_back(sent);
    if (transaction != nullptr)
        *transaction = sent.transaction;
    return true;
}

CString FakeShell::LoadText(UINT id)
{
    char text[1024] = {};
    ::LoadStringA(::GetModuleHandleA(nullptr), id, text, sizeof text);
    return text;
}

int FakeShell::ShowMessage(HWND, const char* text, const char* caption, UINT type)
{
    // A null caption is stored as "(product)", which keeps it apart from an empty one.
    boxes.push_back({text, caption != nullptr ? caption : "(product)", type});
    return IDOK;
}

bool FakeShell::ValidateNewPassword(const char* password, const char* retyped, CString& error)
{
    const std::string p(password);
    // Length is judged before likeness: "abc" against "abd" reports the length.
    if (p.size() < 4 || p.size() > 39) {
        error = "bad length";
        return false;
    }
    if (p != retyped) {
        error = "not alike";
        return false;
    }
    return true;
}

bool FakeShell::IsValidEmailAddress(const char* address)
{
    const std::string a(address);
    const size_t at = a.find('@');
    return at != std::string::npos && at > 0 && a.find('.', at) != std::string::npos && a.back() != '.';
}

CVoipSignalingMessageV2* MakeAnswer(bool withResult, int32_t code, int32_t value, const char* text)
{
    auto* message = new CVoipSignalingMessageV2();
    // Without a result the other arguments are ignored and the element stays unmarked.
    if (withResult) {
        message->m_ResultV1.code = code;
        message->m_ResultV1.value = value;
        message->m_ResultV1.text = text;
        message->SetPresent(EIe::ResultV1);
    }
    return message;
}

std::string ShownHintText()
{
    HWND shown = nullptr;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND window, LPARAM found) -> BOOL {
            // Fifteen characters are enough: a longer title is cut but still differs from
            // "InfoWnd".
            char title[16] = {};
            ::GetWindowTextA(window, title, sizeof title);
            if (!::IsWindowVisible(window) || std::string(title) != "InfoWnd")
                return TRUE;
            *reinterpret_cast<HWND*>(found) = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&shown));
    // A window without a permanent object, or with one of another class, counts as no hint.
    const auto* hint = shown != nullptr ? dynamic_cast<CInfoWnd*>(CWnd::FromHandlePermanent(shown)) : nullptr;
    return hint != nullptr ? std::string(hint->GetText()) : std::string();
}

} // namespace account_test
