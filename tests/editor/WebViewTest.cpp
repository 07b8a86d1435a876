// The editor in a real window with the real web view (WebKitGTK in its child
// process), run under a virtual X server. The page is served by the editor's
// resource provider; the test talks to it only through the web view: scripts
// evaluated in the page, and real pointer clicks on the display.
//
// One GoogleTest case a run; CTest runs each in a process of its own
// (--gtest_filter), with the screenshots' folder in RWK_ARTIFACTS.

#include "ProcessWatch.h"
#include "editor/RwkEditor.h"
#include "processor/RwkProcessor.h"
#include "../support/ProcessorProbe.h"
#include "XInput.h"

#include <gtest/gtest.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace
{
// What a run saw on its way, for the log; the checks are GoogleTest's.
void note (const juce::String& what) { std::cout << "      " << what << std::endl; }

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
struct ParamLog : juce::AudioProcessorParameter::Listener
{
    struct Entry
    {
        juce::String id;
        float value;
        bool pageReady;
    };

    std::vector<Entry> entries;
    std::function<bool()> pageReady;

    void parameterValueChanged (int index, float normalised) override
    {
        const auto& spec = rwk::PARAM_SPECS[index];
        const float value = Probe::params (*proc)[(size_t) index]->convertFrom0to1 (normalised);
        entries.push_back ({ spec.id, value, pageReady && pageReady() });
    }
    void parameterGestureChanged (int, bool) override {}

    RwkProcessor* proc = nullptr;
};

bool takeScreenshot (juce::Component& area, const juce::File& file)
{
    const auto b = area.getScreenBounds();
    juce::ChildProcess import;
    const juce::StringArray args { "import", "-window", "root",
                                   "-crop", juce::String (b.getWidth()) + "x" + juce::String (b.getHeight())
                                                + "+" + juce::String (b.getX()) + "+" + juce::String (b.getY()),
                                   "+repage", file.getFullPathName() };
    if (! import.start (args, 0))
        return false;
    import.waitForProcessToFinish (30000);
    return import.getExitCode() == 0 && file.existsAsFile();
}

// A screenshot of the page shows the page, not a blank or a single colour.
void checkScreenshot (const juce::File& file, int width, int height)
{
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_TRUE (image.isValid()) << "screenshot " + file.getFileName() + " written";
    if (! image.isValid())
        return;

    EXPECT_TRUE (image.getWidth() == width && image.getHeight() == height) << "screenshot is " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight());

    std::set<juce::uint32> colours;
    int background = 0, white = 0;
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
        {
            const auto c = data.getPixelColour (x, y).withAlpha ((juce::uint8) 255).getARGB();
            colours.insert (c);
            background += c == RwkEditor::BACKGROUND_ARGB ? 1 : 0;
            white += c == 0xffffffff ? 1 : 0;
        }

    const int samples = (image.getWidth() / 2) * (image.getHeight() / 2);
    note ("screenshot " + file.getFileName() + ": " + juce::String ((int) colours.size()) + " colours, "
          + juce::String (100.0 * background / samples, 1) + "% page background");
    EXPECT_GT (colours.size(), 100u) << "the screenshot shows a drawn page, not a blank";
    EXPECT_LT (white, samples / 4) << "the screenshot is not the blank white of an unloaded view";
}

//==============================================================================
// The page in the standalone program's set-up: start-up, state and ticks, a
// "set", an "on", a real click on a key and the help panel's last hit.
struct PageRun
{
    std::function<void()> finished;  // called on the message thread when the run is over
    juce::File artifacts;
    std::unique_ptr<RwkProcessor> proc;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editorOwner;
    RwkEditor* editor = nullptr;
    std::unique_ptr<EditorWindow> window;
    ParamLog log;
    PageQuery q;
    juce::Rectangle<int> target;
    int childPid = -1;
    Script script;

