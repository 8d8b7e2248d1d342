/*
 * Stands in for the main window and the kernel so that chat windows can be tested without either.
 * A test drives the kernel double through its public fields: StartChatSession hands out a slot
 * that begins down, the test sets up on it, and from then on SendSessionMessage records what the
 * window sends. Queries about a slot that was never started return false and leave their outputs
 * untouched. ChatText and Typing build the messages for the opposite direction.
 */
#include "panes/tests/ChatDoubles.h"

#include <algorithm>

namespace chat_test {

bool FakeChatHost::GetDataFolder(const CString& userName, CString& folder)
{
    if (dataFolder.empty())
        return false;
    folder = (dataFolder + "\\" + userName.GetString()).c_str();
    // CreateDirectoryA makes one level at a time, so the parent comes first. Its result is ignored
    // because the folders may already exist.
    CreateDirectoryA(dataFolder.c_str(), nullptr);
    CreateDirectoryA(folder, nullptr);
    return true;
}

void FakeChatKernel::RegisterListener(bool add, HWND window, UINT)
{
    if (add)
        listeners.push_back(window);
    else
        listeners.erase(std::remove(listeners.begin(), listeners.end(), window), listeners.end());
}

bool FakeChatKernel::StartChatSession(int kind, const CString& peer, int& slot)
{
    // Recorded before the failure check, so a refused start also shows up in starts.
    starts.emplace_back(kind, peer.GetString());
    slot = -1;
    if (startFails)
        return false;
    slot = nextSlot++;
    slots[slot] = TSlot{peer.GetString(), std::string(peer.GetString()) + " (display)", false};
    return true;
}

bool FakeChatKernel::SendSessionMessage(int slot, CVoipSignalingMessageV2& message)
{
    const auto found = slots.find(slot);
    if (found == slots.end() || !found->second.up)
        return false;
    // Only sends on a session that is up use up a failure: with failSends at 2, two such sends
    // fail and the third is recorded.
    if (failSends > 0) {
        --failSends;
        return false;
    }
    // A message with neither part is still recorded, as an empty text and typing -1.
    TSent record{slot, "", -1};
    if (message.IsPresent(EIe::ChatTextV1))
        record.text = message.m_ChatTextV1.GetString();
    if (message.IsPresent(EIe::ChatInfoV1))
        record.typing = message.m_ChatInfoV1.value ? 1 : 0;
    sent.push_back(record);
    return true;
}

bool FakeChatKernel::GetSessionPeerName(int slot, CString& name)
{
    const auto found = slots.find(slot);
    if (found == slots.end())
        return false;
    name = found->second.peer.c_str();
    return true;
}

bool FakeChatKernel::GetSessionDisplayName(int slot, CString& name)
{
    const auto found = slots.find(slot);
    if (found == slots.end())
        return false;
    name = found->second.display.c_str();
    return true;
}

bool FakeChatKernel::GetSessionLastHeard(int slot, uint64_t& lastHeard, bool& wentSilent)
{
    const auto found = slots.find(slot);
    if (found == slots.end())
        return false;
    lastHeard = found->second.lastHeard;
    wentSilent = found->second.wentSilent;
    return true;
}

std::unique_ptr<CVoipSignalingMessageV2> ChatText(const char* text)
{
    auto message = std::make_unique<CVoipSignalingMessageV2>();
    message->m_Header.messageType = 310;
    message->m_ChatTextV1 = text;
    message->SetPresent(EIe::ChatTextV1);
    return message;
}

std::unique_ptr<CVoipSignalingMessageV2> Typing(bool on)
{
    auto message = std::make_unique<CVoipSignalingMessageV2>();
    message->m_Header.messageType = 310;
    message->m_ChatInfoV1.kind = 1;
    message->m_ChatInfoV1.value = on;
    message->SetPresent(EIe::ChatInfoV1);
    return message;
}

} // namespace chat_test
