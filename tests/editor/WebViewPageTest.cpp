// The editor in a real window with the real web view (WebKitGTK in its child
// process), run under a virtual X server. The page is served by the editor's
// resource provider; the test talks to it only through the web view: scripts
// evaluated in the page, and real pointer clicks on the display. Each case
// runs in a process of its own (CTest's --gtest_filter), with the
// screenshots' folder in RWK_ARTIFACTS.

#include "ProcessWatch.h"
#include "WebViewHarness.h"
#include "XInput.h"

#include <unistd.h>

using namespace rwktest::webview;

namespace
{
// Records each parameter change as the host sees it, in plain units, with whether the page was
// ready at that moment; entries hold only changes made after the listener is added.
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

    // The index selects both the spec and the parameter, so the two lists must be in the same
    // order; while pageReady is unset, entries are marked not ready.
    void parameterValueChanged (int index, float normalised) override
    {
        const auto& spec = rwk::PARAM_SPECS[index];
        const float value = Probe::params (*proc)[(size_t) index]->convertFrom0to1 (normalised);
        entries.push_back ({ spec.id, value, pageReady && pageReady() });
    }
    void parameterGestureChanged (int, bool) override {}

    RwkProcessor* proc = nullptr;
};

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

    // The parameter's current value in plain units, as the processor reads it.
    float plain (const char* id) { return proc->getValueTreeState().getRawParameterValue (id)->load(); }

    // Converts the plain value to 0..1 and notifies listeners, as host automation would.
    void setFromHost (const char* id, float v)
    {
        auto* p = proc->getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (v));
    }

    // Waits until the script's answer satisfies the test, asking again while not.
    std::function<bool()> waitPage (juce::String js, std::function<bool (const juce::var&)> ok)
    {
        // Until the answer arrives this returns false; once it does, the query is reset whether or
        // not it passes, so the next tick evaluates the script again. The step thus re-asks the
        // page until ok holds or the step times out.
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
        // Evaluates once: a script error is a test failure, but the step is done as soon as any
        // answer comes back.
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
        // The selector is pasted inside single quotes, so it must not itself hold one.
        const auto js = "(function () { var r = document.querySelector('" + selector + "').getBoundingClientRect();"
                        " return [r.left, r.top, r.width, r.height, window.devicePixelRatio]; })()";
        return askPage (js, [this, down] (const juce::var& v)
        {
            const auto origin = editor->getWebView().getScreenPosition();
            // Page pixels are taken as screen pixels; the device pixel ratio is only logged.
            // Example: a web view at (40, 40) and a rect left 100, top 200, width 40, height 100
            // with down 0.8 give (40 + 120, 40 + 280) = (160, 320).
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
        // Audio runs before the editor exists; the timer period is lround(1000 * 512 / 44100) = 12
        // ms.
        audio->start (44100.0);

        // Saved values the page's start-up must put back.
        setFromHost ("tune", 5.0f);
        setFromHost ("choke", 0.0f);

        log.proc = proc.get();
        for (auto* p : Probe::params (*proc))
            p->addListener (&log);

        // editorOwner owns the editor; editor is a non-owning view of the same object.
        editorOwner.reset (proc->createEditorIfNeeded());
        editor = dynamic_cast<RwkEditor*> (editorOwner.get());
        EXPECT_TRUE (editor != nullptr) << "the processor's editor is an RwkEditor";
        // finish() ends the run without steps, which still lets runOnMessageThread's wait return.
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
            // Exactly two changes are expected, tune 0 then choke 1, both before the page said
            // ready.
            EXPECT_TRUE (log.entries.size() == 2 && log.entries[0].id == "tune" && log.entries[0].value == 0.0f
                       && ! log.entries[0].pageReady && log.entries[1].id == "choke"
                       && log.entries[1].value == 1.0f && ! log.entries[1].pageReady) << "the page's start-up sent set tune 0, set choke 1, then ready";
            const auto children = rwk::procwatch::webViewChildrenOf (getpid());
            EXPECT_EQ (children.size(), 1u) << "one web view child runs";
            // The child's pid is kept so finish can check it has ended; -1 when none was found.
            childPid = children.empty() ? -1 : children[0];
            return true;
        });

        script.then ("what the page was given", askPage (
            "JSON.stringify({ inDaw: window.__JUCE__.initialisationData.inDaw, IN_DAW: IN_DAW,"
            " url: location.href, title: document.title, scripts: typeof rwkCore + typeof RWK_TABLE + typeof RwkAudio })",
            [] (const juce::var& v)
            {
                // The answer is a JSON string, parsed here; the scripts field joins three typeof
                // results, hence "functionobjectobject".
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

        // A listener installed earlier in the page has been collecting summaries of every message
        // from the editor; this step re-reads that list each poll until it holds a state followed
        // by at least three ticks.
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
                // Object key order in the page must match PARAM_SPECS order.
                EXPECT_EQ (st["keys"].toString(), ids.joinIntoString (",")) << "the state holds the 26 ids in table order";
                // The float 0.7 widened to double prints as 0.699999988079071, so this checks vol
                // arrives at float precision.
                EXPECT_EQ (st["vol"].toString(), "0.699999988079071") << "vol arrives as " + st["vol"].toString();
                // The message just after the state is taken as the tick to check.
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
        // Polled until the processor's raw value is exactly 1.5.
        script.then ("the processor's ring is 1.5", [this] { return plain ("ring") == 1.5f; });

        script.then ("an on from the page", [this]
        {
            // Watching starts before the send, so the peak before the request covers every block
            // from here to the one that sees it waiting.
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
            // The peak before the request must be exactly zero: nothing sounded until the page's
            // note.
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
            // Watching is reset before the click so the next request block is the click's.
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
        // While help is hidden the script answers "", which fails ok, so the step waits until the
        // panel is shown and names the tiny drum.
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

        // finish runs after the last step, or on the next tick after a step times out.
        script.run ([this] { finish(); });
    }

    // Teardown order: listeners off, the window before the editor it shows but does not own, then
    // the editor and the fake audio, since both use the processor, which goes last.
    void finish()
    {
        for (auto* p : Probe::params (*proc))
            p->removeListener (&log);
        window = nullptr;
        editorOwner = nullptr;
        audio = nullptr;
        // Checked after the editor is destroyed, so the child must end with it.
        EXPECT_TRUE (rwk::procwatch::webViewChildrenOf (getpid()).empty()) << "closing the editor ends its child";
        if (childPid > 0)
        {
            EXPECT_FALSE (rwk::procwatch::running (childPid)) << "the child is gone";
        }
        proc = nullptr;
        // Wakes GoogleTest's thread waiting in runOnMessageThread.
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
        // Made with the default wrapper type, so the page sees a plug-in host.
        proc = std::make_unique<RwkProcessor>();
        editorOwner.reset (proc->createEditorIfNeeded());
        editor = dynamic_cast<RwkEditor*> (editorOwner.get());
        window = std::make_unique<EditorWindow> (editor);

        script.then ("the page says ready", [this] { return editor->isPageReady(); });
        script.then ("inDaw", [this]
        {
            // The query is polled directly; only the answer's value is compared, not its error.
            if (! q.poll (*editor, "JSON.stringify([window.__JUCE__.initialisationData.inDaw, IN_DAW])"))
                return false;
            EXPECT_EQ (q.value.toString(), "[[true],true]") << "a plug-in's page gets inDaw [true]: " + q.value.toString();
            return true;
        });
        // Same teardown order as PageRun: window, editor, then processor.
        script.run ([this]
        {
            window = nullptr;
            editorOwner = nullptr;
            proc = nullptr;
            finished();
        });
    }
};
} // namespace

// Start-up, messages both ways, a click, screenshots.
TEST (WebView, StandalonePageStartsTalksAndPlays)
{
    // The folder is found on GoogleTest's thread and passed by value to PageRun::start.
    runOnMessageThread<PageRun> (artifactsFolder());
}

// The page as a plug-in host sees it.
TEST (WebView, PluginPageKnowsItIsInAHost)
{
    runOnMessageThread<PluginRun>();
}
