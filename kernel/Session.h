#pragma once
// CSession: the head of every object in a slot of the peer-to-peer connection
// table: a call, a P2P session or a click-to-call session. The kernel and the
// P2P interface route a message, a timer or a transport report by the head
// alone: the kind says which object it is, the call id which slot it holds.
// The head has no virtual members; the interfaces the kernel calls through
// (kernel/ISession.h) derive from it, and a look-up by slot gives an object
// only when its kind matches (SessionAs). No lock of its own: the fields are
// guarded by the kernel's calls lock. Portable.
#include <cstdint>

enum class SessionKind : int32_t
{
    Call = 1,
    P2PSession = 2,
    Click2Call = 3,
};

class CSession
{
public:
    explicit CSession(SessionKind kind) : m_kind(kind) {}

    SessionKind GetSessionKind() const { return m_kind; }
    int32_t GetCallId() const { return m_callId; }
    int32_t GetPeerCallId() const { return m_peerCallId; }

    const SessionKind m_kind;
    int32_t m_callId = -1;     // the slot in the connection table; -1 none
    int32_t m_peerCallId = -1; // the other client's call id, from its CallIdV1; -1 none

protected:
    // An object is deleted as what it is, never through its head.
    ~CSession() = default;
};

// The object of a slot seen as its own type, only when the kind matches.
template <class T> T* SessionAs(CSession* session, SessionKind kind)
{
    return session != nullptr && session->m_kind == kind ? static_cast<T*>(session) : nullptr;
}
