#pragma once
// The head every slot object of the peer-to-peer connection table starts with:
// a call, a P2P session or a click-to-call session. The kernel and the P2P
// interface route by looking at the head alone, so it has no virtual members
// and must stay the first member of each of those objects.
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

    SessionKind m_kind;
    int32_t m_callId = -1;     // slot in the connection table, -1 none
    int32_t m_peerCallId = -1; // the other client's call id, -1 none
};

// The object of a slot seen as its own type only when the kind matches.
template <class T> T* SessionAs(CSession* session, SessionKind kind)
{
    return session != nullptr && session->m_kind == kind ? static_cast<T*>(session) : nullptr;
}
