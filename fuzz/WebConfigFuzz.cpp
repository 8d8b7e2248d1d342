// The web configuration page's reply as the network may give it: every
// number stays within its key's range, no text is longer than a line the
// reader takes, and the reply read again, or read by a second reader that
// started from other values, gives the same configuration.
#include "kernel/WebConfigValues.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckBounds(const TWebConfigValues& values)
{
#define WEBCONFIG_INTEGER_BOUND(key, member, initial, least, greatest)                                       \
    Check(values.member >= (least) && values.member <= (greatest));                                          \
    {                                                                                                        \
        int32_t named = 0;                                                                                   \
        Check(values.GetInteger(#key, named) && named == values.member);                                     \
    }
#define WEBCONFIG_FLAG_BOUND(key, member, initial)                                                           \
    {                                                                                                        \
        bool named = !values.member;                                                                         \
        Check(values.GetFlag(#key, named) && named == values.member);                                        \
    }
    WEBCONFIG_INTEGERS(WEBCONFIG_INTEGER_BOUND)
    WEBCONFIG_FLAGS(WEBCONFIG_FLAG_BOUND)
#undef WEBCONFIG_INTEGER_BOUND
#undef WEBCONFIG_FLAG_BOUND
    // A tell-a-friend line may grow where a short tag becomes CR LF: by half at most.
    Check(values.tellAFriendText.GetLength() <= TWebConfigValues::kMaxLineLength * 3 / 2);
    Check(values.tellAFriendTextPresent == !values.tellAFriendText.IsEmpty());
    Check(values.newsletterEmail.GetLength() <= TWebConfigValues::kMaxLineLength);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    TWebConfigValues first;
    first.ApplyReply(text, size);
    CheckBounds(first);

    // The reply is the whole of what it sets: a second reading changes nothing.
    TWebConfigValues again = first;
    again.ApplyReply(text, size);
    Check(!again.Differs(first));

    // A reader that started from other values ends where the first did for
    // every key the reply names; Differs sees at least the keys it changed.
    TWebConfigValues other;
    other.webConfigInterval = 60000;
    other.heartbeatInterval = 1000;
    other.autoAddPstnContacts = false;
    other.ApplyReply(text, size);
    CheckBounds(other);
    if (first.webConfigInterval != other.webConfigInterval ||
        first.heartbeatInterval != other.heartbeatInterval ||
        first.autoAddPstnContacts != other.autoAddPstnContacts)
        Check(first.Differs(other));
    return 0;
}
