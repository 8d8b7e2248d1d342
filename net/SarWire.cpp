/*
 * Spells a flag byte as trace words, lowest bit first; bit 0x80 has no word and adds nothing.
 */
#include "net/SarWire.h"

#include <iterator>

namespace SarWire {

CString FlagsText(uint8_t flags, bool trailingBlank)
{
    static const char* const kWords[] = {"Fragment ", "CompleteData ", "DataAck ", "GroupAck ",
                                         "Reset ",    "ResetAck ",     "(V2) "};
    CString text;
    for (unsigned bit = 0; bit < std::size(kWords); ++bit) {
        if (flags & (1u << bit))
            text += kWords[bit];
    }
    // V2 is the highest bit with a word, so its blank ends the text: 0x42 gives "CompleteData
    // (V2)".
    if (!trailingBlank && (flags & eV2))
        text.Truncate(text.GetLength() - 1);
    return text;
}

} // namespace SarWire