    float plain (const char* id) { return proc->getValueTreeState().getRawParameterValue (id)->load(); }

    void setFromHost (const char* id, float v)
    {
        auto* p = proc->getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // Waits until the script's answer satisfies the test, asking again while not.
    std::function<bool()> waitPage (juce::String js, std::function<bool (const juce::var&)> ok)
    {
        return [this, js, ok]
        {
            if (! q.poll (*editor, js))
                return false;
            const bool done = q.error.isEmpty() && ok (q.value);
            q.reset();
            return done;
        };
    }

    // Asks once and hands the answer to the checks.
    std::function<bool()> askPage (juce::String js, std::function<void (const juce::var&)> checks)
    {
        return [this, js, checks]
        {
            if (! q.poll (*editor, js))
                return false;
            EXPECT_TRUE (q.error.isEmpty()) << "script ran in the page" + (q.error.isEmpty() ? juce::String() : ": " + q.error);
            checks (q.value);
            q.reset();
            return true;
        };
    }

    // The centre of an element of the page, in screen pixels, lower by `down` of its height.
    std::function<bool()> locate (juce::String selector, double down)
    {
        const auto js = "(function () { var r = document.querySelector('" + selector + "').getBoundingClientRect();"
                        " return [r.left, r.top, r.width, r.height, window.devicePixelRatio]; })()";
        return askPage (js, [this, down] (const juce::var& v)
        {
            const auto origin = editor->getWebView().getScreenPosition();
            target = { origin.x + juce::roundToInt ((double) v[0] + 0.5 * (double) v[2]),
                       origin.y + juce::roundToInt ((double) v[1] + down * (double) v[3]), 1, 1 };
            note ("element at " + target.getPosition().toString() + ", device pixel ratio " + v[4].toString());
        });
    }

    void start (const juce::File& folder)
    {
        artifacts = folder;
        artifacts.createDirectory();

        // As the standalone program creates it: the page sees inDaw false.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
        proc = std::make_unique<RwkProcessor>();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

        audio = std::make_unique<FakeAudio> (*proc);
        audio->start (44100.0);

        // Saved values the page's start-up must put back.
        setFromHost ("tune", 5.0f);
        setFromHost ("choke", 0.0f);

        log.proc = proc.get();
        for (auto* p : Probe::params (*proc))
            p->addListener (&log);

        editorOwner.reset (proc->createEditorIfNeeded());
        editor = dynamic_cast<RwkEditor*> (editorOwner.get());
        EXPECT_TRUE (editor != nullptr) << "the processor's editor is an RwkEditor";
        if (editor == nullptr)
            return finish();

        log.pageReady = [this] { return editor->isPageReady(); };
        window = std::make_unique<EditorWindow> (editor);
        EXPECT_TRUE (editor->getWidth() == 1280 && editor->getHeight() == 700) << "the editor opens at 1280 x 700";
        EXPECT_EQ (editor->getWebView().getBounds(), editor->getLocalBounds()) << "the web view fills the editor";

        script.then ("the page says ready", [this] { return editor->isPageReady(); });

        script.then ("start-up", [this]
        {
            juce::StringArray before;
            for (const auto& e : log.entries)
                before.add (e.id + " " + juce::String (e.value) + (e.pageReady ? " after ready" : ""));
            note ("parameters set by the page: " + before.joinIntoString (", "));
            EXPECT_TRUE (log.entries.size() == 2 && log.entries[0].id == "tune" && log.entries[0].value == 0.0f
                       && ! log.entries[0].pageReady && log.entries[1].id == "choke"
                       && log.entries[1].value == 1.0f && ! log.entries[1].pageReady) << "the page's start-up sent set tune 0, set choke 1, then ready";
            const auto children = rwk::procwatch::webViewChildrenOf (getpid());
            EXPECT_EQ (children.size(), 1u) << "one web view child runs";
            childPid = children.empty() ? -1 : children[0];
            return true;
        });

        script.then ("what the page was given", askPage (
            "JSON.stringify({ inDaw: window.__JUCE__.initialisationData.inDaw, IN_DAW: IN_DAW,"
            " url: location.href, title: document.title, scripts: typeof rwkCore + typeof RWK_TABLE + typeof RwkAudio })",
            [] (const juce::var& v)
            {
                const auto got = juce::JSON::parse (v.toString());
                note (v.toString());
                EXPECT_TRUE (got["inDaw"].isArray() && got["inDaw"][0].isBool() && ! (bool) got["inDaw"][0]) << "the standalone's page gets inDaw [false]";
                EXPECT_TRUE (got["IN_DAW"].isBool() && ! (bool) got["IN_DAW"]) << "the page's IN_DAW is false";
                EXPECT_EQ (got["url"].toString(), juce::WebBrowserComponent::getResourceProviderRoot()) << "the page was loaded from the provider's root";
                EXPECT_EQ (got["title"].toString(), "Rattlewick") << "the page document was served";
                EXPECT_EQ (got["scripts"].toString(), "functionobjectobject") << "all four scripts were served and ran";
            }));

        // Everything that comes from the editor from here on, as the page receives it.
        script.then ("listening in the page", askPage (
            "window.__rwkSeen = [];"
            "window.__JUCE__.backend.addEventListener('fromPlugin', function (m) {"
            "  window.__rwkSeen.push({ t: m.t, keys: m.p ? Object.keys(m.p).join(',') : '',"
            "    vol: m.p ? String(m.p.vol) : '', rate: m.rate, viz: Array.isArray(m.viz) ? m.viz.length : -1,"
            "    wave: Array.isArray(m.wave) ? m.wave.length : -1 }); });"
            "RwkAudio.start(); 'listening'",
            [] (const juce::var& v) { EXPECT_EQ (v.toString(), "listening") << "RwkAudio.start() called in the page"; }));

        script.then ("a state and ticks reach the page", waitPage (
            "JSON.stringify(window.__rwkSeen)",
            [] (const juce::var& v)
            {
                const auto seen = juce::JSON::parse (v.toString());
                const auto* list = seen.getArray();
                if (list == nullptr)
                    return false;
                int state = -1, ticksAfter = 0;
                for (int i = 0; i < list->size(); ++i)
                {
                    if (state < 0 && (*list)[i]["t"].toString() == "state")
                        state = i;
                    else if (state >= 0 && (*list)[i]["t"].toString() == "tick")
                        ++ticksAfter;
                }
                if (state < 0 || ticksAfter < 3)
                    return false;

                juce::StringArray ids;
                for (const auto& s : rwk::PARAM_SPECS)
                    ids.add (s.id);
                const auto& st = (*list)[state];
                EXPECT_EQ (st["keys"].toString(), ids.joinIntoString (",")) << "the state holds the 26 ids in table order";
                EXPECT_EQ (st["vol"].toString(), "0.699999988079071") << "vol arrives as " + st["vol"].toString();
                const auto& tick = (*list)[state + 1];
                EXPECT_TRUE ((int) tick["wave"] == 2048 && (int) tick["viz"] == 8) << "ticks carry 2048 samples and 8 status values";
                EXPECT_EQ ((double) tick["rate"], 44100.0) << "ticks carry the recorded rate 44100";
                return true;
            }));

        script.then ("the bridge has the samples", askPage (
            "JSON.stringify([RwkAudio.wave().length, RwkAudio.spectrum().length, RwkAudio.rate()])",
            [] (const juce::var& v) { EXPECT_EQ (v.toString(), "[2048,1024,44100]") << "the bridge holds wave, spectrum, rate: " + v.toString(); }));

        script.then ("a set from the page", askPage ("RwkAudio.send({ t: 'p', k: 'ring', v: 1.5 }); 'sent'",
                                                     [] (const juce::var&) {}));
        script.then ("the processor's ring is 1.5", [this] { return plain ("ring") == 1.5f; });

        script.then ("an on from the page", [this]
        {
            audio->watchNextRequest();
            return true;
        });
        script.then ("sent", askPage ("RwkAudio.send({ t: 'on', n: 48, v: 0.9 }); 'sent'", [] (const juce::var&) {}));
        script.then ("the next block renders the hit", [this]
        {
            if (! audio->requestBlockSeen)
                return false;
            note ("peak of that block " + juce::String (audio->requestBlockPeak.load()) + ", before it "
                  + juce::String (audio->peakBeforeRequest.load()));
            EXPECT_EQ (audio->peakBeforeRequest.load(), 0.0f) << "the output was silent before the request";
            EXPECT_GT (audio->requestBlockPeak.load(), 1.0e-3f) << "the block that took the page's on sounds";
            EXPECT_EQ (proc->meters().status (rwk::STATUS_NOTE), 48.0f) << "the engine's last note is 48";
            return true;
        });

        // Let the waveform and spectrum of the hit show, then the first picture.
        script.then ("the displays draw", [this, t = std::make_shared<juce::uint32> (0)]
        {
            if (*t == 0)
                *t = juce::Time::getMillisecondCounter();
            return juce::Time::getMillisecondCounter() - *t > 700;
        });
        script.then ("screenshot", [this]
        {
            const auto file = artifacts.getChildFile ("editor-1280x700.png");
            EXPECT_TRUE (takeScreenshot (*editor, file)) << "screenshot taken";
            checkScreenshot (file, 1280, 700);
            return true;
        });

        // A real click low on the key of note 60 (C4, the tiny drum).
        script.then ("find the key", locate ("#keys [data-n=\"60\"]", 0.8));
        script.then ("click it", [this]
        {
            audio->watchNextRequest();
            EXPECT_TRUE (rwk::xinput::click (target.getX(), target.getY())) << "pointer input on the display";
            return true;
        });
        script.then ("the click plays note 60", [this]
        {
            if (! audio->requestBlockSeen)
                return false;
            EXPECT_GT (audio->requestBlockPeak.load(), 1.0e-3f) << "the clicked key's hit sounds in the next block";
            EXPECT_EQ (proc->meters().status (rwk::STATUS_NOTE), 60.0f) << "the engine's last note is 60";
            EXPECT_EQ (proc->meters().status (rwk::STATUS_DRUM), 4.0f) << "the last instrument is the tiny drum";
            return true;
        });

        script.then ("find the help button", locate ("#helpBtn", 0.5));
        script.then ("open help", [this]
        {
            EXPECT_TRUE (rwk::xinput::click (target.getX(), target.getY())) << "pointer input on the display";
            return true;
        });
        script.then ("the help panel names the last hit", waitPage (
            "document.getElementById('help').hidden ? '' : document.getElementById('which').textContent",
            [] (const juce::var& v)
            {
                if (! v.toString().startsWith ("Tiny drum"))
                    return false;
                note ("Last hit: " + v.toString());
                EXPECT_TRUE (v.toString().startsWith ("Tiny drum, fitted hit ")) << "the last hit line names the tiny drum";
                return true;
            }));
        script.then ("help screenshot", [this]
        {
            const auto file = artifacts.getChildFile ("editor-help-1280x700.png");
            EXPECT_TRUE (takeScreenshot (*editor, file)) << "screenshot with help taken";
            checkScreenshot (file, 1280, 700);
            return true;
        });

        script.then ("resize limits", [this]
        {
            // As a host resizes it: through the editor's limits.
            editor->setBoundsConstrained ({ 0, 0, 800, 600 });
            EXPECT_TRUE (editor->getWidth() == 900 && editor->getHeight() == 640) << "a host asking for 800 x 600 gets 900 x 640";
            EXPECT_EQ (editor->getWebView().getBounds(), editor->getLocalBounds()) << "the web view still fills the editor";
            editor->setBoundsConstrained ({ 0, 0, 3000, 2000 });
            EXPECT_TRUE (editor->getWidth() == 2800 && editor->getHeight() == 1900) << "a host asking for 3000 x 2000 gets 2800 x 1900";
            EXPECT_EQ (editor->getWebView().getBounds(), editor->getLocalBounds()) << "the web view still fills the editor";
            EXPECT_TRUE (editor->isResizable()) << "the editor is resizable, with a corner";
            editor->setBoundsConstrained ({ 0, 0, 1280, 700 });
            return true;
        });

        script.run ([this] { finish(); });
    }

    void finish()
    {
        for (auto* p : Probe::params (*proc))
            p->removeListener (&log);
        window = nullptr;
        editorOwner = nullptr;
        audio = nullptr;
        EXPECT_TRUE (rwk::procwatch::webViewChildrenOf (getpid()).empty()) << "closing the editor ends its child";
        if (childPid > 0)
        {
            EXPECT_FALSE (rwk::procwatch::running (childPid)) << "the child is gone";
        }
        proc = nullptr;
        finished();
    }
};

//==============================================================================
// The page as a plug-in host shows it: inDaw true.
struct PluginRun
{
    std::function<void()> finished;  // called on the message thread when the run is over
    std::unique_ptr<RwkProcessor> proc;
    std::unique_ptr<juce::AudioProcessorEditor> editorOwner;
    RwkEditor* editor = nullptr;
    std::unique_ptr<EditorWindow> window;
    PageQuery q;
    Script script;

