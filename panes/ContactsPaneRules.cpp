/*
 * Turns contact, group and rate data into the values and texts the contacts pane shows, without
 * touching a window or keeping state between calls. Labels come from ContactsPaneText, while
 * amounts and country names come through callbacks the caller supplies. Most functions here return
 * a new value; ApplyRenamedText and FillVcardTexts write into an object or array the caller owns.
 * The functions do not call one another, so no order of calls is needed.
 */
#include "panes/ContactsPaneRules.h"

#include "kernel/ContactRecord.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"

int ListKindFromRecordKind(int recordKind)
{
    // The two numberings differ for home, office and fax, so a record kind must pass through here
    // before it serves as an icon: 2 (office) becomes 5.
    switch (recordKind) {
    case 1:
        return 2; // home
    case 2:
        return 5; // office
    case 3:
        return 3; // mobile
    case 4:
        return 4; // VoIP
    case 5:
        return 1; // fax
    default:
        return -1;
    }
}

bool ExpandedGroupsHold(const CString& text, int groupId)
{
    // The semicolons on both sides keep one id from matching inside another: ";1;" is not found in
    // ";3;12;", but ";12;" is. The text must therefore begin and end with a semicolon.
    CString id;
    id.Format(";%d;", groupId);
    return text.Find(id) >= 0;
}

CString NextNewGroupName(const std::vector<TGroupName>& groups, int parentId, const CString& base)
{
    // Case is ignored and groups under another parent do not count, so the same name may exist
    // once under each parent.
    auto taken = [&](const CString& name) {
        for (const TGroupName& g : groups)
            if (g.parentId == parentId && g.name.CompareNoCase(name) == 0)
                return true;
        return false;
    };
    // Counting in id order alone can land on a name that a lower id already
    // had (the ids need not follow the counter); go on until the name is free.
    CString name = base;
    // With "New group" and "New group (1)" taken, this stops at "New group (2)". Each pass tries a
    // different name, so a finite group list ends the loop.
    for (int counter = 1; taken(name); ++counter)
        name.Format("%s (%d)", base.GetString(), counter);
    return name;
}

// Splits the text into a scratch record first, so the contact stays untouched whenever the result
// is false.
bool ApplyRenamedText(const CString& text, CContactRecord* contact)
{
    CContactRecord split;
    split.m_firstName.Empty();
    const bool phone = contact->m_contactType == 2;
    SplitLines(text, &split, phone ? 2 : 0);
    if (phone) {
        if (split.m_firstName.IsEmpty() && split.m_middleName.IsEmpty() && split.m_lastName.IsEmpty() &&
            split.m_company.IsEmpty())
            return false;
        if (split.m_firstName == contact->m_firstName && split.m_middleName == contact->m_middleName &&
            split.m_lastName == contact->m_lastName && split.m_company == contact->m_company)
            return false;
        contact->m_company = split.m_company;
    } else {
        // The company plays no part in this comparison: a user contact with unchanged name parts
        // returns here and keeps the company it has.
        if (split.m_firstName == contact->m_firstName && split.m_middleName == contact->m_middleName &&
            split.m_lastName == contact->m_lastName)
            return false;
        contact->m_company.Empty();
    }
    contact->m_firstName = split.m_firstName;
    contact->m_middleName = split.m_middleName;
    contact->m_lastName = split.m_lastName;
    return true;
}

