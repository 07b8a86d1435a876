/*
 * Reads Linux /proc to list processes, find a given parent's live children (all of them, or only
 * those whose command line holds the web view's child flag), check whether one pid still runs, and
 * measure this process's threads, open descriptors and resident memory. Each query rescans /proc,
 * so its answer is a snapshot. A process that ends mid-scan reads as empty and is dropped rather
 * than failing the scan.
 */
#include "ProcessWatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rwk::procwatch
{
namespace
{
// The whole of a small /proc file, or nothing when the process is gone. Plain
// reads: a process that ends while it is read fails the read, which the
// standard streams would throw on.
std::string readProcFile (int pid, const char* name)
{
    std::string text;
    // Any open failure, such as a process that has ended, returns the empty string.
    const int fd = open (("/proc/" + std::to_string (pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;

    char chunk[4096];
    for (;;)
    {
        const ssize_t n = read (fd, chunk, sizeof (chunk));
        // A read interrupted by a signal is retried; any other error, or end of file, ends the
        // loop with what was read so far.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append (chunk, (size_t) n);
    }
    close (fd);
    return text;
}

// A stat line looks like "123 (my app) S 1 ...": reading after the last ")" gives state 'S' and
// parent 1. Returns false for an empty or unreadable file.
bool readStat (int pid, int& parent, char& state)
{
    const std::string text = readProcFile (pid, "stat");

    // The command name is in parentheses and may hold spaces: read after the last ")".
    const auto close = text.rfind (')');
    if (close == std::string::npos)
        return false;

    std::istringstream rest (text.substr (close + 1));
    rest >> state >> parent;
    return ! rest.fail();
}

std::string readCommandLine (int pid)
{
    // The arguments are NUL-separated, so "a\0b\0" becomes "a b " with a trailing space.
    std::string raw = readProcFile (pid, "cmdline");
    for (auto& c : raw)
        if (c == '\0')
            c = ' ';
    return raw;
}

// Skipping names that begin with '.' leaves out "." and "..". A folder that cannot be opened
// counts 0.
int countEntries (const char* folder)
{
    int n = 0;
    if (DIR* dir = opendir (folder))
    {
        while (const dirent* e = readdir (dir))
            if (e->d_name[0] != '.')
                ++n;
        closedir (dir);
    }
    return n;
}
} // namespace

std::vector<Process> all()
{
    std::vector<Process> out;
    if (DIR* dir = opendir ("/proc"))
    {
        while (const dirent* e = readdir (dir))
        {
            char* end = nullptr;
            const long pid = std::strtol (e->d_name, &end, 10);
            // Only entries whose whole name is a number are processes; the end-pointer check
            // rejects names such as "self" or "12x".
            if (end == e->d_name || *end != '\0')
                continue;

            Process p { (int) pid, 0, '?', {} };
            // A process that ends between the listing and the read has no stat and is left out.
            if (readStat (p.pid, p.parent, p.state))
            {
                p.commandLine = readCommandLine (p.pid);
                out.push_back (p);
            }
        }
        closedir (dir);
    }
    return out;
}

std::vector<int> childrenOf (int parent)
{
    std::vector<int> out;
    for (const auto& p : all())
        if (p.parent == parent && p.state != 'Z')
            out.push_back (p.pid);
    return out;
}

std::vector<int> webViewChildrenOf (int parent)
{
    std::vector<int> out;
    for (const auto& p : all())
        if (p.parent == parent && p.state != 'Z' && p.commandLine.find (childFlag) != std::string::npos)
            out.push_back (p.pid);
    return out;
}

bool running (int pid)
{
    int parent = 0;
    char state = '?';
    // False when the stat cannot be read, and for zombie ('Z') or dead ('X') states.
    return readStat (pid, parent, state) && state != 'Z' && state != 'X';
}

int threadCount() { return countEntries ("/proc/self/task"); }
int openFileCount() { return countEntries ("/proc/self/fd"); }

long residentKb()
{
    std::ifstream in ("/proc/self/statm");
    long size = 0, resident = 0;
    in >> size >> resident;
    // statm's second field counts pages: with 4096-byte pages, 1000 resident pages give 1000 * 4 =
    // 4000 KB.
    return resident * (sysconf (_SC_PAGESIZE) / 1024);
}
} // namespace rwk::procwatch