    void start()
    {
        proc = std::make_unique<RwkProcessor>();
        editorOwner.reset (proc->createEditorIfNeeded());
        editor = dynamic_cast<RwkEditor*> (editorOwner.get());
        window = std::make_unique<EditorWindow> (editor);

        script.then ("the page says ready", [this] { return editor->isPageReady(); });
        script.then ("inDaw", [this]
        {
            if (! q.poll (*editor, "JSON.stringify([window.__JUCE__.initialisationData.inDaw, IN_DAW])"))
                return false;
            EXPECT_EQ (q.value.toString(), "[[true],true]") << "a plug-in's page gets inDaw [true]: " + q.value.toString();
            return true;
        });
        script.run ([this]
        {
            window = nullptr;
            editorOwner = nullptr;
            proc = nullptr;
            finished();
        });
    }
};

//==============================================================================
// Fifty editors, one after the other, in one process.
struct ReopenRun
{
    std::function<void()> finished;  // called on the message thread when the run is over
    static constexpr int CYCLES = 50;

    std::unique_ptr<RwkProcessor> proc;
    std::unique_ptr<FakeAudio> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editorOwner;
    RwkEditor* editor = nullptr;
    std::unique_ptr<EditorWindow> window;
    PageQuery q;
    Script script;

    std::vector<int> watched; // the child and its own helpers of the editor now open
    int threadsBefore = 0, threadsAt1 = 0, threadsAt10 = 0;
    long rssAt10 = 0;
    int fdsAt10 = 0;
    float ringAtClose = 0.0f;
    int blocksAtFlush = 0;
    std::vector<double> closeMs; // how long each close held the message thread
    int leftChildren = 0, leftHelpers = 0, lateChanges = 0, reopenedWithoutFreshState = 0;

