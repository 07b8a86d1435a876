#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <string>

// The six files the page is made of are served byte for byte, so what is
// committed is what the web view gets: plain ASCII with line-feed ends.
TEST (PageFiles, ArePlainAsciiWithLineFeedEnds)
{
    for (const char* relative : { "index.html", "style.css", "bridge.js", "js/table.js", "js/core.js", "js/ui.js" })
    {
        SCOPED_TRACE (relative);
        juce::MemoryBlock data;
        ASSERT_TRUE (juce::File (RWK_PAGE_DIR).getChildFile (relative).loadFileAsData (data));
        ASSERT_GT (data.getSize(), 0u);

        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        size_t line = 1;
        for (size_t i = 0; i < data.getSize(); ++i)
        {
            const unsigned char c = bytes[i];
            const bool allowed = c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7f);
            ASSERT_TRUE (allowed) << "byte 0x" << std::hex << (int) c << std::dec << " on line " << line;
            if (c == '\n')
                ++line;
        }
        EXPECT_EQ (bytes[data.getSize() - 1], '\n') << "the last line has no line feed";
    }
}
