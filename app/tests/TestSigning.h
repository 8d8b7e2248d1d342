#pragma once
// The test root that signs the tests' programs (sign_for_tests.sh), made a
// trusted root of the prefix's current user, so that Authenticode checks of
// those programs verify.
#include "framework/String.h"

bool TrustTestRoot(const CString& derPath);

#include <string>

#include "framework/Handles.h"

// The program's update publisher setting (the signer's certificate thumbprint)
// while the object lives; removed again at the end.
class CTestPublisherSetting
{
public:
    // The setting of the program whose version resource names that product
    // (the running one when empty).
    explicit CTestPublisherSetting(const CString& productName = CString());
    ~CTestPublisherSetting();
    CTestPublisherSetting(const CTestPublisherSetting&) = delete;
    CTestPublisherSetting& operator=(const CTestPublisherSetting&) = delete;

    bool Set(const std::string& value);
    // The thumbprint of the certificate sign_for_tests.sh signs with.
    static std::string TestPublisher(const CString& folder);

private:
    CString m_key;
    CUniqueRegKey m_handle;
};
