#pragma once
// The built-in skin: a zip archive in the program's resources (type "SKIN").
#include <cstddef>

constexpr unsigned kBuiltinSkinResource = 871;
constexpr char kSkinResourceType[] = "SKIN";

// The resource's bytes, which live as long as the program's module.
bool FindBuiltinSkin(unsigned id, const void** block, size_t* size);
