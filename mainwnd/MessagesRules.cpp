/*
 * Holds the window's rules as plain functions on their arguments, without reaching the kernel or a
 * window. One group translates between the outside programs' words and the numbers for status,
 * call type and call state. Another picks the SMS originator from the user's verified mobile
 * numbers and pairs recipients with names. The last builds the charge text and picks the text for
 * a contact reply, with wording and currency supplied by the caller or left as text numbers.
 */
#include "mainwnd/MessagesRules.h"

#include "kernel/ContactRecord.h"

#include <cstdlib>

// Case does not matter: "Away" gives 4 with the reply "AWAY". An unlisted word gives 0, which no
// listed word uses, so the caller can tell it apart.
int ApiStatusFromWord(const CString& word, CString& reply)
{
    static const struct
    {
        const char* word;
        int status;
        const char* reply;
    } kWords[] = {{"online", 3, "ONLINE"}, {"offline", 2, "OFFLINE"},
                  {"away", 4, "AWAY"},     {"notavailable", 5, "NA"},
                  {"busy", 6, "BUSY"},     {"appearoffline", 7, "APPEAROFFLINE"}};
    for (const auto& entry : kWords)
        if (word.CompareNoCase(entry.word) == 0) {
            reply = entry.reply;
            return entry.status;
        }
    reply = "UNKNOWN";
    return 0;
}

// Splits at the first "%%": "5#%%12" gives the digits "5#" and the call 12. The digits may be
// empty, as in "%%7", and are not checked here. On false both outputs keep their old values.
bool SplitApiDtmf(const CString& data, CString& digits, int& callId)
{
    const int split = data.Find("%%");
    if (split < 0)
        return false;
    const CString id = data.Mid(split + 2);
    // Nine digits reach at most 999999999, which fits a 32-bit int, so atoi below cannot overflow.
    if (id.IsEmpty() || id.GetLength() > 9)
        return false;
    for (int i = 0; i < id.GetLength(); ++i)
        if (id[i] < '0' || id[i] > '9')
            return false;
    digits = data.Left(split);
    callId = std::atoi(id);
    return true;
}

const char* ApiCallTypeWord(int callType)
{
    switch (callType) {
    case 1:
        return "INCOMING_PSTN";
    case 2:
    case 31:
        return "OUTGOING_PSTN";
    case 3:
        return "INCOMING_P2P";
    case 4:
        return "OUTGOING_P2P";
    default:
        return "";
    }
}

// The facts can hold several flags at once, so the order of the tests decides. A call both active
// and held is INPROGRESS, and ONHOLD appears only when none of the earlier flags is set.
const char* ApiCallStatusWord(const TApiCallFacts& facts)
{
    if (!facts.listed)
        return "";
    if (facts.ringing)
        return "RINGING";
    if (facts.active)
        return "INPROGRESS";
    if (facts.ended) {
        // The listed causes count as a normal finish, and every other cause is reported as a
        // failure.
        switch (facts.endCause) {
        case 1:
        case 7:
        case 19:
        case 20:
        case 22:
        case 23:
        case 31:
            return "FINISHED";
        default:
            return "FAILED";
        }
    }
    if (facts.starting)
        return "ROUTING";
    if (facts.held)
        return "ONHOLD";
    return "UNKNOWN";
}

namespace {

constexpr int32_t kMobileKind = 3;

// Visits the numbers in the record's slot order. The callback returns false to stop the walk
// early.
template <typename F> void ForEachVerifiedMobile(const CContactRecord& own, F each)
{
    for (int i = 0; i < CContactRecord::kNumbers; ++i)
        if (own.m_numberKinds[i] == kMobileKind && !own.m_numbers[i].IsEmpty() &&
            own.HasVerifiedNumber(own.m_numbers[i]))
            if (!each(own.m_numbers[i]))
                return;
}

} // namespace

CString ApiSmsOriginators(const CContactRecord& own)
{
    CString list;
    ForEachVerifiedMobile(own, [&list](const CString& number) {
        if (!list.IsEmpty())
            list += ", ";
        list += number;
        return true;
    });
    return list;
}

