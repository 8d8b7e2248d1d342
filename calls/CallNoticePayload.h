#pragma once
// One call notice as the owner window receives it: the code and the payload
// of its lParam, owned from the moment the message arrives and deleted by
// its kind on every path. Windows only.
#include <windows.h>

#include <memory>

#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "framework/String.h"

class CCallNoticePayload
{
public:
    // A code outside the notices carries nothing the window knows to free.
    CCallNoticePayload(WPARAM code, LPARAM payload)
        : m_code(CallNotice(code)), m_known(code < WPARAM(kCallNoticeCount))
    {
        if (!m_known)
            return;
        switch (PayloadOf(m_code)) {
        case CallNoticePayload::Text:
            m_text.reset(reinterpret_cast<CString*>(payload));
            break;
        case CallNoticePayload::Record:
            m_record.reset(reinterpret_cast<TCallFields*>(payload));
            break;
        case CallNoticePayload::Slot:
            m_slot = int(payload);
            break;
        }
    }

    bool Known() const { return m_known; }
    CallNotice Code() const { return m_code; }
    // The call's slot; -1 for the notices that carry something else.
    int Slot() const { return m_slot; }
    const CString* Text() const { return m_text.get(); }
    const TCallFields* Record() const { return m_record.get(); }

private:
    CallNotice m_code;
    bool m_known;
    int m_slot = -1;
    std::unique_ptr<CString> m_text;
    std::unique_ptr<TCallFields> m_record;
};
