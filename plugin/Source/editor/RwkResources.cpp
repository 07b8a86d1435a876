#include "RwkResources.h"

#include "RwkPageData.h"

#include <array>

namespace rwk
{
namespace
{
struct PageFile
{
    const char* name;
    const char* data;
    int size; // the file's own length: the generator's trailing zero is not part of it
    const char* mimeType;
};

// In the order the names are compared. The folder "js" plays no part.
const std::array<PageFile, 6> pageFiles { {
    { "index.html", RwkPageData::index_html, RwkPageData::index_htmlSize, "text/html" },
    { "style.css",  RwkPageData::style_css,  RwkPageData::style_cssSize,  "text/css" },
    { "bridge.js",  RwkPageData::bridge_js,  RwkPageData::bridge_jsSize,  "text/javascript" },
    { "table.js",   RwkPageData::table_js,   RwkPageData::table_jsSize,   "text/javascript" },
    { "core.js",    RwkPageData::core_js,    RwkPageData::core_jsSize,    "text/javascript" },
    { "ui.js",      RwkPageData::ui_js,      RwkPageData::ui_jsSize,      "text/javascript" },
} };
} // namespace

std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path)
{
    // The query goes before the last slash is sought: "/a?b/ui.js" names "a".
    const auto beforeQuery = path.upToFirstOccurrenceOf ("?", false, false);
    auto name = beforeQuery.fromLastOccurrenceOf ("/", false, false);

    if (name.isEmpty())
        name = "index.html";

    for (const auto& file : pageFiles)
    {
        if (name == file.name)
        {
            const auto* first = reinterpret_cast<const std::byte*> (file.data);
            return juce::WebBrowserComponent::Resource { std::vector<std::byte> (first, first + file.size),
                                                         file.mimeType };
        }
    }

    return std::nullopt;
}
} // namespace rwk
