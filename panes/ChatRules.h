#pragma once
// The decisions of the chat window that need no window: how a line joins the
// conversation text, the typing notice's states, and the texts a support chat
// shows. Portable.
#include <cstdint>
#include <ctime>
#include <vector>

#include "framework/String.h"

namespace chat_rules {

// The sender and the minute of the last line appended to a conversation.
struct TLastLine
{
    CString userName;
    int64_t minute = -1; // seconds since 1970 / 60; -1 before the first line
};

// What a new line adds to the conversation text: a line of its own under the
// last one when the same user sent it within the same clock minute, else a
// new block "label (HH:MM):" after an empty line (none before the first).
// The label is the display name, or the user name when that is empty.
// Updates last.
CString AppendedText(bool conversationEmpty, const CString& userName, const CString& displayName,
                     const CString& text, int64_t nowSeconds, const std::tm& localNow, TLastLine& last);

// The typing notice of one window: on with the first character, off when the
// input is emptied or after five seconds without a change; a sent message
// ends it without a notice of its own (the text itself tells the peer).
class CTypingNotice
{
public:
    static constexpr unsigned kTimeoutMs = 5000;

    enum class ENotice
    {
        None,
        On,
        Off,
    };
    enum class ETimer
    {
        Leave,
        Start, // (again) with kTimeoutMs
        Kill,
    };
    struct TAction
    {
        ENotice notice = ENotice::None;
        ETimer timer = ETimer::Leave;
        bool operator==(const TAction&) const = default;
    };

    TAction OnInputChanged(bool hasText);
    TAction OnTimeout();
    TAction OnSent();
    bool IsTyping() const { return m_typing; }

private:
    bool m_typing = false;
};

// Whether a session notice of the peer's (its code) shows a session that is
// up or carries data, one a window without a session may take as its own.
// The last notices of one that ended (its end message, the slot's release)
// do not: the window would wait on a slot that no session holds.
bool MayTakeSession(int noticeCode);

// The peer's label in a support chat: the product name and " Support staff".
CString SupportStaffName(const CString& productName);

struct TPlace
{
    int x = 0, y = 0;
    bool operator==(const TPlace&) const = default;
};
struct TArea
{
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Where a new chat window of the given size opens so that it hides no other:
// the place proposed, moved down and to the right by step while an open chat
// window starts within half a step of it; one that would leave the work area
// goes on from the area's top left corner. Every place taken: the proposed one.
TPlace CascadedPlace(TPlace proposed, int width, int height, const std::vector<TPlace>& taken, int step,
                     const TArea& work);

} // namespace chat_rules
