#include "RwkWebViewChild.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#if defined(__linux__)
 #include <dlfcn.h>
 #include <poll.h>
 #include <signal.h>
 #include <sys/prctl.h>
 #include <unistd.h>
#endif

namespace rwk::webview_child
{
namespace
{
constexpr const char* childFlag = "--juce-gtkwebkitfork-child";
[[maybe_unused]] constexpr const char* programName = "Rattlewick";

#if defined(__linux__)
void watchParent (int pipeFd)
{
    // The kernel ends us when the thread that started us goes: the parent's
    // message thread, which lives as long as the parent does, however it ends.
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    // A parent that went before the line above sends no signal, but its end of
    // the pipe is closed by then.
    if (parentGone (pipeFd))
        _exit (0);

    // The pipe once more: the parent closes its end when it closes the web
    // view, which ends us even when its quit came before our main loop ran,
    // and the framework's reader would otherwise spin on the end of the data.
    std::thread ([pipeFd]
                 {
                     for (;;)
                     {
                         pollfd p { pipeFd, 0, 0 };
                         const int r = poll (&p, 1, -1);

                         if (r < 0 && errno == EINTR)
                             continue;

                         if (r < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                             _exit (0);
                     }
                 })
        .detach();
}

// The parent sends SIGTERM to a child that has not ended soon after being told
// to quit (a quit that comes before the child's main loop runs is lost in the
// framework's child). Death by that signal is not an exit, and a wait for an
// exit would never end: end with a normal exit instead. The child keeps
// nothing that must be saved.
void exitOnTerminate()
{
    struct sigaction action {};
    action.sa_handler = [] (int) { _exit (0); };
    sigemptyset (&action.sa_mask);
    sigaction (SIGTERM, &action, nullptr);
}

// The web engine keeps its profile (cache, and the page's local storage) in
// folders named after the program. In a plug-in the child is the framework's
// loader, copied under a new random name for every editor: each opening would
// leave two new folders in the user's home and start with an empty storage.
// One fixed name gives the plug-in and the standalone program one profile.
void nameProgram()
{
    if (void* glib = dlopen ("libglib-2.0.so.0", RTLD_NOW | RTLD_GLOBAL))
        if (auto* setName = reinterpret_cast<void (*) (const char*)> (dlsym (glib, "g_set_prgname")))
            setName (programName);
}

// Runs in every process that loads this code, before main and, in a plug-in,
// when the library is loaded; glibc passes the process's arguments. Anything
// but a web view child returns at once.
__attribute__ ((constructor)) void guardWebViewChild (int argc, char** argv, char**)
{
    const int fd = parentPipe (argc, argv);

    if (fd >= 0)
    {
        exitOnTerminate();
        watchParent (fd);
        nameProgram();
    }
}
#endif
} // namespace

int parentPipe (int argc, const char* const* argv)
{
    if (argv == nullptr)
        return -1;

    for (int i = 0; i + 1 < argc; ++i)
    {
        if (argv[i] == nullptr || std::strcmp (argv[i], childFlag) != 0)
            continue;

        const char* text = argv[i + 1];
        if (text == nullptr || *text == '\0')
            return -1;

        char* end = nullptr;
        errno = 0;
        const long fd = std::strtol (text, &end, 10);

        if (errno != 0 || *end != '\0' || fd < 0 || fd > 1 << 20)
            return -1;

        return (int) fd;
    }

    return -1;
}

bool parentGone (int pipeFd)
{
#if defined(__linux__)
    pollfd p { pipeFd, 0, 0 };
    int r;

    do
        r = poll (&p, 1, 0);
    while (r < 0 && errno == EINTR);

    return r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    (void) pipeFd;
    return false;
#endif
}

bool guardLinked() { return true; }
} // namespace rwk::webview_child
