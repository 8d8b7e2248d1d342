/*
 * Fetches both texts afresh on each call; an int thrown by the name lookup becomes an empty
 * string.
 */
#include "p2p/ProductText.h"

#include "foundation/FileVersion.h"
#include "foundation/ProductInfo.h"

std::string ProductNameText()
{
    try {
        return GetProductNameFromResource().GetString();
    } catch (int) {
        return std::string();
    }
}

std::string ProductVersionText()
{
    CFileVersion version;
    return version.GetValue("ProductVersion").GetString();
}
