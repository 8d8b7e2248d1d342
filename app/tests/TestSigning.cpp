#include "app/tests/TestSigning.h"

#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

bool TrustTestRoot(const CString& derPath)
{
    std::ifstream in(derPath.GetString(), std::ios::binary);
    const std::vector<char> der{std::istreambuf_iterator<char>(in), {}};
    if (der.empty())
        return false;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (!root)
        return false;
    const BOOL added = CertAddEncodedCertificateToStore(
        root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added != FALSE;
}
