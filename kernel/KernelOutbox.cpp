// CKernel: the messages for the server link that it did not take at once.
//
// A link refuses a message while its queue is full: TCP once the server has
// stopped reading for a while, the reliable UDP layer once its window and
// the messages held behind it are full. That says the server reads slower
// than the client writes (a backlog at log-on: every offline message is
// acknowledged), not that the session is lost: the message waits, and so do
// the ones after it, until the link takes them. Only a link that takes
// nothing for a long time, or a queue grown beyond reason, ends the session.
#include "kernel/Kernel.h"

#include "kernel/IP2PItf.h"

#include <mutex>

namespace {

// How often the waiting messages are offered to the link again.
constexpr uint32_t kOutboxRetryMs = 50;
// A link that takes nothing for this long is lost: the heartbeat's answer
// time-out says the same of a server that answers nothing.
constexpr uint32_t kOutboxGiveUpMs = 60000;
// Far above a backlog's acknowledgements (a few dozen bytes each).
constexpr size_t kOutboxMaxBytes = 4u << 20;

} // namespace

void CKernel::Postpone(const uint8_t* buffer, uint32_t length, bool encipher, int path, int slot,
                       int32_t type)
{
    if (m_outbox.empty()) {
        TraceFormat("The server link takes no more for now: messages wait (type %d first)", int(type));
        m_outboxProgress = Ticks();
        m_timers.SetTimer(tmrOutbox, 0, 0, 0, kOutboxRetryMs, true);
    }
    if (m_outboxBytes + length > kOutboxMaxBytes) {
        Trace("Unable to send message (P2PItf): the messages waiting for the server link are too many");
        ClearOutbox();
        RaiseEvent(eServerError);
        return;
    }
    m_outbox.push_back(TOutgoing{std::vector<uint8_t>(buffer, buffer + length), encipher, path, slot, type});
    m_outboxBytes += length;
}

void CKernel::DrainOutbox()
{
    std::vector<uint8_t> copy;
    while (!m_outbox.empty()) {
        const TOutgoing& next = m_outbox.front();
        // The engine enciphers in place: the kept bytes stay plain.
        copy = next.bytes;
        if (!SendToLink(copy.data(), uint32_t(copy.size()), next.encipher, next.path, next.slot, next.type,
                        nullptr))
            break;
        m_outboxBytes -= next.bytes.size();
        m_outbox.pop_front();
        m_outboxProgress = Ticks();
    }
    if (m_outbox.empty()) {
        m_timers.KillTimer(tmrOutbox, 0, 0, 0);
        return;
    }
    if (Ticks() - m_outboxProgress >= kOutboxGiveUpMs) {
        TraceFormat("Unable to send message (P2PItf): the server link took nothing for %u ms",
                    kOutboxGiveUpMs);
        ClearOutbox();
        RaiseEvent(eServerError);
    }
}

void CKernel::ClearOutbox()
{
    m_timers.KillTimer(tmrOutbox, 0, 0, 0);
    if (!m_outbox.empty())
        TraceFormat("%u messages of the ended session were not sent", unsigned(m_outbox.size()));
    m_outbox.clear();
    m_outboxBytes = 0;
}
