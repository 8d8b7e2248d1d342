#pragma once
// The texts of name resolution that stand apart from any platform interface:
// reverse names, the HTTP DNS request and reply lines, and the port lists the
// service writes into the CNAME host names of its servers. Portable.
#include <cstdint>
#include <string_view>
#include <vector>

#include "framework/String.h"

namespace DnsText {

// Four decimal numbers of 0 to 255 separated by dots, and nothing else.
bool ParseDottedAddress(const char* text, uint8_t bytes[4]);
// Whether the text begins with four decimal numbers separated by dots (what
// may follow is not looked at); the bytes of that address.
bool ParseDottedPrefix(const char* text, uint8_t bytes[4]);
// "d.c.b.a.in-addr.arpa" for a.b.c.d.
CString ReverseName(const uint8_t bytes[4]);

// The HTTP DNS request: the page, "?dnsrequest=" and the name, escaped; with
// "http://" in front unless the page begins with it in any case.
CString HttpDnsUrl(const char* page, const char* name);

enum EReplyKey
{
    eOtherLine = 0,
    eAddress,      // "ADDRESS="
    eName,         // "NAME="
    eCName,        // "CNAME="
    eText,         // "TEXT="
    eErrorCode,    // "ERRORCODE="
    eErrorMessage, // "ERRORMESSAGE="
};
// A reply line by its key (compared without regard to case); the value is
// the rest of the line.
EReplyKey ParseReplyLine(const char* line, CString& value);

// A reply body as its lines: split at each line feed, a carriage return before
// it dropped; a body that ends with a line feed has no empty last line.
void SplitLines(std::string_view body, std::vector<CString>& lines);

// What the kernel's resolver takes from an HTTP DNS reply, in reply order: an
// address for each "ADDRESS=" line whose value (blanks around it aside) is a
// dotted address (other values are dropped), a host name for each "NAME=" line.
struct TReplyRecord
{
    bool isAddress;
    uint8_t address[4]; // network order
    CString name;
};
void ResolverRecords(const std::vector<CString>& lines, std::vector<TReplyRecord>& records);

// The port label of a CNAME host name: the part between "<host>." and
// ".<domain>", following the service's rules of first occurrences; empty
// when either is missing.
CString PortLabel(const char* cname, const char* host, const char* domain);
// "po" occurrences of a label beginning with "po", else "p" occurrences of
// one beginning with "p", else 0.
int CountPorts(const CString& label);
// The (j+1)-th port of a label in the "po" form (GetPortPo) or the "p" form
// (GetPortP). False, and no port, for a label of the other form, a missing
// entry or a value that is not a port from 1 to 65535.
bool GetPortPo(const CString& label, int j, int& port);
bool GetPortP(const CString& label, int j, int& port);
// Every port of the label in one pass, in order: what GetPortPo (poForm) or
// GetPortP gives for each j below CountPorts, without the entries they refuse.
void ListPorts(const CString& label, bool poForm, std::vector<int>& ports);

} // namespace DnsText
