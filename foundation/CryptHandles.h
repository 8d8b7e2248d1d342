/*
 * Supplies the three operations CUniqueResource needs for each CryptoAPI handle kind: the empty
 * value, the test for it and the release call. CCryptSession holds its provider, keys and
 * temporary handles through these owners. A provider context has to outlive the keys and hashes
 * made from it, so an owner declares it before them.
 */
#pragma once
// Move-only owners of CryptoAPI handles, one per release function, in the
// manner of framework/Handles.h. Windows only.
#include <windows.h>
#include <wincrypt.h>

#include "framework/Handles.h"

struct CryptProviderTraits
{
    using Value = HCRYPTPROV;
    static Value Empty() { return 0; }
    static bool IsEmpty(Value v) { return v == 0; }
    static void Free(Value v) { CryptReleaseContext(v, 0); }
};

struct CryptKeyTraits
{
    using Value = HCRYPTKEY;
    static Value Empty() { return 0; }
    static bool IsEmpty(Value v) { return v == 0; }
    static void Free(Value v) { CryptDestroyKey(v); }
};

struct CryptHashTraits
{
    using Value = HCRYPTHASH;
    static Value Empty() { return 0; }
    static bool IsEmpty(Value v) { return v == 0; }
    static void Free(Value v) { CryptDestroyHash(v); }
};

using CUniqueCryptProvider = CUniqueResource<CryptProviderTraits>;
using CUniqueCryptKey = CUniqueResource<CryptKeyTraits>;
using CUniqueCryptHash = CUniqueResource<CryptHashTraits>;
