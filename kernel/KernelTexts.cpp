/*
 * Looks up user-visible texts by number: an installed loader is asked first, and the built-in
 * English table answers when there is none or it returns false. The loader pointer is the only
 * state that changes, held in an atomic so that lookups need no lock. The table itself is
 * constant.
 */
#include "kernel/KernelTexts.h"

#include <atomic>
#include <iterator>

namespace {

std::atomic<TranslatedTextLoader> g_loader{nullptr};

struct TText
{
    unsigned id;
    const char* text;
};

// The English texts of the string table.
constexpr TText kTexts[] = {
    {202, "Home"},
    {203, "Mobile"},
    {204, "Office"},
    {205, "Voip"},
    {206, "Fax"},
    {207, "Phone"},
    {643, "Unable to modify this contact.\r\nError %d %s"},
    {644, "Unable to modify the contact, the name is invalid."},
    {645, "Unable to modify the contact, the name already exists."},
    {666, "Unable to modify the group, the name is invalid."},
    {667, "Unable to modify this group.\r\nError %d %s"},
    {674, "You have reached the maximum group depth.\r\nNo more subgroups can be added to this group."},
    {676, "The selected group is not empty.\r\nMove / delete all subitems in order to delete this group."},
    {1790, "Your history file %s could not be read. It is left as it is, and new entries are kept in %s "
           "until it can be read again."},
    {1793, "%s could not be saved: the disk may be full, the folder read-only or the file held by another "
           "program. What was not saved is kept while the program runs and saved as soon as that is possible "
           "again."},
};

} // namespace

void SetTranslatedTextLoader(TranslatedTextLoader loader)
{
    g_loader.store(loader);
}

CString LoadTranslatedString(unsigned id)
{
    CString text;
    // Loaded once into a local, so that the null check and the call see the same pointer even if
    // the loader is replaced in between.
    const TranslatedTextLoader loader = g_loader.load();
    if (loader != nullptr && loader(id, text))
        return text;
    for (const TText& entry : kTexts) {
        if (entry.id == id)
            return entry.text;
    }
    // An id found in neither place gives an empty string, not an error.
    return CString();
}

void VisitEnglishKernelTexts(const std::function<void(unsigned id, const char* text)>& visit)
{
    for (const TText& entry : kTexts)
        visit(entry.id, entry.text);
}
