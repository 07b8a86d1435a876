#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <optional>

namespace rwk
{
// The page's files, compiled into the program. Given the path the web view asks
// for under the resource-provider root ("/", "/js/ui.js", "/style.css?v=2"),
// answers with a copy of the whole file and its MIME type, or with nothing.
// Only the last path segment counts, and names match exactly. Keeps no state,
// so any thread may call it.
std::optional<juce::WebBrowserComponent::Resource> serveResource (const juce::String& path);
} // namespace rwk
