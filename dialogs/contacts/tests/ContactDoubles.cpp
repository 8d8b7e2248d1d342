/*
 * Stands in for the kernel, the shell and the main window, so that tests can run the contact
 * dialogs without a server or visible boxes. A request that FakeKernel accepts is recorded with
 * its target window and message, gets a transaction number and stays pending; nothing answers it
 * by itself. A test can build the answer with MakeAnswer and deliver it, and FakeOwner then takes
 * ownership of the payload and keeps its result code.
 */
#include "dialogs/contacts/tests/ContactDoubles.h"

#include <algorithm>

#include "contacts/PhoneNumbers.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace contactdlg_test {

// When logged off, it returns before recording anything and leaves *transaction unset. Adds and
// searches share one counter from 41, so an add followed by a search gets 41 and 42.
bool FakeKernel::AddContact(HWND w, UINT m, uint16_t* transaction, const CContactRecord& contact)
{
    if (!loggedOn)
        return false;
    // Only the target of the latest request is kept, whether an add or a search.
    window = w;
    message = m;
    adds.push_back(contact);
    *transaction = nextTransaction++;
    pending.push_back(*transaction);
    return true;
}

bool FakeKernel::SendSearchRequest(HWND w, UINT m, uint16_t* transaction, const IESearchInfoV2& search)
{
    if (!loggedOn)
        return false;
    window = w;
    message = m;
    searches.push_back(search);
    *transaction = nextTransaction++;
    pending.push_back(*transaction);
    return true;
}

bool FakeKernel::IsRequestPending(uint16_t transaction)
{
    return std::find(pending.begin(), pending.end(), transaction) != pending.end();
}

bool FakeKernel::CancelRequest(uint16_t transaction)
{
    // Recorded even when nothing is pending, so tests also see needless cancels.
    cancelled.push_back(transaction);
    const auto found = std::find(pending.begin(), pending.end(), transaction);
    if (found == pending.end())
        return false;
    pending.erase(found);
    return true;
}

bool FakeKernel::FindContact(const char* userName, int32_t type, CContactRecord* contact)
{
    // Type 0 looks for users (1) first and phone contacts (2) second, so a user wins over a phone
    // contact of the same name wherever they stand in the list.
    for (int wanted : type == 0 ? std::vector<int>{1, 2} : std::vector<int>{type})
        for (const CContactRecord& c : contacts)
            if (c.m_contactType == wanted && c.m_userName.CompareNoCase(userName) == 0) {
                *contact = c;
                return true;
            }
    return false;
}

bool FakeKernel::GetFirstContact(CContactRecord* contact)
{
    if (contacts.empty())
        return false;
    *contact = contacts.front();
    return true;
}

bool FakeKernel::GetNextContact(CContactRecord* contact)
{
    // The caller's record is the cursor: its name and type are looked up and the entry after it is
    // copied. Writing i + 1 < size() avoids the wrap of size() - 1 on an empty list.
    for (size_t i = 0; i + 1 < contacts.size(); ++i)
        if (contacts[i].m_userName == contact->m_userName &&
            contacts[i].m_contactType == contact->m_contactType) {
            *contact = contacts[i + 1];
            return true;
        }
    return false;
}

CString FakeShell::LoadText(UINT id)
{
    char text[2048] = {};
    ::LoadStringA(::GetModuleHandleA(nullptr), id, text, sizeof text);
    return text;
}

int FakeShell::ShowMessage(HWND, const char* text, const char* caption, UINT type)
{
    boxes.push_back({text, caption != nullptr ? caption : "(product)", type});
    return IDOK;
}

bool FakeShell::IsValidPhoneNumber(const char* number, int country, bool emptyAllowed)
{
    // The leading :: calls the global function; without it the method would call itself.
    return ::IsValidPhoneNumber(number, country, emptyAllowed);
}

bool FakeShell::IsValidEmailAddress(const char* address)
{
    const std::string a(address);
    const size_t at = a.find('@');
    return at != std::string::npos && at > 0 && a.find('.', at) != std::string::npos && a.back() != '.' &&
           a.find(' ') == std::string::npos;
}

FakeOwner::~FakeOwner() = default;

void FakeOwner::OnAddContactAnswer(WPARAM wParam, LPARAM lParam)
{
    // Deletes the payload on return, so the sender must not use it afterwards.
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    answers.emplace_back(wParam, message && message->IsPresent(EIe::ResultV1) ? message->m_ResultV1.code : 0);
}

CVoipSignalingMessageV2* MakeAnswer(int32_t code, int32_t value, const std::vector<CContactRecord>& users)
{
    // The caller owns the message until it hands it over.
    auto* message = new CVoipSignalingMessageV2();
    message->m_ResultV1.code = code;
    message->m_ResultV1.value = value;
    message->SetPresent(EIe::ResultV1);
    for (const CContactRecord& user : users) {
        IEUserInfoV2 info;
        CContactRecord::ToUserInfo(user, &info);
        if (users.size() == 1) {
            message->m_UserInfoV2 = info;
            message->SetPresent(EIe::UserInfoV2);
        } else {
            message->AddUserInfo(info);
        }
    }
    return message;
}

CContactRecord MakeUser(const char* userName, const char* first, const char* last, int country,
                        const char* city)
{
    CContactRecord c;
    c.m_contactType = 1;
    c.m_userName = userName;
    c.m_firstName = first;
    c.m_lastName = last;
    // Trim removes the blank left over when one name is empty, and two empty names give an empty
    // display name.
    c.m_displayName = (CString(first) + " " + last).Trim();
    c.m_country = country;
    c.m_city = city;
    c.m_status = 3;
    return c;
}

} // namespace contactdlg_test
