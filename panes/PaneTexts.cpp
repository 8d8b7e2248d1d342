/*
 * Finds the user-visible text for a string-table number: the active language file is asked first,
 * and the English table below fills in where it has nothing. The same constant table feeds the
 * lookup and the visitor, so a comparison made through the visitor sees what the fallback returns.
 * Texts leave here with their printf placeholders untouched; FormatPaneText in the header fills
 * them, so the caller's arguments have to fit the placeholders of the English and the translated
 * text alike. A number known to neither source gives an empty string.
 */
#include "panes/PaneTexts.h"

#include "kernel/KernelTexts.h"

namespace {

// Holds a bare pointer, so the text needs static storage; the string literals below have it.
struct TText
{
    unsigned id;
    const char* text;
};

// Rows may stand in any order, since the lookup scans from the top; with a repeated id the first
// row would win while the visitor reported both. Placeholder order matters: 535 takes a number and
// then a unit word, itself text 539, 385 or 387, as in "You have 3 days left".
constexpr TText kTexts[] = {
    {178, "Your account credit is: %s (Only FREE/BONUS trial calls available)"},
    {189, "Are you sure you want to delete the selected calls?"},
    {190, "Are you sure you want to delete the selected call?"},
    {214, "The '0' digit"},
    {257, "The '1' digit"},
    {258, "The '2' digit"},
    {259, "The '3' digit"},
    {260, "The '4' digit"},
    {261, "The '5' digit"},
    {262, "The '6' digit"},
    {263, "The '7' digit"},
    {264, "The '8' digit"},
    {265, "The '9' digit"},
    {266, "The asterisk"},
    {267, "The hash"},
    {270, "Your account credit is: %s"},
    {301, "Your account credit is: %s (You cannot call non free destinations now)"},
    {333, "%d chars left"},
    {334, "You have exceeded the fair use policy"},
    {385, "hours"},
    {387, "minutes"},
    {456, "private number"},
    {497, "No credit information available"},
    {535, "You have %d %s left for UNLIMITED FREE calls"},
    {539, "days"},
    {544, "Are you sure you want to clear the history ?"},
    {545, "Clear history"},
    {568, "You have less than one minute left for UNLIMITED FREE calls"},
    {597, "duration"},
    {607, "You have %d freedays left. After this period, normal rates will be applied."},
    {608, "This is your last freeday. Tomorrow, normal rates will be applied."},
    {609, "Your freedays have expired; normal rates will be applied."},
    {617, "Phone-to-phone (%s to %s)"},
    {619, "You have a total of %d contacts (%d online)"},
    {677, "Your account credit is: %s (Only FREE trial calls available)"},
    {681, "more info"},
    {690, "Sms Contacts"},
    {691, "Use %s to seperate multiple recipients"},
    {692, "Sender ID to be shown to the recipient(s)"},
    {694, "Add mobile numbers from your contactlist"},
    {695, "Message to be sent"},
    {696, "Use this option to send the message right now"},
    {697, "Use this option to send the message on an specific date/time"},
    {698, "Send the message"},
    {700, "Current date: %s"},
    {703, "You cannot schedule a message in the past."},
    {707,
     "The mobile number %s you entered is not yet verified.\r\n\r\nBy using a verified number as Caller ID, "
     "recipients of your sms'es will think the message has been sent from your mobile phone.\r\nTo prevent "
     "misuse you are required to verify that you are the owner of this mobile number.\r\nVerification is "
     "only required once, in future sms messages you can always use the number you have verified.\r\n\r\n"
     "Would you like to start the verification wizard now?"},
    {710,
     "For a number to be verified, it must be stored in your profile.\r\nCurrently all your numbers are in "
     "use, please free one of them or verify an existing number in your profile."},
    {711, "Send SMS now?"},
    {712,
     "You cancelled the verification wizard.\r\nThe sms will now be sent with your username as Caller ID!"},
    {713, "Your username will be used as Caller ID for this sms."},
    {714,
     "You have not entered your mobile phone number.\r\nYour username will be used as Caller ID for this "
     "sms."},
    {715, "No recipient entered."},
    {716, "No message entered."},
    {733, "The person you're sending a message is not in your contact list, you can add this contact now..."},
    {734, "\r\n(this is a free-trial sms sent via %s)"},
    {774, "per message"},
    {804, "This SMS is FREE!"},
    {816, "Freedays: %d"},
    {1014,
     "You have reached the maximum number of reduced price SMS messages; normal rates will be applied."},
    {1015, "You have reached the maximum number of free SMS messages; normal rates will be applied."},
    {1016, "You have reached the maximum number of trial SMS messages; normal rates will be applied."},
    {1017, "You have reached the maximum number of demo SMS messages; normal rates will be applied."},
};

} // namespace

CString PaneText(unsigned id)
{
    CString text = LoadTranslatedString(id);
    // An empty translation counts as missing, so a language file cannot blank out a text of the
    // table; the English one is shown instead.
    if (!text.IsEmpty())
        return text;
    for (const TText& entry : kTexts) {
        if (entry.id == id)
            return entry.text;
    }
    // An unknown id shows as nothing rather than failing; through FormatPaneText it becomes an
    // empty format.
    return CString();
}

// Goes past the language file and hands out the raw English rows in table order before it returns;
// the pointers stay good afterwards because they are literals. The visitor must be callable, as an
// empty std::function throws.
void VisitEnglishPaneTexts(const std::function<void(unsigned id, const char* text)>& visit)
{
    for (const TText& entry : kTexts)
        visit(entry.id, entry.text);
}
