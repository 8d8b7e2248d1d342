/*
 * Builds the single shared version reader on the first GetInstance call.
 */
#include "dialogs/account/FileVersionST.h"

CFileVersionST& CFileVersionST::GetInstance()
{
    static CFileVersionST instance;
    return instance;
}
