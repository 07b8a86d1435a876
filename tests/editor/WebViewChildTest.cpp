#include <gtest/gtest.h>

#include "editor/RwkWebViewChild.h"

#include <unistd.h>

#include <vector>

namespace
{
struct ArgsCase
{
    std::vector<const char*> args;
    int pipe;
};
} // namespace

TEST (WebViewChild, FindsThePipeAfterTheChildFlag)
{
    const ArgsCase cases[] = {
        // The standalone program starts itself.
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child", "7", "10" }, 7 },
        // A plug-in: the framework's loader, our library, its entry, then the same.
        { { "/tmp/_juce_linux_subprocess", "/x/Rattlewick.so", "juce_gtkWebkitMain",
            "/x/Rattlewick.so", "--juce-gtkwebkitfork-child", "12", "15" }, 12 },
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child", "7", "10", "agent" }, 7 },
        // Not a child.
        { { "/opt/Rattlewick" }, -1 },
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-childish", "7", "10" }, -1 },
        { { "/usr/bin/host", "--some-flag", "3" }, -1 },
        // A flag without a usable number after it.
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child" }, -1 },
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child", "" }, -1 },
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child", "7x" }, -1 },
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child", "-1" }, -1 },
        { { "/opt/Rattlewick", "--juce-gtkwebkitfork-child", "99999999999999999999" }, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.size() > 1 ? c.args[1] : c.args[0]);
        EXPECT_EQ (rwk::webview_child::parentPipe ((int) c.args.size(), c.args.data()), c.pipe);
    }

    EXPECT_EQ (rwk::webview_child::parentPipe (0, nullptr), -1);
}

TEST (WebViewChild, SeesTheParentGoWhenTheLastWriterCloses)
{
    int fds[2];
    ASSERT_EQ (pipe (fds), 0);

    EXPECT_FALSE (rwk::webview_child::parentGone (fds[0]));

    // Unread data does not hide a closed writer: the framework's first message
    // is usually still waiting when the child starts.
    ASSERT_EQ (write (fds[1], "init", 4), 4);
    EXPECT_FALSE (rwk::webview_child::parentGone (fds[0]));

    close (fds[1]);
    EXPECT_TRUE (rwk::webview_child::parentGone (fds[0]));
    close (fds[0]);
}
