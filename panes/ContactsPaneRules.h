#pragma once
// The contacts pane's decisions that need no window: number kinds between
// the contact record and the list, the name of a new group, the expanded-groups
// text, what a renamed contact becomes, the rate hint's text, the tooltip's
// contact card and the pace of the list's refreshes. Portable.
#include "framework/String.h"

#include <cstdint>
#include <functional>
#include <vector>

class CContactRecord;

// A record's number kind (1 Home, 2 Office, 3 Mobile, 4 Voip, 5 Fax) as the
// list's kind icon (1 fax, 2 home, 3 mobile, 4 VoIP, 5 office); -1 for none.
int ListKindFromRecordKind(int recordKind);

// Whether the expanded-groups text (";3;12;") holds the group.
bool ExpandedGroupsHold(const CString& text, int groupId);

// The groups a new group's name is checked against.
struct TGroupName
{
    int id;
    int parentId;
    CString name;
};
// "New group", then "New group (n)": the counter goes up while a group of
// the same parent already has the name, so the name is never one in use.
CString NextNewGroupName(const std::vector<TGroupName>& groups, int parentId, const CString& base);

// A contact's name edited in place: false when nothing changes (an empty
// text of a phone contact, or the same parts); else the record with the new
// parts (a user contact loses its company).
bool ApplyRenamedText(const CString& text, CContactRecord* contact);

// The rate hint: fee and price in millionths of the currency; notice 0, 1
// (free days over) or 2 (fair use exceeded); hasRate false when the answer
// carried neither rate element.
struct TRate
{
    bool hasRate = false;
    std::uint64_t fee = 0;
    std::uint64_t price = 0;
    int notice = 0;
};
using AmountFormatter = std::function<CString(std::uint64_t millionths)>;
CString FormatRateText(const TRate& rate, const AmountFormatter& amount);

// The twelve texts of a contact sent as a vCard SMS, by position: 1 the
// name, 3 the company, 4 to 8 the five numbers, 9 the e-mail address, 10 the
// web page, 11 the address; the others empty.
void FillVcardTexts(const CContactRecord& contact, CString (&texts)[12]);

// The tooltip's card of a contact: name lines, the presence of a user, the
// address lines; trailing line breaks cut. echo: the item is the echo test
// contact. countryName gives the name of an ISO 3166-1 code.
CString ContactCardText(const CContactRecord& contact, bool echo,
                        const std::function<CString(int country)>& countryName);

// The list's refresh after changes of the contacts and groups, which can
// come fifty a second (a presence storm): the first change not shown yet
// arms the window's one-shot timer of kPeriodMs, and the changes meanwhile
// ride along on it. So the list is redrawn at most once a period, and never
// later than a period after a change.
class CRefreshPacer
{
public:
    static constexpr unsigned kPeriodMs = 200;

    // A change: true when the timer must be armed now.
    bool Changed()
    {
        const bool arm = !m_armed;
        m_armed = true;
        return arm;
    }
    // The timer fired: the refresh runs now, and the next change arms it again.
    void Fired() { m_armed = false; }

private:
    bool m_armed = false;
};