// Fee and price are formatted separately and then joined. With both set the result reads "<price>
// / Minute (connection fee: <fee>)", with a fee alone "<fee> per call". The amount callback runs
// just for nonzero values.
CString FormatRateText(const TRate& rate, const AmountFormatter& amount)
{
    if (!rate.hasRate)
        return CString();
    CString result, feeText, priceText;
    if (rate.fee != 0 || rate.price != 0) {
        if (rate.fee != 0)
            feeText = amount(rate.fee);
        if (rate.price != 0)
            priceText.Format("%s / %s", amount(rate.price).GetString(),
                             ContactsPaneText(IDS_MINUTE).GetString());
    } else {
        result = ContactsPaneText(IDS_CALL_FREE);
    }
    if (result.IsEmpty()) {
        if (!priceText.IsEmpty() && !feeText.IsEmpty())
            result.Format("%s (%s %s)", priceText.GetString(),
                          ContactsPaneText(IDS_CONNECTION_FEE).GetString(), feeText.GetString());
        else if (!priceText.IsEmpty())
            result = priceText;
        else
            result.Format("%s %s", feeText.GetString(), ContactsPaneText(IDS_PER_CALL).GetString());
    }
    // The notice is added last, so it also follows the text for a free call.
    if (rate.notice == 1)
        result.AppendFormat(" (%s)", ContactsPaneText(IDS_FREEDAYS_EXPIRED).GetString());
    else if (rate.notice == 2)
        result.AppendFormat(" (%s)", ContactsPaneText(IDS_FAIR_USE).GetString());
    return result;
}

void FillVcardTexts(const CContactRecord& contact, CString (&texts)[12])
{
    for (CString& text : texts)
        text.Empty();
    texts[0] = FormatContactNameByPattern(contact, "FMLC");
    texts[2] = contact.m_company;
    // Five numbers fill indexes 3 to 7. A larger kNumbers would run into the e-mail slot at 8, and
    // above 9 past the end of the array.
    for (int i = 0; i < CContactRecord::kNumbers; ++i)
        texts[3 + i] = contact.m_numbers[i];
    texts[8] = contact.m_email;
    texts[9] = contact.m_homePage;
    texts[10] = contact.m_street;
}

CString ContactCardText(const CContactRecord& contact, bool echo,
                        const std::function<CString(int country)>& countryName)
{
    auto line = [](unsigned label, const CString& value) {
        CString text;
        text.Format("%s: %s", ContactsPaneText(label).GetString(), value.GetString());
        return text;
    };
    const CString& key = contact.m_userName;
    const CString name = FormatContactNameByPattern(contact, "FMLC");
    CString block;
    // When the display name is missing or equals the user name, one name line with the key is
    // enough; a second would repeat it.
    if (echo || name.IsEmpty() || name == key) {
        block = line(IDS_LABEL_NAME, key) + "\n";
    } else if (contact.m_contactType == 1) {
        block = line(IDS_LABEL_DISPLAYNAME, name) + "\n" + line(IDS_LABEL_USERNAME, key) + "\n";
    } else {
        block = line(IDS_LABEL_NAME, name) + "\n";
    }
    if (contact.m_contactType == 1) {
        unsigned status;
        switch (contact.m_status) {
        case 3:
            status = IDS_STATUS_ONLINE;
            break;
        case 4:
            status = IDS_STATUS_AWAY;
            break;
        case 5:
            status = IDS_STATUS_NOT_AVAILABLE;
            break;
        case 6:
            status = IDS_STATUS_BUSY;
            break;
        case 8:
            status = IDS_STATUS_SIP;
            break;
        default:
            status = IDS_STATUS_OFFLINE;
            break;
        }
        block += line(IDS_LABEL_STATUS, ContactsPaneText(status));
        if (contact.IsForwardingActive())
            block += " " + ContactsPaneText(IDS_CALL_FORWARDING);
    }
    // For a user this break ends the status line; for other contacts, whose name line already
    // ended, it leaves an empty line before the address rows.
    CString text = block + "\n";
    if (!echo) {
        // Country 0 means none, and an empty callback is allowed; either way the country row is
        // dropped below like other empty values.
        const CString country =
            contact.m_country != 0 && countryName ? countryName(contact.m_country) : CString();
        const std::pair<unsigned, CString> rows[] = {{IDS_LABEL_ADDRESS, contact.m_street},
                                                     {IDS_LABEL_CITY, contact.m_city},
                                                     {IDS_LABEL_STATE, contact.m_province},
                                                     {IDS_LABEL_COUNTRY, country}};
        for (const auto& [label, value] : rows)
            if (!value.IsEmpty())
                text += line(label, value) + "\n";
    }
    text.TrimRight("\n");
    return text;
}
