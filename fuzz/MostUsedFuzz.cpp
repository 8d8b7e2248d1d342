// The most-used store's file reader on arbitrary files: every file loads
// without fault, what was loaded is saved, and loading the saved file gives
// the same entries (equal totals may change places: the file is written in
// key order, and ties come back in reverse file order).

#include "contacts/MostUsedContacts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Destinations holding a line break or a zero byte do not come back whole:
// the first splits into other records, the second ends the text written.
bool g_unwritable = false;

std::vector<std::string> Walk(CMostUsedContacts& store)
{
    std::vector<std::string> order;
    unsigned key = 0;
    std::uint32_t sequence = 0;
    TMostUsedEntry entry;
    for (bool more = store.GetFirst(&key, &sequence, &entry); more;
         more = store.GetNext(&key, &sequence, &entry)) {
        g_unwritable = g_unwritable ||
                       entry.destination.str().find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
        order.push_back(std::string(entry.destination.GetString()) + "|" +
                        std::to_string(entry.destinationType) + "|" + std::to_string(entry.usageCount) + "|" +
                        std::to_string(entry.usageCountSms));
    }
    return order;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder = [] {
        char path[] = "/tmp/brivora-mostused-fuzz-XXXXXX";
        return std::string(mkdtemp(path));
    }();
    const std::string file = folder + "/MostUsedContacts.dat";
    std::FILE* out = std::fopen(file.c_str(), "wb");
    std::fwrite(data, 1, size, out);
    std::fclose(out);

    g_unwritable = false;
    CMostUsedContacts store;
    store.SetClock([] { return std::int64_t(1700000000); });
    store.SetDataFolderFunction([](const CString&, CString* path) {
        *path = folder.c_str();
        return true;
    });
    store.SetUser("fuzz");
    store.LoadUser();
    std::vector<std::string> loaded = Walk(store);
    std::sort(loaded.begin(), loaded.end());
    if (!store.Save()) {
        std::abort();
    }
    store.LoadUser();
    if (g_unwritable) {
        return 0;
    }
    std::vector<std::string> again = Walk(store);
    std::sort(again.begin(), again.end());
    if (again != loaded) {
        std::abort();
    }
    return 0;
}
