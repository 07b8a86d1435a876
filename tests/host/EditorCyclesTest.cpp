// The plug-in's editor opened and closed as hosts do it, hundreds of times,
// while every core is busy: a host that only asks whether there is an editor
// creates one and deletes it at once, and users open and close windows
// quickly. Each close must end the web view's child (reaped: not even a zombie
// is left), and the cycles must leave no descriptor and no thread behind.

#include "Vst3HostFixture.h"

#include "../editor/ProcessWatch.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

// One busy loop per core, for as long as the object lives (and never longer
// than a quarter of an hour, should the test be stopped from outside).
class BusyCores
{
public:
    BusyCores()
    {
        const auto end = Clock::now() + std::chrono::minutes (15);
        for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            loops.emplace_back ([this, end]
            {
                volatile unsigned long n = 0;
                while (! stop.load (std::memory_order_relaxed) && Clock::now() < end)
                    for (int k = 0; k < 100000; ++k)
                        n = n + 1;
            });
    }

    ~BusyCores()
    {
        stop = true;
        for (auto& t : loops)
            t.join();
    }

private:
    std::atomic<bool> stop { false };
    std::vector<std::thread> loops;
};

// A hung close never returns to the test: name the cycle and end the program,
// rather than leave it to the test runner's time limit.
class HangGuard
{
public:
    explicit HangGuard (std::chrono::seconds limit)
        : watcher ([this, limit]
          {
              std::unique_lock<std::mutex> lock (m);
              for (;;)
              {
                  const int seen = progress;
                  if (cv.wait_for (lock, limit, [&] { return done || progress != seen; }))
                  {
                      if (done)
                          return;
                      continue;
                  }
                  std::fprintf (stderr, "no progress for %d s at: %s\n", (int) limit.count(), where.c_str());
                  std::abort();
              }
          })
    {
    }

    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock (m);
            done = true;
        }
        cv.notify_all();
        watcher.join();
    }

    void at (std::string what)
    {
        {
            std::lock_guard<std::mutex> lock (m);
            where = std::move (what);
            ++progress;
        }
        cv.notify_all();
    }

private:
    std::mutex m;
    std::condition_variable cv;
    std::string where = "start";
    int progress = 0;
    bool done = false;
    std::thread watcher;
};

// What a desktop gives every program and the virtual X server does not: a
// handler of X errors (a window that went a moment ago is an error, not the
// end of the host), and the window manager's atoms, which the framework only
// looks up and would otherwise use as 0. The connection stays open, so that
// the server keeps the atoms.
class DesktopLikeDisplay
{
public:
    DesktopLikeDisplay()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
        XSync (display, False);
    }

    ~DesktopLikeDisplay()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

private:
    Display* display = nullptr;
};

// Every child of this process, zombies included: a child that has ended but
// is not reaped is still left behind.
std::vector<int> ownChildren()
{
    std::vector<int> out;
    for (const auto& p : rwk::procwatch::all())
        if (p.parent == getpid())
            out.push_back (p.pid);
    return out;
}

// The messages of this process (and, through the host's run loop, of the
// plug-in's own framework) for a while.
void pump (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor& editor)
        : juce::DocumentWindow ("Rattlewick", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }
    void closeButtonPressed() override {}
};

struct CloseTimes
{
    std::vector<double> ms;

    void print (const char* what)
    {
        if (ms.empty())
            return;
        std::sort (ms.begin(), ms.end());
        const auto at = [this] (double q) { return ms[std::min (ms.size() - 1, (size_t) (q * (double) ms.size()))]; };
        std::printf ("close of an editor (%s), message thread held: median %.1f ms, 90%% %.1f ms, max %.1f ms over %zu\n",
                     what, at (0.5), at (0.9), ms.back(), ms.size());
    }
};

enum class Wait
{
    none,   // closed at once, as a host that only asks whether there is an editor
    random, // 0 to 50 ms of messages between opening and closing
};

class Vst3HostEditors : public Vst3Host
{
protected:
    // One editor: created, maybe shown in a window and given time, closed.
    // Returns false when the child of that editor is left behind.
    bool cycle (juce::AudioPluginInstance& plugin, bool shown, int waitMs, CloseTimes& times)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        if (editor == nullptr)
        {
            ADD_FAILURE() << "the plug-in made no editor";
            return false;
        }

        std::unique_ptr<EditorWindow> window;
        if (shown)
            window = std::make_unique<EditorWindow> (*editor);
        if (waitMs > 0)
            pump (waitMs);

        const auto start = Clock::now();
        window = nullptr;
        editor = nullptr;
        times.ms.push_back (std::chrono::duration<double, std::milli> (Clock::now() - start).count());

        // Whatever the closed editor left queued runs here, and could reach it.
        pump (1);
        return ownChildren().empty();
    }

    void run (Wait wait)
    {
        const DesktopLikeDisplay desktop;
        auto plugin = instance();
        ASSERT_NE (plugin, nullptr);

        // The framework starts some of its threads and connections with the
        // first editor, shown or not: they are not the editors' to end.
        CloseTimes warmUp;
        for (bool shown : { false, true, false, true })
            ASSERT_TRUE (cycle (*plugin, shown, 20, warmUp));
        pump (20);
        const int descriptorsBefore = rwk::procwatch::openFileCount();
        const int threadsBefore = rwk::procwatch::threadCount();

        constexpr int CYCLES = 200;
        std::mt19937 random (wait == Wait::none ? 1 : 2);
        std::uniform_int_distribution<int> waitMs (0, 50);
        CloseTimes times;
        int left = 0, firstLeft = -1, descriptorsAt100 = -1;
        {
            HangGuard guard (std::chrono::seconds (120));
            BusyCores busy;

            for (int i = 0; i < CYCLES; ++i)
            {
                guard.at ("cycle " + std::to_string (i));
                const bool shown = wait == Wait::random || i % 2 == 1;
                if (! cycle (*plugin, shown, wait == Wait::random ? waitMs (random) : 0, times))
                {
                    ++left;
                    firstLeft = firstLeft < 0 ? i : firstLeft;
                }
                if (i == 99)
                    descriptorsAt100 = rwk::procwatch::openFileCount();
            }
        }
        pump (20);

        times.print (wait == Wait::none ? "at once" : "after 0 to 50 ms");
        EXPECT_EQ (left, 0) << "closed editors left a child of the host, first in cycle " << firstLeft;
        EXPECT_TRUE (ownChildren().empty());
        EXPECT_EQ (descriptorsAt100, descriptorsBefore) << "open descriptors before and after 100 editors";
        EXPECT_EQ (rwk::procwatch::openFileCount(), descriptorsBefore) << "open descriptors before and after 200 editors";
        // A thread that has done its work can take a moment to end on a busy
        // machine: one left behind is one that never ends. Fewer is fine: the
        // plug-in's own message thread stops once the host's run loop drives it.
        const auto deadline = Clock::now() + std::chrono::minutes (1);
        while (rwk::procwatch::threadCount() > threadsBefore && Clock::now() < deadline)
            pump (10);
        EXPECT_LE (rwk::procwatch::threadCount(), threadsBefore) << "threads before and after the editors";
    }
};
} // namespace

TEST_F (Vst3HostEditors, ClosedAtOnceTheyLeaveNothingBehind) { run (Wait::none); }

TEST_F (Vst3HostEditors, ClosedAfterARandomWaitTheyLeaveNothingBehind) { run (Wait::random); }
