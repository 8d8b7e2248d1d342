#pragma once
// The SIP INVITE that opens a NAT binding towards port 5060 (of a peer or of
// the NAT-probing server), and the reading of the answer's numbers. The
// answer comes from the network: numbers are read only inside the text and
// never past the range of 32 bits. Portable.
#include <cstdint>
#include <string>

struct TSipInvite
{
    std::string LocalAddress; // dotted quad: the Via, Contact and SDP address
    uint32_t Tag = 0;         // the From tag: the local address as a number
    uint32_t MediaPort = 0;   // the SDP audio port, also in Via and Contact
    uint32_t CallId = 0;
    uint32_t CSeq = 0;
    std::string Target;    // dotted quad of the addressee
    std::string UserAgent; // product name and version
};

std::string BuildSipInvite(const TSipInvite& invite);

// a.b.c.d of an address in network order.
std::string DottedAddress(uint32_t addressNet);
// Four numbers of 0-255 and nothing else; the address in network order.
bool ParseDottedAddress(const std::string& text, uint32_t& addressNet);

// After the first occurrence of key: non-digits are skipped, the decimal
// digits that follow are the value. It counts only when a non-digit follows
// it and it fits 32 bits.
bool ExtractNumber(const std::string& text, const char* key, uint32_t& value);
