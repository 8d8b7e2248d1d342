#pragma once
// A capture device for the video tests: the test hands in the frames.
#include "voice/video/VideoEngine.h"

#include <atomic>
#include <vector>

// Frames from the test instead of a camera.
class SyntheticCapture : public IVideoCapture
{
public:
    bool Init(CQuvBase*, int, int, void* owner, FrameCallback frame, int& bitsPerPixel, std::string&) override
    {
        m_owner = owner;
        m_frame = frame;
        bitsPerPixel = 24;
        return true;
    }
    bool StartPreview(HDC, int, int, int, int) override { return true; }
    void SetPreviewRect(int, int, int, int) override {}
    void Stop() override { m_frame = nullptr; }
    bool Deliver(const std::vector<uint8_t>& frame)
    {
        const FrameCallback callback = m_frame;
        return callback && callback(m_owner, frame.data(), frame.size());
    }

private:
    void* m_owner = nullptr;
    std::atomic<FrameCallback> m_frame{nullptr};
};
