#include "panes/PresenceLook.h"

#include "panes/ContactsPaneRes.h"

#include <iterator>

namespace {

// offline, online, away, not available, busy, appear offline; the overlay
// cells are the tray strip's, the list overlays the contact list's pictures
constexpr TPresenceLook kLooks[] = {
    {2, 0, 1, 0, IDS_STATUS_OFFLINE},
    {3, 1, 2, IDP_OVERLAY_ONLINE, IDS_STATUS_ONLINE},
    {4, 2, 4, IDP_OVERLAY_AWAY, IDS_STATUS_AWAY},
    {5, 3, 5, IDP_OVERLAY_NOT_AVAILABLE, IDS_STATUS_NOT_AVAILABLE},
    {6, 4, 6, IDP_OVERLAY_BUSY, IDS_STATUS_BUSY},
    {7, 5, 9, 0, IDS_STATUS_APPEAR_OFFLINE},
};
static_assert(std::size(kLooks) == 6);

} // namespace

const TPresenceLook* FindPresenceLook(int status)
{
    for (const TPresenceLook& look : kLooks)
        if (look.status == status)
            return &look;
    return nullptr;
}
