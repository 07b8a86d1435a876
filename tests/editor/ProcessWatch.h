#pragma once

#include <string>
#include <vector>

// What this program and its children look like from /proc: the web view's
// child processes, threads, memory and open files.
namespace rwk::procwatch
{
inline constexpr const char* childFlag = "--juce-gtkwebkitfork-child";

struct Process
{
    int pid;
    int parent;
    char state;
    std::string commandLine; // arguments joined with spaces
};

std::vector<Process> all();
std::vector<int> childrenOf (int parent);
// Children of parent that run the web view (started with the child flag).
std::vector<int> webViewChildrenOf (int parent);
// Running, not a zombie and not gone.
bool running (int pid);

int threadCount();
long residentKb();
int openFileCount();
} // namespace rwk::procwatch
