#pragma once
// The delivery report of an SMS: an XML document the service queues for the
// client, whose node //smsdc-notify/notification/Status holds the delivery
// status (8 = delivered). Parsed by the system's XML parser. The report comes
// from outside: a document with a document type declaration is refused
// before it is parsed, and the parser neither resolves external entities nor
// validates, so a report can never make the client read a file or fetch a URL.
#include <cstdint>

// Whether the report declares a document type (or an entity): "<!" outside a
// comment or a character data section. Such a report is refused unparsed.
// Portable.
bool DeclaresDocumentType(const char* xml);

// False when the document is malformed, declares a document type, or has no
// status node; the status otherwise. The caller's thread may or may not have
// COM initialised.
bool ParseSmsDeliveryStatus(const char* xml, int32_t& status);
