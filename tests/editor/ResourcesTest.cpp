/*
 * Checks that rwk::serveResource maps each request path to a file of the page folder with its MIME
 * type, or to nothing, and that what it serves equals the file on disk byte for byte. A second
 * test checks that changing one answer's bytes does not change a later answer.
 */
#include <gtest/gtest.h>

#include "editor/RwkResources.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <optional>
#include <string>

namespace
{
// The page folder is the one named by the RWK_PAGE_DIR macro.
juce::File pageFile (const char* relative)
{
    return juce::File (RWK_PAGE_DIR).getChildFile (relative);
}

struct PathCase
{
    const char* path;
    const char* file; // relative to the page folder; nullptr for no resource
    const char* mimeType;
};

// Per the table, a query after '?' is ignored, a bare or foreign-folder "ui.js" still resolves to
// js/ui.js, "/", "", "/js/" and "/ui.js/" give index.html, and names are matched case-sensitively.
const PathCase pathCases[] = {
    { "/",                 "index.html",  "text/html" },
    { "/index.html",       "index.html",  "text/html" },
    { "/style.css",        "style.css",   "text/css" },
    { "/bridge.js",        "bridge.js",   "text/javascript" },
    { "/js/table.js",      "js/table.js", "text/javascript" },
    { "/js/core.js",       "js/core.js",  "text/javascript" },
    { "/js/ui.js",         "js/ui.js",    "text/javascript" },
    { "/ui.js",            "js/ui.js",    "text/javascript" },
    { "/any/folder/ui.js", "js/ui.js",    "text/javascript" },
    { "/js/",              "index.html",  "text/html" },
    { "/style.css?v=2",    "style.css",   "text/css" },
    { "/?x=1",             "index.html",  "text/html" },
    { "ui.js",             "js/ui.js",    "text/javascript" },
    { "",                  "index.html",  "text/html" },
    { "/a?b/ui.js",        nullptr,       nullptr },
    { "/Style.css",        nullptr,       nullptr },
    { "/UI.JS",            nullptr,       nullptr },
    { "/favicon.ico",      nullptr,       nullptr },
    { "/index.htm",        nullptr,       nullptr },
    { "/ui.js/",           "index.html",  "text/html" },
    { "/ ui.js",           nullptr,       nullptr },
};
} // namespace

TEST (ResourceProvider, AnswersEachPathWithTheWholeFileOrNothing)
{
    for (const auto& c : pathCases)
    {
        SCOPED_TRACE (std::string ("path \"") + c.path + "\"");
        const auto resource = rwk::serveResource (c.path);

        // A null file means the case expects no resource at all.
        if (c.file == nullptr)
        {
            EXPECT_FALSE (resource.has_value());
            continue;
        }

        ASSERT_TRUE (resource.has_value());
        EXPECT_EQ (resource->mimeType, juce::String (c.mimeType));

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (pageFile (c.file).loadFileAsData (onDisk));
        // The sizes are asserted equal first, so the memcmp that follows reads only bytes both
        // buffers have.
        ASSERT_EQ (resource->data.size(), onDisk.getSize()) << "served a different number of bytes than the file has";
        EXPECT_EQ (std::memcmp (resource->data.data(), onDisk.getData(), onDisk.getSize()), 0);
    }
}

TEST (ResourceProvider, EveryAnswerIsAFreshCopy)
{
    auto first = rwk::serveResource ("/style.css");
    ASSERT_TRUE (first.has_value());
    ASSERT_FALSE (first->data.empty());
    // Zeroing the first byte of one answer must not show in the next; the check relies on
    // style.css not starting with a zero byte.
    first->data[0] = std::byte { 0 };

    const auto second = rwk::serveResource ("/style.css");
    ASSERT_TRUE (second.has_value());
    EXPECT_NE (second->data[0], std::byte { 0 });
}
