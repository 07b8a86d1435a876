#pragma once

// What the tests of the real web view share: a stand-in for the audio device,
// scripts evaluated in the page, steps polled from the message loop, a plain
// window, screenshots, and the way a test hands its run to the message thread.

#include "editor/RwkEditor.h"
#include "processor/RwkProcessor.h"
#include "../support/ProcessorProbe.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace rwktest::webview
{
// What a run saw on its way, for the log; the checks are GoogleTest's.
void note (const juce::String& what);

// A stand-in for the audio device: blocks of 512 samples at about the real
// rate on a thread of their own, as a host's audio thread would call them.
class FakeAudio : private juce::HighResolutionTimer
{
public:
    explicit FakeAudio (RwkProcessor& p) : proc (p) {}
    ~FakeAudio() override { stop(); }

    void start (double rate)
    {
        proc.setRateAndBufferSizeDetails (rate, BLOCK);
        proc.prepareToPlay (rate, BLOCK);
        buffer.setSize (2, BLOCK);
        startTimer ((int) std::lround (1000.0 * BLOCK / rate));
    }
    void stop() { stopTimer(); }

    // Forget what was seen, and report the next block that takes requests.
    void watchNextRequest()
    {
        requestBlockSeen = false;
        peakBeforeRequest = 0.0f;
        watching = true;
    }

    std::atomic<bool> requestBlockSeen { false };
    std::atomic<float> requestBlockPeak { 0.0f };
    std::atomic<float> peakBeforeRequest { 0.0f };
    std::atomic<int> blocks { 0 };

private:
    static constexpr int BLOCK = 512;

    void hiResTimerCallback() override
    {
        const int waiting = Probe::requests (proc).waiting();
        juce::MidiBuffer midi;
        proc.processBlock (buffer, midi);
        const float peak = std::max (buffer.getMagnitude (0, 0, BLOCK), buffer.getMagnitude (1, 0, BLOCK));
        ++blocks;

        if (! watching)
            return;
        if (waiting > 0)
        {
            requestBlockPeak = peak;
            requestBlockSeen = true;
            watching = false;
        }
        else
        {
            peakBeforeRequest = std::max (peakBeforeRequest.load(), peak);
        }
    }

    RwkProcessor& proc;
    juce::AudioBuffer<float> buffer;
    std::atomic<bool> watching { false };
};

// One script evaluated in the page, asked once and answered once.
struct PageQuery
{
    bool asked = false, answered = false;
    juce::var value;
    juce::String error;

    void reset() { *this = {}; }

    bool poll (RwkEditor& editor, const juce::String& script)
    {
        if (! asked)
        {
            asked = true;
            editor.getWebView().evaluateJavascript (script, [this] (juce::WebBrowserComponent::EvaluationResult r)
            {
                if (const auto* v = r.getResult())
                    value = *v;
                else if (const auto* e = r.getError())
                    error = e->message.isNotEmpty() ? e->message : juce::String ("script failed");
                answered = true;
            });
        }
        return answered;
    }
};

// Steps run one after the other from the message loop; each is polled until it
// says it is done or its time is up, which fails the run and skips the rest.
// The time limits only guard against a hang: a loaded machine can be slow.
class Script : private juce::Timer
{
public:
    static constexpr int HANG_MS = 120000;

    void then (juce::String name, std::function<bool()> poll, int timeoutMs = HANG_MS)
    {
        steps.push_back ({ std::move (name), std::move (poll), timeoutMs });
    }

    void run (std::function<void()> finished)
    {
        onFinished = std::move (finished);
        startTimer (20);
    }

private:
    struct Step
    {
        juce::String name;
        std::function<bool()> poll;
        int timeoutMs;
    };

    void timerCallback() override
    {
        if (index >= steps.size())
        {
            stopTimer();
            onFinished();
            return;
        }

        const auto now = juce::Time::getMillisecondCounter();
        if (started == 0)
            started = now;

        auto& step = steps[index];
        if (step.poll())
        {
            note (step.name + " (" + juce::String ((int) (now - started)) + " ms)");
            ++index;
            started = 0;
        }
        else if ((int) (now - started) > step.timeoutMs)
        {
            ADD_FAILURE() << "in time: " + step.name;
            index = steps.size();
        }
    }

    std::vector<Step> steps;
    size_t index = 0;
    juce::uint32 started = 0;
    std::function<void()> onFinished;
};

// A plain window with no title bar of its own: under the test server, which
// has no window manager, the editor's area is the window's whole area.
class EditorWindow : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("Rattlewick", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (editor, true);
        setTopLeftPosition (40, 40);
        setVisible (true);
    }
    void closeButtonPressed() override {}
};

// Parameter changes as the host sees them, with whether the page had said
// "ready" at that moment.

bool takeScreenshot (juce::Component& area, const juce::File& file);

// A screenshot of the page shows the page, not a blank or a single colour.
void checkScreenshot (const juce::File& file, int width, int height);

// The folder for the screenshots: RWK_ARTIFACTS, else ./artifacts.
juce::File artifactsFolder();

// Each test builds its run on the message thread and waits, on GoogleTest's own
// thread, until the run says it is over; every step of a run has its own limit
// against a hang, so the wait itself needs none.
template <typename Run, typename... Args>
void runOnMessageThread (Args... args)
{
    std::unique_ptr<Run> run;
    juce::WaitableEvent over;
    juce::MessageManager::callAsync ([&]
    {
        run = std::make_unique<Run>();
        run->finished = [&over] { over.signal(); };
        run->start (args...);
    });
    over.wait (-1);

    juce::WaitableEvent gone;
    juce::MessageManager::callAsync ([&] { run = nullptr; gone.signal(); });
    gone.wait (-1);
}
} // namespace rwktest::webview
