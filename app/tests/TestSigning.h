#pragma once
// The test root that signs the tests' programs (sign_for_tests.sh), made a
// trusted root of the prefix's current user, so that Authenticode checks of
// those programs verify.
#include "framework/String.h"

bool TrustTestRoot(const CString& derPath);
