#include <gtest/gtest.h>

#include "editor/RwkPageMessages.h"
#include "processor/RwkProcessor.h"
#include "../support/ProcessorProbe.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Request
{
    int type;
    int note;
    float value;
};

// What the editor keeps and does, without a web view: the emitted messages are
// collected, the clipboard is a list.
struct PageFixture : ::testing::Test
{
    RwkProcessor proc;
    bool pageReady = false;
    int lastStateVersion = 0;
    std::vector<juce::var> emitted;
    std::vector<juce::String> copied;

    void emit (juce::DynamicObject::Ptr m) { emitted.emplace_back (m.get()); }
    void sendState() { emit (rwk::page::makeState (proc, lastStateVersion)); }

    void send (const juce::var& payload)
    {
        rwk::page::handleMessage (proc, payload, pageReady, lastStateVersion,
                                  [this] { sendState(); },
                                  [this] (const juce::String& t) { copied.push_back (t); });
    }

    void sendJson (const char* json) { send (juce::JSON::parse (json)); }

    void timer()
    {
        rwk::page::timerStep (proc, pageReady, lastStateVersion,
                              [this] { sendState(); },
                              [this] (juce::DynamicObject::Ptr m) { emit (m); });
    }

    std::vector<Request> takeRequests()
    {
        std::vector<Request> out;
        Probe::requests (proc).drain ([&] (const UiMessage& m) { out.push_back ({ m.type, m.note, m.value }); });
        return out;
    }

    float plain (const char* id) { return proc.getValueTreeState().getRawParameterValue (id)->load(); }

