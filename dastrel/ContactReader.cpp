/*
 * Walks a folder's contents table in batches and turns its messages into entries of the contact
 * list. ReadContacts opens and sorts the table, then fetches batches until one comes back short or
 * fails. ReadOneContact asks a message for the phone fields in a single call, pairs each number
 * found with the kind from the field table, and hands both to the list, which merges contacts of
 * equal name.
 */
#include "dastrel/ContactReader.h"

#include "dastrel/Contact.h"
#include "dastrel/DastrelApi.h"
#include "dastrel/MAPIContact.h"
#include "dastrel/MAPISession.h"
#include "dastrel/MapiLibrary.h"

#include <memory>
#include <string>
#include <vector>

namespace {

struct TNumberField
{
    ULONG tag;
    DastrelNumberType type;
};

// In reading order: a contact's numbers keep this order.
constexpr TNumberField kNumberFields[] = {
    {PR_BUSINESS_TELEPHONE_NUMBER_W, DastrelNumberBusiness},
    {PR_CALLBACK_TELEPHONE_NUMBER_W, DastrelNumberOther},
    {PR_HOME_TELEPHONE_NUMBER_W, DastrelNumberHome},
    {PR_PRIMARY_TELEPHONE_NUMBER_W, DastrelNumberHome},
    {PR_BUSINESS2_TELEPHONE_NUMBER_W, DastrelNumberBusiness},
    {PR_MOBILE_TELEPHONE_NUMBER_W, DastrelNumberMobile},
    {PR_RADIO_TELEPHONE_NUMBER_W, DastrelNumberMobile},
    {PR_CAR_TELEPHONE_NUMBER_W, DastrelNumberMobile},
    {PR_OTHER_TELEPHONE_NUMBER_W, DastrelNumberOther},
    {PR_PAGER_TELEPHONE_NUMBER_W, DastrelNumberMobile},
    {PR_ASSISTANT_TELEPHONE_NUMBER_W, DastrelNumberBusiness},
    {PR_HOME2_TELEPHONE_NUMBER_W, DastrelNumberHome},
};
constexpr ULONG kNumberFieldCount = sizeof(kNumberFields) / sizeof(kNumberFields[0]);
// Adding or removing a field has to be matched here.
static_assert(kNumberFieldCount == 12);

void ReadOneContact(CMAPIContact& contact, const CMapiLibrary& library, CContactArray* list)
{
    // The macro declares a tag array of fixed size with the layout of SPropTagArray, which is why
    // the cast in the GetProps call works.
    SizedSPropTagArray(kNumberFieldCount, tags) = {kNumberFieldCount, {}};
    for (ULONG i = 0; i < kNumberFieldCount; ++i)
        tags.aulPropTag[i] = kNumberFields[i].tag;
    ULONG count = 0;
    LPSPropValue values = nullptr;
    const HRESULT hr = contact.GetMessage()->GetProps(reinterpret_cast<LPSPropTagArray>(&tags), MAPI_UNICODE,
                                                      &count, &values);
    // Missing fields make GetProps return a warning, which is not a failure, so a contact with few
    // numbers passes this test.
    if (FAILED(hr) || !values) {
        library.FreeBuffer(values);
        return;
    }
    // Both vectors grow together, so entry i of one belongs to entry i of the other.
    std::vector<std::wstring> numbers;
    std::vector<uint32_t> types;
    for (ULONG i = 0; i < count && i < kNumberFieldCount; ++i) {
        // Values come back in the order of the requested tags, so index i also finds the kind. The
        // identifiers alone are compared, as the type half of a tag can differ.
        const SPropValue& value = values[i];
        // A field the contact lacks comes back as an error value.
        if (PROP_TYPE(value.ulPropTag) == PT_ERROR ||
            PROP_ID(value.ulPropTag) != PROP_ID(kNumberFields[i].tag))
            continue;
        const wchar_t* text = GetValidString(&value);
        if (!text || !*text)
            continue;
        // Copies the text, which lies in the MAPI buffer freed at the end.
        numbers.emplace_back(text);
        types.push_back(kNumberFields[i].type);
    }
    std::wstring name;
    contact.GetName(name, PR_DISPLAY_NAME_W);
    // A contact without any numbers is added as well, with both vectors empty.
    list->AddOrMerge(name, &numbers, &types);
    library.FreeBuffer(values);
}

} // namespace

bool ReadContacts(CMAPISession* session, LPMAPIFOLDER folder, CContactArray* list)
{
    if (!session || !list || !session->GetContents(folder))
        return false;
    session->SortContents(TABLE_SORT_ASCEND, PR_DISPLAY_NAME_W);

    const CMapiLibrary& library = *session->GetLibrary();
    // One set of slots serves all batches, so a message must be read before the next fetch.
    auto contacts = std::make_unique<CMAPIContact[]>(kContactBatch);
    bool complete = true;
    for (;;) {
        const int n = session->GetNextContacts(contacts.get(), kContactBatch);
        if (n < 0) {
            // Contacts from earlier batches stay in the list; the false result tells the caller
            // that it is partial.
            complete = false;
            break;
        }
        for (int i = 0; i < n; ++i) {
            // A row whose message is null is passed over and does not make the read incomplete.
            if (contacts[i].GetMessage())
                ReadOneContact(contacts[i], library, list);
        }
        // A batch that is not full is the last: counts of 100, 100 and 50 end after the third
        // call, while exactly 200 contacts need a third call that returns 0.
        if (n != kContactBatch)
            break;
    }
    return complete;
}
