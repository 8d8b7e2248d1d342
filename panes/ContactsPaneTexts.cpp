/*
 * Looks up the pane's texts by number, asking the translation loader first and falling back to a
 * fixed English table. The same table is handed out entry by entry to a visitor, so its contents
 * can be compared with the string table. Both paths map IDS_PER_CALL to string-table number 749,
 * and the two mappings must stay equal. The table is constant, and nothing is cached between
 * calls.
 */
#include "panes/ContactsPaneTexts.h"

#include "kernel/KernelTexts.h"
#include "panes/ContactsPaneRes.h"

namespace {

// One row of the English table, which is searched from the top; if two rows had the same id, the
// lookup would return the first.
struct TText
{
    // The program's own id, which for IDS_PER_CALL differs from its number in the string table.
    unsigned id;
    // May be a printf-style format that FormatContactsPaneText fills in. The placeholders must
    // agree in type and order with the arguments callers pass: "Total calls: %u   Last call: %s"
    // takes an unsigned number, then a string.
    const char* text;
};

// English texts; a language file replaces them by number.
constexpr TText kTexts[] = {
    {IDS_DELETE_CONTACTS_MANY, "Delete contacts..."},
    {IDS_DELETE_CONTACT, "Are you sure you want to delete the selected contact?"},
    {IDS_DELETE_CONTACTS, "Are you sure you want to delete the selected contacts?"},
    {IDS_CALL_FREE, "This call is FREE!"},
    {IDS_SEND_SMS_TO, "Send an SMS message to %s"},
    {IDS_LABEL_USERNAME, "Username"},
    {IDS_LABEL_DISPLAYNAME, "Displayname"},
    {IDS_LABEL_COUNTRY, "Country"},
    {IDS_LABEL_STATE, "State/Province"},
    {IDS_LABEL_CITY, "City"},
    {IDS_LABEL_ADDRESS, "Address"},
    {IDS_FAIR_USE, "You have exceeded the fair use policy"},
    {IDS_CONNECTION_FEE, "connection fee:"},
    {IDS_MINUTE, "Minute"},
    {IDS_STATUS_OFFLINE, "Offline"},
    {IDS_STATUS_ONLINE, "Online"},
    {IDS_STATUS_AWAY, "Away"},
    {IDS_STATUS_NOT_AVAILABLE, "Not available"},
    {IDS_STATUS_BUSY, "Busy"},
    {IDS_STATUS_SIP, "Online with SIP"},
    {IDS_STATUS_APPEAR_OFFLINE, "Appear offline"},
    {IDS_CLIENT_NOT_LOGGED_ON, "The client is not logged on"},
    {IDS_SERVER_ERROR, "Sorry, there was an error on the server, please try again later."},
    {IDS_NOT_LOGGED_ON_RELOGON, "You are not logged on, please (re)logon."},
    {IDS_NOT_CALLABLE,
     "%s is not online and has no valid numbers in his/her profile that can be dialed.\r\nPlease "
     "contact this user later when he/she is online."},
    {IDS_CALL_FORWARDING, "with call forwarding"},
    {IDS_FREEDAYS_EXPIRED, "Your freedays have expired; normal rates will be applied."},
    {IDS_CHAT_WITH, "Chat with %s"},
    {IDS_CALL_ON_NUMBER, "Call %s on this number"},
    {IDS_CALL_ON_NUMBER_P2P, "Call %s on this number via Phone-to-phone"},
    {IDS_LABEL_NAME, "Name"},
    {IDS_LABEL_STATUS, "Status"},
    {IDS_DRAG_INTO_GROUP, "Drag a contact into this group"},
    {IDS_INVALID_GROUP_NAME, "Invalid group name specified"},
    {IDS_TOO_MANY_GROUPS, "You have reached/exceeded the maximum number of groups."},
    {IDS_NEW_GROUP, "New group"},
    {IDS_DELETE_GROUP, "Are you sure you want to delete the selected group?"},
    {IDS_GROUP_TOO_DEEP,
     "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group."},
    {IDS_GROUP_TIP, "Show / hide the contacts in this group.\r\nRight-click to rename or delete this group."},
    {IDS_FOUND, "Found:"},
    {IDS_PER_CALL, "per call"},
    {IDS_MOSTUSED_CALLS, "Total calls: %u   Last call: %s"},
    {IDS_MOSTUSED_GROUP, "Most used contacts"},
    {IDS_MOSTUSED_EMPTY, "No information available yet"},
    {IDS_MOSTUSED_SMS, "Total sms: %u   Last sms: %s"},
    {IDS_RENAME_LABELS, "First name:\r\nMiddle name:\r\nLast name:"},
    {IDS_FILTER_CUE, "Find a contact by name or number..."},
    {IDS_RENAME_LABELS_PHONE, "First name:\r\nMiddle name:\r\nLast name:\r\nCompany:"},
    {IDS_NO_NUMBERS_OUTLOOK,
     "There are no phone numbers available for this contact.\r\nPlease add phone numbers to "
     "this contact in Outlook."},
    {IDS_OUTLOOK_UNAVAILABLE,
     "Unable to display your outlook contacts.\r\n\r\nError: %s (%u)\r\n\r\nThis feature is now "
     "disabled. You can re-enable it in the view menu."},
    {IDS_OUTLOOK_WRONG_VERSION,
     "Unable to display your outlook contacts.\r\nThe version of the Outlook interface is wrong, please "
     "reinstall "
     "%s\r\n\r\nError: %s (%u)\r\n\r\nThis feature is now disabled. You can re-enable it in the view menu."},
    {IDS_CHOOSE_MOBILE, "Multiple mobile numbers found, please select the number you want to use."},
    {IDS_SELECT_SAME_GROUP, "Sorry, you can only select multiple items in the same group"},
    {IDS_MULTIPLE_ITEMS, "Multiple items"},
    {IDS_ADD_GROUP_FAILED, "Unable to add group"},
};

} // namespace

CString ContactsPaneText(unsigned id)
{
    // the string-table number of "per call" is taken by a menu here
    CString text = LoadTranslatedString(id == IDS_PER_CALL ? 749 : id);
    // An empty translation counts as missing, so a blank entry in a language file shows the
    // English text instead.
    if (!text.IsEmpty())
        return text;
    // The search uses the id as passed in, not 749, because the table holds "per call" under
    // IDS_PER_CALL.
    for (const TText& entry : kTexts)
        if (entry.id == id)
            return entry.text;
    // An id found in neither place gives an empty string, not an error.
    return CString();
}

// Calls the visitor in table order before returning. The text pointers refer to string literals,
// so they stay valid afterwards; an empty std::function would throw at the first entry.
void VisitEnglishContactsPaneTexts(const std::function<void(unsigned id, const char* text)>& visit)
{
    for (const TText& entry : kTexts)
        visit(entry.id == IDS_PER_CALL ? 749 : entry.id, entry.text);
}