    void setFromHost (const char* id, float value)
    {
        auto* p = proc.getValueTreeState().getParameter (id);
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    std::vector<std::string> types() const
    {
        std::vector<std::string> t;
        for (const auto& m : emitted)
            t.push_back (m["t"].toString().toStdString());
        return t;
    }
};

struct HostSpy : juce::AudioProcessorListener
{
    std::vector<std::pair<int, float>> changes;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { changes.emplace_back (index, v); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};
} // namespace

TEST_F (PageFixture, EachRequestMessageQueuesOneRecord)
{
    struct Case
    {
        const char* json;
        int type, note;
        float value;
    };
    const Case cases[] = {
        { R"({"t":"on","n":60,"v":0.8})",         UiMessageType::noteOn, 60, 0.8f },
        { R"({"t":"on","n":60.9,"v":1})",         UiMessageType::noteOn, 60, 1.0f },
        { R"({"t":"on","n":-3.7,"v":0.5})",       UiMessageType::noteOn, -3, 0.5f },
        { R"({"t":"on","v":0.5})",                UiMessageType::noteOn, 0, 0.5f },
        { R"({"t":"on","n":60})",                 UiMessageType::noteOn, 60, 0.0f },
        { R"({"t":"on","n":1e30,"v":0.1})",       UiMessageType::noteOn, INT_MAX, 0.1f },
        { R"({"t":"on","n":-1e30,"v":0.1})",      UiMessageType::noteOn, INT_MIN, 0.1f },
        { R"({"t":"off","n":64,"v":0.9})",        UiMessageType::noteOff, 64, 0.0f },
        { R"({"t":"off"})",                       UiMessageType::noteOff, 0, 0.0f },
        { R"({"t":"cc","v":0.25,"n":7})",         UiMessageType::controller, 0, 0.25f },
        { R"({"t":"at","v":0.5})",                UiMessageType::aftertouch, 0, 0.5f },
        { R"({"t":"bend","v":-0.3})",             UiMessageType::pitchBend, 0, -0.3f },
        { R"({"t":"bend","v":5})",                UiMessageType::pitchBend, 0, 5.0f },
        { R"({"t":"sus","v":0.5})",               UiMessageType::sustain, 0, 1.0f },
        { R"({"t":"sus","v":true})",              UiMessageType::sustain, 0, 1.0f },
        { R"({"t":"sus","v":0})",                 UiMessageType::sustain, 0, 0.0f },
        { R"({"t":"sus","v":false})",             UiMessageType::sustain, 0, 0.0f },
        { R"({"t":"sus"})",                       UiMessageType::sustain, 0, 0.0f },
        { R"({"t":"panic","n":60,"v":1})",        UiMessageType::panic, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        sendJson (c.json);
        const auto got = takeRequests();
        ASSERT_EQ (got.size(), 1u);
        EXPECT_EQ (got[0].type, c.type);
        EXPECT_EQ (got[0].note, c.note);
        EXPECT_EQ (got[0].value, c.value); // narrowed to single precision, nothing clamped
    }

    EXPECT_TRUE (emitted.empty());
    EXPECT_FALSE (pageReady);
}

TEST_F (PageFixture, AValueThatIsNoNumberQueuesNothing)
{
    // The framework reads such text as a number that is none; an infinity is
    // still a number, clamped where the value is used.
    const char* payloads[] = {
        R"({"t":"bend","v":"nan"})", R"({"t":"bend","v":"-nan"})", R"({"t":"bend","v":"NaN"})",
        R"({"t":"on","n":60,"v":"nan"})", R"({"t":"cc","v":"nan"})", R"({"t":"at","v":"nan"})",
    };
    for (const char* json : payloads)
    {
        SCOPED_TRACE (json);
        sendJson (json);
        EXPECT_TRUE (takeRequests().empty());
    }

    sendJson (R"({"t":"bend","v":"1e999"})");
    const auto got = takeRequests();
    ASSERT_EQ (got.size(), 1u);
    EXPECT_EQ (got[0].value, std::numeric_limits<float>::infinity());
}

TEST_F (PageFixture, UnknownTypesAndPayloadsThatAreNoObjectsDoNothing)
{
    const auto before = proc.currentStateVersion();
    const char* payloads[] = {
        R"({"t":"Ready"})", R"({"t":"ON","n":60,"v":1})", R"({"t":"Set","k":"vol","v":0})",
        R"({"t":"noteOn","n":60,"v":1})", R"({"T":"on","n":60,"v":1})", R"({"t":""})", R"({})",
        R"([{"t":"on","n":60,"v":1}])", R"("on")", "42", "null", R"({"t":["on"],"n":60})",
    };

    for (const char* json : payloads)
    {
        SCOPED_TRACE (json);
        sendJson (json);
        EXPECT_TRUE (takeRequests().empty());
    }

    send (juce::var());
    EXPECT_TRUE (takeRequests().empty());
    EXPECT_TRUE (emitted.empty());
    EXPECT_TRUE (copied.empty());
    EXPECT_FALSE (pageReady);
    EXPECT_EQ (lastStateVersion, 0);
    EXPECT_EQ (proc.currentStateVersion(), before);
}

TEST_F (PageFixture, SetChangesTheNamedParameterThroughTheHostAndCountsItsOwnChangeAsSent)
{
    HostSpy host;
    proc.addListener (&host);

    struct Case
    {
        const char* json;
        const char* id;   // the parameter to look at
        float expected;   // its plain value afterwards
        bool changes;     // whether the host hears of it
    };
    const Case cases[] = {
        { R"({"t":"set","k":"ring","v":1.5})",    "ring",  1.5f,  true },
        { R"({"t":"set","k":"vol","v":2})",       "vol",   1.0f,  true },  // clamped by the parameter
        { R"({"t":"set","k":"tune","v":-40})",    "tune", -12.0f, true },
        { R"({"t":"set","k":"ring"})",            "ring",  0.25f, true },  // a missing v is 0, clamped
        { R"({"t":"set","k":"wet","v":0.1})",     "wet",   0.1f,  true },  // narrowed before mapping
        { R"({"t":"set","k":"Vol","v":0.2})",     "vol",   1.0f,  false },
        { R"({"t":"set","k":"volume","v":0.2})",  "vol",   1.0f,  false },
        { R"({"t":"set","v":0.2})",               "vol",   1.0f,  false },
        { R"({"t":"set","k":"vol","v":"nan"})",   "vol",   1.0f,  false }, // text that reads as no number
        { R"({"t":"set","k":"vol","v":"0.5"})",   "vol",   0.5f,  true },  // the framework reads text as a number
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        host.changes.clear();
        lastStateVersion = proc.currentStateVersion();  // the page is up to date

        sendJson (c.json);

        EXPECT_FLOAT_EQ (plain (c.id), c.expected);
        EXPECT_EQ (! host.changes.empty(), c.changes);
        EXPECT_EQ (lastStateVersion, proc.currentStateVersion());
    }

    // No gesture is begun or ended, no request is queued, nothing goes back to the page.
    EXPECT_TRUE (takeRequests().empty());
    EXPECT_TRUE (emitted.empty());
    proc.removeListener (&host);
}

TEST_F (PageFixture, ReadyAnswersAtOnceWithTheWholeStateInTableOrder)
{
    setFromHost ("ring", 1.3f);
    sendJson (R"({"t":"ready"})");

    ASSERT_TRUE (pageReady);
    ASSERT_EQ (emitted.size(), 1u);
    const auto& m = emitted[0];
    EXPECT_EQ (m["t"].toString(), "state");
    EXPECT_EQ (lastStateVersion, proc.currentStateVersion());

    auto* p = m["p"].getDynamicObject();
    ASSERT_NE (p, nullptr);
    const auto& props = p->getProperties();
    ASSERT_EQ (props.size(), rwk::NUM_PARAMS);
    for (int i = 0; i < rwk::NUM_PARAMS; ++i)
    {
        EXPECT_EQ (props.getName (i).toString(), juce::String (rwk::PARAM_SPECS[i].id));
        ASSERT_TRUE (props.getValueAt (i).isDouble()) << rwk::PARAM_SPECS[i].id;
        // The single-precision value widened, never the design default as a double.
        EXPECT_EQ ((double) props.getValueAt (i), (double) Probe::rawValues (proc)[(size_t) i]->load());
    }
    EXPECT_EQ ((double) p->getProperty ("vol"), (double) 0.7f);
    EXPECT_EQ ((double) p->getProperty ("ring"), (double) 1.3f);

    // As the framework writes it to the page.
    const auto json = juce::JSON::toString (m, true);
    EXPECT_TRUE (json.startsWith (R"({"t": "state", "p": {"mute": 0.0, "velCurve": 0.5,)")) << json;
    EXPECT_TRUE (json.contains (R"("vol": 0.699999988079071,)")) << json;
    EXPECT_TRUE (json.contains (R"("ring": 1.299999952316284,)")) << json;

    // A reloaded page says "ready" again and gets it all again.
    sendJson (R"({"t":"ready"})");
    EXPECT_EQ (types(), (std::vector<std::string> { "state", "state" }));
}

TEST_F (PageFixture, NothingGoesToThePageBeforeReady)
{
    setFromHost ("ring", 1.7f);
    Probe::level (proc).store (0.5f);

    for (int i = 0; i < 5; ++i)
        timer();
    sendJson (R"({"t":"set","k":"vol","v":0.3})");
    timer();

    EXPECT_TRUE (emitted.empty());
    // The timer read nothing either: the level waits for the first tick.
    EXPECT_EQ (Probe::level (proc).load(), 0.5f);
}

TEST_F (PageFixture, StateGoesOutBeforeTheTickOnlyWhenTheVersionMoved)
{
    sendJson (R"({"t":"ready"})");
    timer();
    EXPECT_EQ (types(), (std::vector<std::string> { "state", "tick" })) << "no second state without a change";

    // A change from the host: state, then tick, in the same timer call.
    emitted.clear();
    setFromHost ("strike", 1.5f);
    timer();
    ASSERT_EQ (types(), (std::vector<std::string> { "state", "tick" }));
    EXPECT_EQ ((double) emitted[0]["p"]["strike"], 1.5);
    timer();
    EXPECT_EQ (types(), (std::vector<std::string> { "state", "tick", "tick" }));

    // The page's own change is not sent back.
    emitted.clear();
    sendJson (R"({"t":"set","k":"vol","v":0.4})");
    timer();
    EXPECT_EQ (types(), (std::vector<std::string> { "tick" }));

    // A host change followed by a page "set" before the timer still goes out
    // at the next tick, with the page's own value beside it.
    emitted.clear();
    setFromHost ("pan", -0.5f);
    sendJson (R"({"t":"set","k":"vol","v":0.5})");
    timer();
    ASSERT_EQ (types(), (std::vector<std::string> { "state", "tick" }));
    EXPECT_EQ ((double) emitted[0]["p"]["pan"], -0.5);
    EXPECT_EQ ((double) emitted[0]["p"]["vol"], 0.5);

    // So it does when the "set" names no parameter.
    emitted.clear();
    setFromHost ("pan", 0.5f);
    sendJson (R"({"t":"set","k":"PAN","v":0})");
    timer();
    EXPECT_EQ (types(), (std::vector<std::string> { "state", "tick" }));
}

// The host sets the room size; the page then moves another control before the
// next tick. The page still learns the host's value at that tick, and once.
TEST_F (PageFixture, AHostChangeBeforeAPageSetReachesThePageAtTheNextTick)
{
    sendJson (R"({"t":"ready"})");
    timer();
    emitted.clear();

    setFromHost ("size", 0.9f);
    sendJson (R"({"t":"set","k":"ring","v":1.5})");
    for (int i = 0; i < 30; ++i)
        timer();

    ASSERT_EQ (emitted.size(), 31u);
    const auto t = types();
    EXPECT_EQ (t[0], "state");
    EXPECT_EQ ((double) emitted[0]["p"]["size"], (double) 0.9f);
    EXPECT_EQ ((double) emitted[0]["p"]["ring"], 1.5);
    EXPECT_EQ (std::count (t.begin(), t.end(), "state"), 1);
}

// A change from the host can land on another thread while the page's own
// change is being made: here, while the host hears of the page's change, as
// a host's automation on the audio thread could. The page is sent it; the
// page's change alone is not sent back.
TEST_F (PageFixture, AHostChangeWhileThePageSetsIsNotMistakenForThePageOwn)
{
    struct Meddler : juce::AudioProcessorListener
    {
        PageFixture& f;
        const char* id;
        float value;
        bool armed = true;
        Meddler (PageFixture& fixture, const char* i, float v) : f (fixture), id (i), value (v) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (index == rwk::P_RING && std::exchange (armed, false))
                f.setFromHost (id, value);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    struct Case
    {
        const char* what;
        const char* hostId;  // what the host changes while the page sets ring
        float hostValue;
        const char* json;    // the page's change of ring, from 1
        float ring;          // ring afterwards
    };
    const Case cases[] = {
        { "another parameter",                          "pan",  -0.5f, R"({"t":"set","k":"ring","v":1.5})", 1.5f },
        { "the same parameter, just after",             "ring",  0.5f, R"({"t":"set","k":"ring","v":1.5})", 0.5f },
        { "another, while the page's set is no change", "pan",  0.25f, R"({"t":"set","k":"ring","v":1})", 1.0f },
        { "the same, while the page's set is no change", "ring", 0.5f, R"({"t":"set","k":"ring","v":1})", 0.5f },
    };

    sendJson (R"({"t":"ready"})");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setFromHost ("ring", 1.0f);
        setFromHost ("pan", 0.0f);
        timer();
        emitted.clear();

        // Without the host's change, the page's own is not sent back.
        sendJson (R"({"t":"set","k":"ring","v":1.25})");
        sendJson (R"({"t":"set","k":"ring","v":1})");
        timer();
        ASSERT_EQ (types(), (std::vector<std::string> { "tick" }));
        emitted.clear();

        Meddler meddler (*this, c.hostId, c.hostValue);
        proc.addListener (&meddler);
        sendJson (c.json);
        proc.removeListener (&meddler);
        ASSERT_FALSE (meddler.armed);

        EXPECT_EQ (plain ("ring"), c.ring);
        timer();
        ASSERT_EQ (types(), (std::vector<std::string> { "state", "tick" }));
        EXPECT_EQ ((double) emitted[0]["p"][c.hostId], (double) c.hostValue);
        EXPECT_EQ ((double) emitted[0]["p"]["ring"], (double) c.ring);
    }
}

TEST_F (PageFixture, TickCarriesLevelRateStatusAndWaveOldestFirst)
{
    sendJson (R"({"t":"ready"})");
    emitted.clear();

    Probe::level (proc).store (0.7f);
    Probe::load (proc).store (0.25f);
    for (int i = 0; i < RwkMeters::VIZ_SIZE; ++i)
        Probe::viz (proc)[(size_t) i].store ((float) i + 0.1f);
    for (int i = 0; i < RwkMeters::WAVE_SIZE; ++i)
        Probe::wave (proc)[(size_t) i].store ((float) i / 4096.0f);
    Probe::wave (proc)[5].store (0.7f);
    Probe::waveWritePos (proc).store (2000);

    timer();
    ASSERT_EQ (types(), (std::vector<std::string> { "tick" }));
    const auto& tick = emitted[0];

    auto* obj = tick.getDynamicObject();
    ASSERT_NE (obj, nullptr);
    const auto& props = obj->getProperties();
    ASSERT_EQ (props.size(), 5);
    const char* order[] = { "t", "level", "rate", "viz", "wave" };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (props.getName (i).toString(), juce::String (order[i]));

    EXPECT_EQ ((double) tick["level"], (double) 0.7f);
    EXPECT_EQ (Probe::level (proc).load(), 0.0f) << "the level is taken and cleared";

    // No rate recorded yet.
    EXPECT_EQ (proc.getSampleRate(), 0.0);
    EXPECT_EQ ((double) tick["rate"], 48000.0);

    const auto* viz = tick["viz"].getArray();
    ASSERT_NE (viz, nullptr);
    ASSERT_EQ (viz->size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ ((double) (*viz)[i], i == 3 ? (double) 0.25f : (double) ((float) i + 0.1f)) << "viz " << i;

    const auto* wave = tick["wave"].getArray();
    ASSERT_NE (wave, nullptr);
    ASSERT_EQ (wave->size(), 2048);
    EXPECT_EQ ((double) (*wave)[0], 2000.0 / 4096.0);
    EXPECT_EQ ((double) (*wave)[47], 2047.0 / 4096.0);
    EXPECT_EQ ((double) (*wave)[48], 0.0);
    EXPECT_EQ ((double) (*wave)[53], (double) 0.7f);
    EXPECT_EQ ((double) (*wave)[2047], 1999.0 / 4096.0);

    // Two ticks with no audio between: the second carries level 0. A recorded
    // rate is sent as it is.
    proc.setRateAndBufferSizeDetails (44100.0, 512);
    timer();
    EXPECT_EQ ((double) emitted[1]["level"], 0.0);
    EXPECT_EQ ((double) emitted[1]["rate"], 44100.0);

    // A rate the processor plays at 48 kHz is sent as 48 kHz, and the tick
    // stays text the page can read.
    for (double odd : { 1e-300, (double) INFINITY, 1e300, 4000.0 })
    {
        proc.setRateAndBufferSizeDetails (odd, 512);
        timer();
        EXPECT_EQ ((double) emitted.back()["rate"], 48000.0) << odd;
        EXPECT_TRUE (juce::JSON::parse (juce::JSON::toString (emitted.back(), true)).isObject()) << odd;
    }
}

TEST_F (PageFixture, CopyPutsTheTextOnTheClipboard)
{
    sendJson (R"({"t":"copy","text":"Rattlewick 1.0\nvol 70%"})");
    sendJson (R"({"t":"copy"})");
    ASSERT_EQ (copied.size(), 2u);
    EXPECT_EQ (copied[0], "Rattlewick 1.0\nvol 70%");
    EXPECT_EQ (copied[1], "");
    EXPECT_TRUE (takeRequests().empty());
}

TEST_F (PageFixture, AFullQueueDropsRequestsWithoutComplaint)
{
    for (int i = 0; i < 600; ++i)
        sendJson (R"({"t":"on","n":60,"v":0.5})");
    EXPECT_EQ (takeRequests().size(), 511u);
}
