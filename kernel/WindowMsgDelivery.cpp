/*
 * Runs one worker thread that takes messages from a queue and sends each to its window, waiting
 * for the answer with a time limit. Post only queues and wakes the worker, so its caller never
 * waits for a window. Start must come before Post, and Stop lets the worker empty the queue before
 * it joins it.
 */
#include "kernel/WindowMsgDelivery.h"

#include "foundation/Threads.h"
#include "signalling/VoipSignalingMessageV2.h"

CWindowMsgDelivery::CWindowMsgDelivery() = default;

CWindowMsgDelivery::~CWindowMsgDelivery()
{
    Stop();
}

bool CWindowMsgDelivery::Start()
{
    if (m_thread != nullptr)
        return true;
    {
        std::scoped_lock lock(m_lock);
        // Cleared before the thread exists; a flag left from an earlier Stop would end the new
        // thread at its first empty queue.
        m_stop = false;
    }
    m_thread = QuvBeginThread(ThreadProc, this);
    return m_thread != nullptr;
}

void CWindowMsgDelivery::Stop()
{
    if (m_thread == nullptr)
        return;
    {
        std::scoped_lock lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Windows that hang can hold this up: sixteen time-outs of 5 s, about 80 s, fill m_stranded,
    // and the rest is dropped.
    QuvWaitThread(&m_thread, INFINITE);
}

bool CWindowMsgDelivery::Post(HWND window, UINT message, std::unique_ptr<CVoipSignalingMessageV2> content)
{
    {
        std::scoped_lock lock(m_lock);
        if (m_thread == nullptr || m_stop || m_queue.size() >= kMaxQueued)
            return false;
        m_queue.push_back(TItem{window, message, std::move(content)});
    }
    m_wake.notify_one();
    return true;
}

unsigned __stdcall CWindowMsgDelivery::ThreadProc(void* self)
{
    static_cast<CWindowMsgDelivery*>(self)->Run();
    return 0;
}

void CWindowMsgDelivery::Run()
{
    for (;;) {
        TItem item;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Woken with an empty queue means stop was asked for and nothing is left to deliver.
            if (m_queue.empty())
                return;
            item = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_stranded.size() >= kMaxStranded)
                continue;
        }
        Deliver(item);
    }
}

void CWindowMsgDelivery::Deliver(TItem& item)
{
    CVoipSignalingMessageV2* content = item.content.get();
    DWORD_PTR result = 0;
    const LRESULT sent =
        IsWindow(item.window)
            ? SendMessageTimeoutA(item.window, item.message,
                                  reinterpret_cast<WPARAM>(&content->m_WindowMsgV1.text),
                                  reinterpret_cast<LPARAM>(content), SMTO_NORMAL, kWaitMs, &result)
            : 0;
    if (sent != 0)
        return; // handled: the copy goes with item
    std::scoped_lock lock(m_lock);
    // A window that no longer exists cannot handle the message later, so its copy is freed with
    // item.
    if (IsWindow(item.window))
        m_stranded.push_back(std::move(item.content)); // it may still be handled
}
