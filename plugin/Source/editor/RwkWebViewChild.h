#pragma once

// On Linux the web view runs in a child process that the framework starts with
// "--juce-gtkwebkitfork-child <read fd> <write fd>": our own executable in the
// standalone program, the framework's small loader with our library in a
// plug-in host. Left alone, that child outlives a parent that was killed and
// spins on the pipe the parent no longer writes. Our code runs in the child
// before the framework's web view does, and ties the child's life to the
// parent's there; it also gives the child one fixed program name, which names
// the web engine's profile folders.
namespace rwk::webview_child
{
// The pipe the parent writes to the child, or -1 when these arguments are not
// those of a web view child.
int parentPipe (int argc, const char* const* argv);

// True once the pipe's writing end is closed everywhere: the parent is gone.
bool parentGone (int pipeFd);

// Called by the editor so that every program that can open a web view carries
// the guard (a static library member nobody refers to is left out).
bool guardLinked();
} // namespace rwk::webview_child
