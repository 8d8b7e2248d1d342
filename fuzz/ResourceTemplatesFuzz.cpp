// Resource templates of a program file and version texts: every read stays
// inside the given bytes. The first byte picks the template kind.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ResourceTemplates.h"
#include "foundation/VersionNumber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t kind = data[0] % 4;
    ++data;
    --size;
    ResourceTexts texts;
    switch (kind) {
    case 0:
        CollectDialogTexts(data, size, texts);
        break;
    case 1:
        CollectMenuTexts(data, size, texts);
        break;
    case 2:
        CollectStringTableTexts(data, size, texts);
        break;
    default: {
        const std::string text(reinterpret_cast<const char*>(data), size);
        CVersionNumber number;
        if (number.Set(text.c_str())) {
            CVersionNumber again;
            again.Set(number.Format());
            (void)again;
        }
        break;
    }
    }
    return 0;
}
