/*
 * Creates text renderers through one replaceable factory, kept atomic so that threads can swap and
 * read it.
 */
#include "controls/HtmlText.h"

#include "controls/HtmlDraw.h"

#include <atomic>

namespace {

std::unique_ptr<IHtmlText> CreateHtmlDraw()
{
    return std::make_unique<CHtmlDraw>();
}

std::atomic<HtmlTextFactory> g_factory{&CreateHtmlDraw};

} // namespace

void SetHtmlTextFactory(HtmlTextFactory factory)
{
    // Null restores the default.
    g_factory.store(factory != nullptr ? factory : &CreateHtmlDraw);
}

std::unique_ptr<IHtmlText> CreateHtmlText()
{
    return g_factory.load()();
}
