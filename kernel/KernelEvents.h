#pragma once
// The kernel's events to its window: the code (wParam of the event message)
// and the kind of what its lParam carries. The kernel posts them; the main
// window and the windows it forwards them to read them by these names, and
// free a heap payload by its kind (KernelEventPayload.h). Portable.
#include <cstdint>

enum class KernelEvent : int32_t
{
    Connecting = 0,
    LoggedOn = 1, // the log-on or registration answer
    LoggingOn = 2,
    LoggedOff = 3, // 0 or the string-table id of the reason
    LoggingOff = 4,
    ContactAdded = 5,        // the user name
    GroupAdded = 6,          // the group's id
    StatusChanged = 7,       // a contact's presence
    OwnStatus = 8,           // the own presence 2..7
    ContactRenamed = 9,      // old and new user name with the record
    GroupChanged = 10,       // the group
    DisplayNameChanged = 11, // the server's message
    ContactMoved = 12,       // the server's message
    ContactRemoved = 13,     // the record
    GroupRemoved = 14,       // the group
    OwnProfile = 15,         // the profile answer
    LoggedOnElsewhere = 16,
    LogonRefused = 17, // the refusal, or nothing
    Balance = 18,      // the balance answer
    CallSetup = 19,    // the service's incoming call request
    NatOk = 20,
    ReconnectScheduled = 21, // the delay in ms
    SendingLogon = 22,
    ServerNotice = 23,     // a text to show
    QueuedMessage = 24,    // a notice the service kept while the user was away
    SmsStatus = 25,        // the answer to a sent SMS
    ServerStatistics = 26, // the user-server statistics answer
    SpareText = 27,        // a text nothing shows
    PictureChanged = 28,   // a contact's user name
    CallRefused = 29,      // the service's refusal of a call request
};
constexpr int32_t kKernelEventCount = 30;

// What the lParam of each event is: a plain number, or a heap object the
// receiver owns and deletes.
enum class KernelPayload
{
    Number,
    Message,       // a CVoipSignalingMessageV2 copy
    Text,          // a CString
    GroupId,       // a uint32_t cell
    StatusChange,  // a CKernel::TStatusChange
    ContactChange, // a CKernel::TContactChange
    Group,         // a CContactGroup
    Contact,       // a CContactRecord
};

constexpr KernelPayload PayloadOf(KernelEvent event)
{
    switch (event) {
    case KernelEvent::LoggedOn:
    case KernelEvent::DisplayNameChanged:
    case KernelEvent::ContactMoved:
    case KernelEvent::OwnProfile:
    case KernelEvent::LogonRefused:
    case KernelEvent::Balance:
    case KernelEvent::CallSetup:
    case KernelEvent::QueuedMessage:
    case KernelEvent::SmsStatus:
    case KernelEvent::ServerStatistics:
    case KernelEvent::CallRefused:
        return KernelPayload::Message;
    case KernelEvent::ContactAdded:
    case KernelEvent::ServerNotice:
    case KernelEvent::SpareText:
    case KernelEvent::PictureChanged:
        return KernelPayload::Text;
    case KernelEvent::GroupAdded:
        return KernelPayload::GroupId;
    case KernelEvent::StatusChanged:
        return KernelPayload::StatusChange;
    case KernelEvent::ContactRenamed:
        return KernelPayload::ContactChange;
    case KernelEvent::GroupChanged:
    case KernelEvent::GroupRemoved:
        return KernelPayload::Group;
    case KernelEvent::ContactRemoved:
        return KernelPayload::Contact;
    case KernelEvent::Connecting:
    case KernelEvent::LoggingOn:
    case KernelEvent::LoggedOff:
    case KernelEvent::LoggingOff:
    case KernelEvent::OwnStatus:
    case KernelEvent::LoggedOnElsewhere:
    case KernelEvent::NatOk:
    case KernelEvent::ReconnectScheduled:
    case KernelEvent::SendingLogon:
        return KernelPayload::Number;
    }
    return KernelPayload::Number;
}

// The window messages the kernel sends to its window on its own: the events
// above and the web configuration's change. (The calls' and the sessions'
// message numbers are the window's choice, given at the start.)
namespace kernel_window {
constexpr unsigned kEventMessage = 0x8000 + 5;             // WM_APP + 5
constexpr unsigned kWebConfigChangedMessage = 0x8000 + 12; // WM_APP + 12
} // namespace kernel_window
