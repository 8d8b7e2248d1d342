#pragma once
// The test program's version texts, read by its resource and by the tests.
// The product version has the form the kernel's log-on and registration read.
#define ACCOUNT_TESTS_PRODUCT_VERSION "1.0 build 1"
#define ACCOUNT_TESTS_PRODUCT_NAME "Brivora account tests"
#define ACCOUNT_TESTS_COMPANY "Brivora Communications"