    void open()
    {
        editorOwner.reset (proc->createEditorIfNeeded());
        editor = dynamic_cast<RwkEditor*> (editorOwner.get());
        window = std::make_unique<EditorWindow> (editor);
    }

    void close()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        window = nullptr;
        editorOwner = nullptr;
        editor = nullptr;
        closeMs.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }

    void watchChildren()
    {
        watched = rwk::procwatch::webViewChildrenOf (getpid());
        for (int child : std::vector<int> (watched))
            for (int helper : rwk::procwatch::childrenOf (child))
                watched.push_back (helper);
    }

    float ring() { return proc->getValueTreeState().getRawParameterValue ("ring")->load(); }

    void addCycle (int i)
    {
        const bool closeWhileLoading = i % 5 == 4;
        const bool closeWithEventsInFlight = i % 5 == 2;

        script.then ("open " + juce::String (i), [this] { open(); return true; });

        if (closeWhileLoading)
        {
            script.then ("child started", [this]
            {
                if (rwk::procwatch::webViewChildrenOf (getpid()).empty())
                    return false;
                watchChildren();
                return true;
            });
        }
        else
        {
            script.then ("ready " + juce::String (i), [this] { return editor->isPageReady(); });
            script.then ("helpers", [this] { watchChildren(); return watched.size() >= 2; });
            // The reopened page's first state carries the value the last page left.
            script.then ("state " + juce::String (i), [this]
            {
                if (! q.poll (*editor, "String(P.ring)"))
                    return false;
                const bool same = std::abs (q.value.toString().getDoubleValue() - (double) ring()) < 1.0e-6;
                q.reset();
                return same;
            });
        }

        if (closeWithEventsInFlight)
        {
            // The page sends 300 changes at once; the editor closes as soon as
            // the page has sent them, with most still on their way.
            script.then ("events in flight", [this]
            {
                if (! q.poll (*editor, "for (var i = 1; i <= 300; i++) RwkAudio.send({ t: 'p', k: 'ring', v: 0.25 + i / 1000 }); 'sent'"))
                    return false;
                q.reset();
                ringAtClose = ring();
                close();
                return true;
            });
            // Whatever the closed page had sent is queued by now: it has all been
            // handled (or dropped) once a message posted after the close has run,
            // and any request it queued for the audio thread has been taken once
            // two more blocks have been processed.
            script.then ("nothing acts after close", [this, flushed = std::make_shared<std::atomic<bool>> (false),
                                                      asked = std::make_shared<bool> (false)]
            {
                if (! *asked)
                {
                    *asked = true;
                    juce::MessageManager::callAsync ([this, flushed]
                    {
                        blocksAtFlush = audio->blocks.load();
                        *flushed = true;
                    });
                    return false;
                }
                if (! *flushed || audio->blocks.load() < blocksAtFlush + 2)
                    return false;
                lateChanges += ring() != ringAtClose ? 1 : 0;
                return true;
            });
        }
        else
        {
            script.then ("close " + juce::String (i), [this] { close(); return true; });
        }

        script.then ("gone " + juce::String (i), [this, i, t = std::make_shared<juce::uint32> (0)]
        {
            leftChildren += (int) rwk::procwatch::webViewChildrenOf (getpid()).size();
            if (*t == 0)
                *t = juce::Time::getMillisecondCounter();
            // A thread that has finished its work can take a moment to end on a
            // busy machine: a thread left behind is one that never ends.
            const bool anyRunning = std::any_of (watched.begin(), watched.end(), rwk::procwatch::running);
            const bool moreThreads = rwk::procwatch::threadCount() > threadsBefore;
            if ((anyRunning || moreThreads) && juce::Time::getMillisecondCounter() - *t < 60000)
                return false;
            leftHelpers += anyRunning ? 1 : 0;

            if (i == 0)
                threadsAt1 = rwk::procwatch::threadCount();
            if (i == 9)
            {
                threadsAt10 = rwk::procwatch::threadCount();
                rssAt10 = rwk::procwatch::residentKb();
                fdsAt10 = rwk::procwatch::openFileCount();
            }
            return true;
        });
    }