// The wanted number is used only if it is one of the user's verified mobiles. Otherwise the stored
// originator is returned, which is not checked here.
CString ChooseApiSmsOriginator(const CContactRecord& own, const CString& wanted, const CString& stored)
{
    if (wanted.IsEmpty())
        return stored;
    // A leading "00" is also tried as "+": "004477" matches a stored "+4477". The result is the
    // number as written in the record, not as the caller typed it.
    const CString plus = wanted.Left(2) == "00" ? "+" + wanted.Mid(2) : CString();
    CString chosen;
    ForEachVerifiedMobile(own, [&](const CString& number) {
        if (number == wanted || (!plus.IsEmpty() && number == plus)) {
            chosen = number;
            return false;
        }
        return true;
    });
    return chosen.IsEmpty() ? stored : chosen;
}

namespace {

// Gives at least one item and keeps empty ones: "a;;b" split at ";" gives "a", "" and "b".
std::vector<CString> Split(const CString& text, const CString& separator)
{
    std::vector<CString> items;
    // An empty separator would not move the search position forward after a match, so the text is
    // kept whole.
    if (separator.IsEmpty()) {
        items.push_back(text);
        return items;
    }
    int from = 0;
    for (;;) {
        const int at = text.Find(separator, from);
        if (at < 0) {
            items.push_back(text.Mid(from));
            return items;
        }
        items.push_back(text.Mid(from, at - from));
        from = at + separator.GetLength();
    }
}

} // namespace

std::vector<TSmsRecipient> SplitSmsRecipients(const CString& numbers, const CString& names,
                                              const CString& separator)
{
    const std::vector<CString> numberList = Split(numbers, separator);
    const std::vector<CString> nameList = Split(names, separator);
    std::vector<TSmsRecipient> recipients;
    for (std::size_t i = 0; i < numberList.size(); ++i) {
        TSmsRecipient recipient;
        recipient.number = numberList[i];
        recipient.number.Trim();
        // The index still counts a skipped blank number, so later names stay with their numbers:
        // "1;;3" with "A;B;C" gives 1 with A and 3 with C. A number beyond the end of the names
        // gets an empty name.
        if (recipient.number.IsEmpty())
            continue;
        if (i < nameList.size()) {
            recipient.name = nameList[i];
            recipient.name.Trim();
        }
        recipients.push_back(recipient);
    }
    return recipients;
}

CString FormatChargeText(const TNumberCharge& charge, const std::function<CString(unsigned)>& text,
                         const std::function<CString(int64_t)>& amount)
{
    // No charge data gives an empty text, unlike a charge of zero, which gets its own wording
    // below.
    if (!charge.present)
        return CString();
    CString result;
    if (charge.perCall == 0 && charge.perMinute == 0) {
        result = text(196);
    } else {
        // With both prices the minute price comes first and the call price follows in brackets. A
        // single price stands alone with its unit.
        CString minute;
        if (charge.perMinute != 0)
            minute.Format("%s / %s", amount(charge.perMinute).GetString(), text(383).GetString());
        if (charge.perCall != 0 && charge.perMinute != 0)
            result.Format("%s (%s %s)", minute.GetString(), text(376).GetString(),
                          amount(charge.perCall).GetString());
        else if (charge.perMinute != 0)
            result = minute;
        else
            result.Format("%s %s", amount(charge.perCall).GetString(), text(749).GetString());
    }
    // The note is added to any of the forms above, the zero charge included. Reasons other than 1
    // and 2 add nothing.
    if (charge.hasReason && (charge.reason == 1 || charge.reason == 2)) {
        CString note;
        note.Format(" (%s)", text(charge.reason == 1 ? 609 : 334).GetString());
        result += note;
    }
    return result;
}

// Without an answer the result is not looked at. An answer with an unlisted result, such as 5,
// falls back to text 559.
unsigned ContactReplyTextId(bool answered, int32_t result)
{
    if (!answered)
        return 574;
    switch (result) {
    case 1:
        return 570;
    case 2:
        return 572;
    case 3:
        return 573;
    case 4:
        return 557;
    case 7:
        return 558;
    case 8:
        return 571;
    default:
        return 559;
    }
}
