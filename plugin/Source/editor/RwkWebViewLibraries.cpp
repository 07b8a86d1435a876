#include "RwkWebViewLibraries.h"

#include <dlfcn.h>

#include <initializer_list>

void rwk::keepWebViewLibrariesLoaded()
{
    // The names the framework opens, newest first. The extra reference is never
    // released: a library marked so stays even when every other reference goes.
    for (const char* name : { "libwebkit2gtk-4.1.so", "libjavascriptcoregtk-4.1.so", "libwebkit2gtk-4.0.so",
                              "libjavascriptcoregtk-4.0.so" })
        dlopen (name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}