    void start()
    {
        proc = std::make_unique<RwkProcessor>();
        audio = std::make_unique<FakeAudio> (*proc);
        audio->start (48000.0);

        threadsBefore = rwk::procwatch::threadCount();
        for (int i = 0; i < CYCLES; ++i)
            addCycle (i);

        script.run ([this]
        {
            const int threads = rwk::procwatch::threadCount();
            const long rss = rwk::procwatch::residentKb();
            const int fds = rwk::procwatch::openFileCount();
            note ("threads before the first editor and after 1, 10, 50: " + juce::String (threadsBefore) + ", "
                  + juce::String (threadsAt1) + ", " + juce::String (threadsAt10) + ", " + juce::String (threads));
            note ("resident memory after 10 and 50 editors: " + juce::String (rssAt10) + " kB, " + juce::String (rss) + " kB");
            note ("open files after 10 and 50 editors: " + juce::String (fdsAt10) + ", " + juce::String (fds));
            std::sort (closeMs.begin(), closeMs.end());
            if (! closeMs.empty())
                note ("a close held the message thread: median " + juce::String (closeMs[closeMs.size() / 2], 1)
                      + " ms, max " + juce::String (closeMs.back(), 1) + " ms over " + juce::String ((int) closeMs.size()));

            EXPECT_EQ (leftChildren, 0) << "no web view child outlives its editor";
            EXPECT_EQ (leftHelpers, 0) << "the child's own helper processes end with it";
            EXPECT_TRUE (threads <= threadsBefore && threadsAt10 <= threadsBefore) << "no thread is left behind";
            // 40 more editors may not cost more than a few hundred kB each way
            // of allocator noise; a leak of the web view's buffers would be megabytes.
            EXPECT_LT (rss - rssAt10, 12 * 1024) << "memory does not grow with the editors (" + juce::String ((double) (rss - rssAt10) / 1024.0, 1) + " MB)";
            EXPECT_EQ (lateChanges, 0) << "no page message acts after its editor is gone";
            EXPECT_EQ (fds, fdsAt10) << "no descriptor survives a closed editor";

            audio = nullptr;
            proc = nullptr;
            finished();
        });
    }
};

