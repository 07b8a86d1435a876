#pragma once

namespace rwk
{
// The framework opens the web view's libraries in the host's process when an
// editor first shows the page, and closes them when the plug-in's last instance
// goes. Their JavaScript engine has by then started a thread of its own (its
// memory scavenger) that nothing ends: once the libraries are unmapped, it wakes
// in code that is gone and the host crashes. Opened once more here with
// RTLD_NODELETE, the libraries stay mapped for the life of the process.
// Call after the web view is made; libraries that are not loaded are left alone.
void keepWebViewLibrariesLoaded();
} // namespace rwk
