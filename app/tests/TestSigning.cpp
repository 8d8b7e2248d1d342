/*
 * Prepares the current user's certificate store and registry for tests that check signatures.
 * TrustTestRoot puts the test root among the trusted roots, where it stays, while
 * CTestPublisherSetting holds the publisher's registry value for its own lifetime. A signature
 * test needs both: the root makes the signature verify, and the value names the signer that is
 * accepted.
 */
#include "app/tests/TestSigning.h"

#include <windows.h>

#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "foundation/ProductInfo.h"

bool TrustTestRoot(const CString& derPath)
{
    std::ifstream in(derPath.GetString(), std::ios::binary);
    const std::vector<char> der{std::istreambuf_iterator<char>(in), {}};
    if (der.empty())
        return false;
    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, "Root");
    if (!root)
        return false;
    // Replacing an existing entry lets the call succeed on repeated runs, when the root is already
    // in the store.
    const BOOL added = CertAddEncodedCertificateToStore(
        root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added != FALSE;
}

CTestPublisherSetting::CTestPublisherSetting(const CString& productName)
    : m_key("SOFTWARE\\" + GetCompanyName() + "\\" +
            (productName.IsEmpty() ? GetProductName() : productName) + "\\Security")
{
    RegCreateKeyExA(HKEY_CURRENT_USER, m_key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, m_handle.Put(),
                    nullptr);
}

CTestPublisherSetting::~CTestPublisherSetting()
{
    // The value goes first, through the handle that is still open. The handle is closed before the
    // key is deleted, because a deleted key lingers until its last handle closes.
    RegDeleteValueA(m_handle.Get(), "UpdatePublisher");
    m_handle.Reset();
    RegDeleteKeyA(HKEY_CURRENT_USER, m_key);
}

bool CTestPublisherSetting::Set(const std::string& value)
{
    // The size of a REG_SZ value includes the terminating zero, hence the one extra byte.
    return RegSetValueExA(m_handle.Get(), "UpdatePublisher", 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD(value.size() + 1)) == ERROR_SUCCESS;
}

std::string CTestPublisherSetting::TestPublisher(const CString& folder)
{
    std::ifstream in(CString(folder + "test_publisher.txt").GetString(), std::ios::binary);
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // The thumbprint is the first 64 characters, so a line end after it is dropped. A missing file
    // gives an empty string.
    return text.substr(0, 64);
}
