#include "calls/SmsDeliveryReport.h"

#include <cstring>

bool DeclaresDocumentType(const char* xml)
{
    // "<!" opens a document type (or entity) declaration, a comment or a
    // character data section; the text of the last two is skipped.
    const char* at = xml;
    while ((at = std::strstr(at, "<!")) != nullptr) {
        const char* end = nullptr;
        if (std::strncmp(at, "<!--", 4) == 0)
            end = std::strstr(at + 4, "-->");
        else if (std::strncmp(at, "<![CDATA[", 9) == 0)
            end = std::strstr(at + 9, "]]>");
        else
            return true;
        if (end == nullptr)
            return false; // unterminated: the parser refuses it
        at = end;
    }
    return false;
}
