#include "panes/ChatRules.h"

namespace chat_rules {

CString AppendedText(bool conversationEmpty, const CString& userName, const CString& displayName,
                     const CString& text, int64_t nowSeconds, const std::tm& localNow, TLastLine& last)
{
    // Local offsets are whole quarters of an hour, so a minute of the clock
    // is the same minute counted from 1970.
    const int64_t minute = nowSeconds / 60;
    CString added;
    if (minute == last.minute && userName == last.userName) {
        added = "\r\n" + text;
    } else {
        char stamp[16];
        std::strftime(stamp, sizeof stamp, "%H:%M", &localNow);
        const CString& label = displayName.IsEmpty() ? userName : displayName;
        added = conversationEmpty ? CString() : CString("\r\n\r\n");
        added += label + " (" + stamp + "):\r\n" + text;
    }
    last.userName = userName;
    last.minute = minute;
    return added;
}

CTypingNotice::TAction CTypingNotice::OnInputChanged(bool hasText)
{
    if (!m_typing && hasText) {
        m_typing = true;
        return {ENotice::On, ETimer::Start};
    }
    if (m_typing && !hasText) {
        m_typing = false;
        return {ENotice::Off, ETimer::Kill};
    }
    if (m_typing)
        return {ENotice::None, ETimer::Start};
    return {};
}

CTypingNotice::TAction CTypingNotice::OnTimeout()
{
    if (!m_typing)
        return {ENotice::None, ETimer::Kill};
    m_typing = false;
    return {ENotice::Off, ETimer::Kill};
}

CTypingNotice::TAction CTypingNotice::OnSent()
{
    m_typing = false;
    return {ENotice::None, ETimer::Kill};
}

bool MayTakeSession(int noticeCode)
{
    switch (noticeCode) {
    case 3:   // accepted: a relayed session carries messages from here on
    case 4:   // connected
    case 5:   // accepted, the direct link failed: relayed
    case 100: // data
    case 101: // a chat text or typing notice
        return true;
    default:
        return false;
    }
}

CString SupportStaffName(const CString& productName)
{
    return productName + " Support staff";
}

} // namespace chat_rules
