#pragma once
// The user-interface texts of one resource template, read within the template's
// bytes only: a template that ends early yields the texts found up to there.
// Portable: the templates are little-endian UTF-16 data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using ResourceTexts = std::vector<std::u16string>;

// Extended dialog templates only (DLGTEMPLATEEX): the caption, even when empty,
// then every control title that is a non-empty string. Classic templates add nothing.
void CollectDialogTexts(const uint8_t* data, size_t size, ResourceTexts& texts);
// Menu templates: every item's text in template order; a separator adds an empty one.
void CollectMenuTexts(const uint8_t* data, size_t size, ResourceTexts& texts);
// A string-table block: all sixteen strings, the empty ones as empty texts.
void CollectStringTableTexts(const uint8_t* data, size_t size, ResourceTexts& texts);
