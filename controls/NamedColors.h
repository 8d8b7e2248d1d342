#pragma once
// CXNamedColors: a colour from a text as the formatted static control reads
// it: "r,g,b" in decimal, "#rrggbb", or one of the 140 colour names (any
// case). Colours have red in the lowest byte.

#include "framework/String.h"

#include <cstdint>

class CXNamedColors
{
public:
    CXNamedColors() = default;
    explicit CXNamedColors(std::uint32_t rgb) : m_rgb(rgb) {}
    explicit CXNamedColors(const char* text) { Parse(text); }
    virtual ~CXNamedColors() = default;

    void Parse(const char* text);
    std::uint32_t GetRGB() const { return m_rgb; }
    void SetRGB(std::uint32_t rgb) { m_rgb = rgb; }
    void SetHex(const char* text);
    CString GetHex() const;
    void SetName(const char* name);
    // The first name with this colour, or "not defined".
    CString GetName() const;

    static int NameCount();
    static const char* NameAt(int index);

private:
    std::uint32_t m_rgb = 0;
};
