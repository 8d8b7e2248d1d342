/*
 * Turns the text of a configuration reply into members of TWebConfigValues and finds members again
 * by key name. Two tables, expanded from the header's key lists, tie each number and flag key to a
 * pointer to its member; reading, lookup and comparison all walk them, so a new row in the header
 * reaches all three. ApplyReply cuts the text into lines and gives each to ApplyLine, which stores
 * the value under the first key that fits and ignores a line with no known key. Nothing is reset
 * first, so a later line with the same key replaces an earlier one.
 */
#include "kernel/WebConfigValues.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

struct TIntegerKey
{
    const char* key; // with its "="
    int32_t TWebConfigValues::*member;
    int32_t least;
    int32_t greatest;
};

struct TFlagKey
{
    const char* key;
    bool TWebConfigValues::*member;
};

// The key is made a string and joined to "=" at compile time, so SHOWCREDITS becomes
// "SHOWCREDITS=". The default is not used here, as the header has already set it on the member.
#define WEBCONFIG_INTEGER_ROW(key, member, initial, least, greatest)                                         \
    {#key "=", &TWebConfigValues::member, least, greatest},
#define WEBCONFIG_FLAG_ROW(key, member, initial) {#key "=", &TWebConfigValues::member},
constexpr TIntegerKey kIntegers[] = {WEBCONFIG_INTEGERS(WEBCONFIG_INTEGER_ROW)};
constexpr TFlagKey kFlags[] = {WEBCONFIG_FLAGS(WEBCONFIG_FLAG_ROW)};
#undef WEBCONFIG_INTEGER_ROW
#undef WEBCONFIG_FLAG_ROW

constexpr char kTellAFriend[] = "TELLAFRIENDTEXT=";
constexpr char kNewsletter[] = "NEWSLETTEREMAIL=";

struct TServerKey
{
    const char* key;
    CString TWebConfigValues::*member;
};
constexpr TServerKey kServers[] = {{"DNSSERVER=", &TWebConfigValues::dnsServer},
                                   {"HTTPDNSPAGE=", &TWebConfigValues::httpDnsPage}};
// A host name or address, a port and a path: these go into a server list and
// an address unescaped.
constexpr int kMaxServerLength = 255;

// An empty text passes, so "DNSSERVER=" clears a name server stored earlier.
bool IsServerText(const CString& text)
{
    if (text.GetLength() > kMaxServerLength)
        return false;
    for (const char c : std::string_view(text.GetString(), size_t(text.GetLength())))
        if (!std::isalnum(static_cast<unsigned char>(c)) &&
            std::string_view(".-_:/").find(c) == std::string_view::npos)
            return false;
    return true;
}

// The "=" in the key keeps a short key from taking a longer one's line: "AUTOADDPSTNCONTACTS="
// does not fit "AUTOADDPSTNCONTACTSTIMEOUT=500". The value is written only on a match.
bool StartsWithKey(const CString& line, const char* key, CString& value)
{
    const int length = int(std::strlen(key));
    if (line.GetLength() < length || line.Left(length).CompareNoCase(key) != 0)
        return false;
    value = line.Mid(length);
    return true;
}

// Decimal with optional leading white space and sign, up to the first other
// character; no digits give 0; beyond the range of 32 bits it saturates.
int32_t ToInteger(const CString& text)
{
    const char* p = text.GetString();
    while (std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    int64_t value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        value = value * 10 + (*p++ - '0');
        // Capping after each digit keeps the 64-bit product from overflowing however many digits
        // come. The cap is one above INT32_MAX so that "-2147483648" comes out exact; the positive
        // side loses that one below.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int32_t(value);
}

// Everything but these four spellings is false, so "NO", "0" or an empty value turns off a flag
// whose default is true.
bool ToFlag(const CString& text)
{
    return text == "YES" || text == "TRUE" || text == "1" || text == "ON";
}

// Key names are looked up without their "=".
bool SameKey(const char* withEquals, const char* name)
{
    // Comparing the lengths first stops a name that is only the beginning of a key from matching.
    // Unlike the keys in a reply, the name must match in case.
    const size_t length = std::strlen(withEquals) - 1;
    return std::strlen(name) == length && std::strncmp(withEquals, name, length) == 0;
}

} // namespace

bool TWebConfigValues::Differs(const TWebConfigValues& other) const
{
    for (const TIntegerKey& row : kIntegers) {
        if (this->*row.member != other.*row.member)
            return true;
    }
    for (const TFlagKey& row : kFlags) {
        if (this->*row.member != other.*row.member)
            return true;
    }
    for (const TServerKey& row : kServers) {
        if (this->*row.member != other.*row.member)
            return true;
    }
    // These members are in no table, so another one like them has to be added here by hand or its
    // change goes unnoticed.
    return tellAFriendText != other.tellAFriendText ||
           tellAFriendTextPresent != other.tellAFriendTextPresent || newsletterEmail != other.newsletterEmail;
}

void TWebConfigValues::ApplyLine(const CString& line)
{
    if (line.GetLength() > kMaxLineLength)
        return;
    CString value;
    for (const TIntegerKey& row : kIntegers) {
        if (StartsWithKey(line, row.key, value)) {
            int32_t number = ToInteger(value);
            // Out of range numbers are moved to the nearest limit, not refused:
            // "WEBCONFIGINTERVAL=5" stores 60000, and so does "WEBCONFIGINTERVAL=abc", which reads
            // as 0.
            if (number < row.least)
                number = row.least;
            if (number > row.greatest)
                number = row.greatest;
            this->*row.member = number;
            return;
        }
    }
    for (const TFlagKey& row : kFlags) {
        if (StartsWithKey(line, row.key, value)) {
            this->*row.member = ToFlag(value);
            return;
        }
    }
    if (StartsWithKey(line, kTellAFriend, value)) {
        for (const char* tag : {"<BR/>", "<br/>", "<Br/>", "<bR/>", "<BR>", "<br>", "<Br>", "<bR>"})
            value.Replace(tag, "\r\n");
        tellAFriendText = value;
        tellAFriendTextPresent = !value.IsEmpty();
        return;
    }
    if (StartsWithKey(line, kNewsletter, value)) {
        newsletterEmail = value;
        return;
    }
    for (const TServerKey& row : kServers) {
        if (StartsWithKey(line, row.key, value)) {
            // A refused value leaves the earlier one in place.
            if (IsServerText(value))
                this->*row.member = value;
            return;
        }
    }
}

void TWebConfigValues::ApplyReply(const char* text, size_t length)
{
    const std::string_view reply(text, length);
    size_t start = 0;
    // Blank and overlong lines count towards kMaxLines too.
    for (int lines = 0; start < reply.size() && lines < kMaxLines; ++lines) {
        size_t end = reply.find('\n', start);
        if (end == std::string_view::npos)
            end = reply.size();
        size_t stop = end;
        // For "A=1\r\nB=2" end is 4 and stop is 3, so the line is "A=1" and the next starts at 5.
        if (stop > start && reply[stop - 1] == '\r')
            --stop;
        if (stop - start <= size_t(kMaxLineLength))
            ApplyLine(CString(reply.substr(start, stop - start)));
        start = end + 1;
    }
}

bool TWebConfigValues::GetFlag(const char* key, bool& value) const
{
    for (const TFlagKey& row : kFlags) {
        if (SameKey(row.key, key)) {
            value = this->*row.member;
            return true;
        }
    }
    return false;
}

bool TWebConfigValues::GetInteger(const char* key, int32_t& value) const
{
    for (const TIntegerKey& row : kIntegers) {
        if (SameKey(row.key, key)) {
            value = this->*row.member;
            return true;
        }
    }
    return false;
}
