#pragma once
// A frame of 16-bit samples that other frames are added into with 16-bit
// saturation: the conference's mixes. The buffer is claimed at Init, never
// per frame.
#include <cstdint>
#include <vector>

class CFrameAdder
{
public:
    bool Init(int samples);
    void Release();
    void Set(const int16_t* frame);
    void Add(const int16_t* frame);
    const int16_t* Sum() const { return m_sum.data(); }
    int16_t* Sum() { return m_sum.data(); }
    int Samples() const { return int(m_sum.size()); }

private:
    std::vector<int16_t> m_sum;
};
