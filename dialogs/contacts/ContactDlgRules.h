#pragma once
// The decisions of the contact dialogs, kept apart from their windows so that
// they can be tested from tables and in the host build: which page and texts
// an add-contact opening gets, the phone page's row and button rules, the
// record the page builds, how a search ends, the search criteria, the texts
// of the approval, modify, profile and send-contacts dialogs. Portable; no
// window, no lock.
#include <cstdint>
#include <vector>

#include "framework/String.h"
#include "kernel/ContactRecord.h"

// --- add-contact dialog -------------------------------------------------------

// The main window's one-shot hints, in the order they are read.
enum class EAddContactHint
{
    None,
    EnterNumbers,      // contacts import, a number for an SMS
    StrangerRecipient, // SMS to a number that is not a contact
    StrangerCallParty, // the other party of a call
};

struct TAddContactOpening
{
    bool userPageEnabled = true; // radio "Add a %s user"
    unsigned instructionId = 0;  // the phone page's instruction text
    bool forwardMode = false;    // the add answer goes to the forward target
};

TAddContactOpening AddContactOpening(EAddContactHint hint);

// A preset number with every character but digits and '+' removed.
CString KeepDialableCharacters(const CString& number);

// The five number rows of the phone page: row 1 always shows; each edit of a
// number shows or hides the rows below it as the page's rules say.
class CPhoneRows
{
public:
    static constexpr int kRows = CContactRecord::kNumbers;

    CPhoneRows() { Reset(); }
    // Row 1 only (a preset or "Clear Fields").
    void Reset();
    // The number of row (0-based) became empty or not.
    void OnNumberChanged(int row, bool empty);
    bool IsVisible(int row) const { return row >= 0 && row < kRows && m_visible[row]; }

private:
    bool m_visible[kRows] = {};
};

// The phone page's fields.
struct TPhoneContactFields
{
    CString firstName, middleName, lastName, company, email, street, zipCode, city, province;
    int32_t country = 0;
    int kindIndex[CContactRecord::kNumbers] = {2, 0, 1, 4, 3}; // mobile, home, office, fax, voip
    CString numbers[CContactRecord::kNumbers];
    uint64_t groupNumber = 1;
};

// "Add Contact" is enabled with number 1 and at least one name field.
bool CanAddPhoneContact(const TPhoneContactFields& fields);
// The record the page hands over: a phone contact keyed by its display name,
// with the numbers of the visible, non-empty rows only.
CContactRecord BuildPhoneContact(const TPhoneContactFields& fields, const CPhoneRows& rows);

// --- searches -------------------------------------------------------------------

// What the end of a user search shows.
enum class ESearchEnd
{
    LimitReached,  // string 290 in a message box
    ShowResults,   // the rows found
    InviteAddress, // the import dialog in its invitation mode
    NoResultsText, // string 448 (with the text) or 464 (empty text)
};

ESearchEnd DecideSearchEnd(bool limitReached, int rowCount, bool textIsEmailAddress);

// The search dialog's age box: item 0 all ages, then the bands.
struct TAgeRange
{
    int16_t from = 0;
    int16_t to = -1; // no upper bound
};
TAgeRange AgeRangeOfItem(int item);

// Gender and age are criteria only beside another one.
bool SearchHasMainCriterion(const CString& text, const CString& province, const CString& city,
                            int countryItem, int languageItem);

// --- texts ----------------------------------------------------------------------

// '<', '>', '&' and '"' as entities, so that a remote text shows as written
// in the formatted static control.
CString EscapeHtml(const CString& text);

// String id of a number kind's label: 202 Home, 204 Office, 203 Mobile, 205
// Voip, 206 Fax, 207 Phone for any other kind.
unsigned NumberKindTextId(int kind);

// "name (user)", or the user name alone when the name is empty.
CString NameWithUserName(const CString& name, const CString& userName);

// The greeting to send: empty when it is the proposed default text.
CString ApprovalTextToSend(const CString& message, const CString& defaultText);

// --- modify contact -------------------------------------------------------------

// The title bar's text: names by "FMLC", else the nickname, else the user name.
CString ModifyContactTitle(const CContactRecord& contact);
// The title cut to fit a bar of clientWidth pixels with digits of digitWidth
// pixels: unchanged when it fits, else its first clientWidth / digitWidth - 6
// characters and "...".
CString FitTitleText(const CString& title, int clientWidth, int digitWidth);

// The OK rule of the modify dialog.
struct TModifyOkState
{
    bool okEnabled = true;
    bool nameMissing = false; // markers and string 769 shown
};
TModifyOkState ModifyOkState(bool phoneContact, const CString (&numbers)[10], const CString& firstName,
                             const CString& middleName, const CString& lastName, const CString& company);

// --- contact profile card ---------------------------------------------------------

struct TProfileStatus
{
    unsigned textId = 0;
    int icon = 0;
};
// For user contacts; phone contacts and the test call use icon 0 and no text.
TProfileStatus ProfileStatusOf(int status);

// Age in whole years on the given day; -1 for a birth date after it.
int AgeOn(int birthYear, int birthMonth, int birthDay, int year, int month, int day);

bool IsTestCallContact(const CString& userName);

// City, province and country name joined by ", ", each when present.
CString ProfileLocation(const CString& city, const CString& province, const CString& countryName);

// Only web addresses open from a profile: a homepage comes from another user.
bool IsOpenableHomepage(const CString& homepage);

// --- send contacts ----------------------------------------------------------------

// The list text of a contact.
CString SendContactItemText(const CContactRecord& contact);
// The recipients text cut at ';', each piece trimmed, empty ones dropped.
std::vector<CString> ParseRecipients(const CString& text);