//==============================================================================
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

// The folder for the screenshots: RWK_ARTIFACTS, else ./artifacts.
juce::File artifactsFolder()
{
    const auto named = juce::SystemStats::getEnvironmentVariable ("RWK_ARTIFACTS", {});
    return named.isNotEmpty() ? juce::File (named) : juce::File::getCurrentWorkingDirectory().getChildFile ("artifacts");
}
} // namespace

// Start-up, messages both ways, a click, screenshots.
TEST (WebView, StandalonePageStartsTalksAndPlays)
{
    runOnMessageThread<PageRun> (artifactsFolder());
}

// The page as a plug-in host sees it.
TEST (WebView, PluginPageKnowsItIsInAHost)
{
    runOnMessageThread<PluginRun>();
}

// 50 editors in one process: no child, thread or memory left.
TEST (WebView, FiftyEditorsLeaveNothingBehind)
{
    runOnMessageThread<ReopenRun>();
}

//==============================================================================
// The framework's application runs the message loop on the main thread; the
// tests run on a thread of their own and hand the message thread their work.
class WebViewTestApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "rwk_webview_test"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        tests = std::thread ([this]
        {
            const int result = RUN_ALL_TESTS();
            juce::MessageManager::callAsync ([this, result]
            {
                setApplicationReturnValue (result);
                quit();
            });
        });
    }

    void shutdown() override { tests.join(); }

    // The program ends when its tests have: the tests' thread still waits for
    // the message thread until then.
    void systemRequestedQuit() override {}

private:
    std::thread tests;
};

// The framework's own start: with the application class registered, the
// framework starts the web view's child from this program itself and hands
// the child's arguments to the child's code before any of ours runs.
// (START_JUCE_APPLICATION refuses to work in code built with the plug-in's
// settings, which this program shares.)
static juce::JUCEApplicationBase* createWebViewTestApp() { return new WebViewTestApp(); }

int main (int argc, char* argv[])
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::JUCEApplicationBase::createInstance = &createWebViewTestApp;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
