#include "panes/ChatRules.h"

#include <cstdlib>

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

TPlace CascadedPlace(TPlace proposed, int width, int height, const std::vector<TPlace>& taken, int step,
                     const TArea& work)
{
    const auto occupied = [&](const TPlace& p) {
        for (const TPlace& t : taken)
            if (std::abs(t.x - p.x) * 2 < step && std::abs(t.y - p.y) * 2 < step)
                return true;
        return false;
    };
    TPlace place = proposed;
    // a taken place can stand in the way once before the return to the corner and once after
    for (size_t tries = 0; tries <= 2 * taken.size() + 1; ++tries) {
        if (!occupied(place))
            return place;
        place.x += step;
        place.y += step;
        if (place.x + width > work.right || place.y + height > work.bottom)
            place = TPlace{work.left, work.top};
    }
    return proposed;
}

} // namespace chat_rules
