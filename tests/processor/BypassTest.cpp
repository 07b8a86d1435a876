#include "ProcessorTestSupport.h"

#include <cmath>
#include <string>

using namespace rwktest;

// The host's bypass, as the framework's VST3 wrapper delivers it: blocks go to
// processBlockBypassed instead of processBlock while it is on. One processor is
// switched, a twin is never switched; with the room's send at zero both render
// the same samples bit for bit, so the switched output can be compared with
// what it would have been.
namespace
{
constexpr double RATE = 48000.0;
constexpr int BLOCK = 256;
constexpr int FADE = 240;  // 5 ms

struct BypassCase
{
    const char* name;
    int note;
    int chans;
    int onBlock;   // first bypassed block
    int offBlock;  // first block heard again
    bool requests; // the page plays notes while bypassed
    int rehitBlock; // a second MIDI hit while bypassed, or -1
};

const BypassCase CASES[] = {
    { "cymbal ringing, stereo", 72, 2, 60, 250, false, -1 },
    { "cymbal ringing, mono", 72, 1, 60, 250, false, -1 },
    { "low drum, stereo", 36, 2, 20, 120, false, 112 },
    { "low drum, mono", 36, 1, 20, 120, false, 112 },
    { "middle drum, page notes while bypassed", 48, 2, 30, 200, true, -1 },
};

std::unique_ptr<RwkProcessor> twin()
{
    auto proc = makeProcessor();
    setPlain (*proc, rwk::P_WET, 0.0f);
    setPlain (*proc, rwk::P_VOL, 0.9f);
    proc->prepareToPlay (RATE, BLOCK);
    return proc;
}

float largestStep (const std::vector<float>& x, int from, int to)
{
    float m = 0.0f;
    for (int i = std::max (1, from); i < std::min ((int) x.size(), to); ++i)
        m = std::max (m, std::abs (x[(size_t) i] - x[(size_t) (i - 1)]));
    return m;
}
} // namespace

TEST (Bypass, NoStepAtEitherSwitchAndTheInstrumentKeepsItsTime)
{
    for (const auto& c : CASES)
    {
        SCOPED_TRACE (c.name);
        auto switched = twin();
        auto plain = twin();
        const int blocks = c.offBlock + 60;
        std::vector<float> out[2][2];  // [processor][channel]

        for (int b = 0; b < blocks; ++b)
        {
            const bool bypassed = b >= c.onBlock && b < c.offBlock;
            if (c.requests && bypassed && b % 10 == 0)
                for (auto* p : { switched.get(), plain.get() })
                    p->postUiMessage (UiMessageType::noteOn, 48 + (b / 10) % 6, 0.8f);

            for (int k = 0; k < 2; ++k)
            {
                auto& proc = k == 0 ? *switched : *plain;
                juce::MidiBuffer midi;
                if (b == 2 || b == c.rehitBlock)
                    addNoteOn (midi, 17, c.note, 110);
                juce::AudioBuffer<float> buffer (c.chans, BLOCK);
                buffer.clear();
                if (k == 0 && bypassed)
                    proc.processBlockBypassed (buffer, midi);
                else
                    proc.processBlock (buffer, midi);
                for (int ch = 0; ch < c.chans; ++ch)
                    out[k][ch].insert (out[k][ch].end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + BLOCK);
            }
            if (c.requests && bypassed)
            {
                ASSERT_EQ (Probe::requests (*switched).waiting(), 0) << "block " << b;
            }
        }

        const int on = c.onBlock * BLOCK, off = c.offBlock * BLOCK;
        for (int ch = 0; ch < c.chans; ++ch)
        {
            const auto& got = out[0][ch];
            const auto& heard = out[1][ch];

            // Something sounds at both switches, or the case shows nothing.
            ASSERT_GT (largestStep (heard, on - 64, on + FADE), 0.003f);
            ASSERT_GT (largestStep (heard, off - 64, off + FADE), 0.003f);

            for (const int at : { on, off })
            {
                const float stepGot = largestStep (got, at - 64, at + 2 * FADE);
                const float stepHeard = largestStep (heard, at - 64, at + 2 * FADE);
                RecordProperty (std::string (c.name) + (at == on ? " on" : " off") + " ch" + std::to_string (ch),
                                std::to_string (stepGot) + " vs " + std::to_string (stepHeard));
                // A gain moving by 1/240 a sample adds at most that share of the signal.
                EXPECT_LE (stepGot, stepHeard + 1.0f / FADE) << (at == on ? "on" : "off") << " ch " << ch;
            }

            // The output is the unswitched one under one gain: 1 before the
            // bypass, a straight fade to 0, silence, a straight fade back, then
            // the same samples bit for bit.
            for (int i = 0; i < (int) got.size(); ++i)
            {
                const float h = heard[(size_t) i], g = got[(size_t) i];
                if (i < on || i >= off + FADE)
                    ASSERT_EQ (g, h) << "at " << i;
                else if (i >= on + FADE && i < off)
                    ASSERT_EQ (g, 0.0f) << "at " << i;
                else
                {
                    const float gain = i < off ? 1.0f - (float) (i - on + 1) / FADE : (float) (i - off + 1) / FADE;
                    ASSERT_NEAR (g, h * gain, 1e-6f + std::abs (h) * 1e-5f) << "at " << i;
                }
            }
        }
    }
}

// A page request made while bypassed acts in the block it was made in, as
// without a bypass; nothing piles up for the first block heard again.
TEST (Bypass, RequestsActWhileBypassed)
{
    auto proc = twin();
    juce::AudioBuffer<float> buffer (2, BLOCK);
    juce::MidiBuffer midi;
    for (int k = 0; k < 30; ++k)
    {
        proc->postUiMessage (UiMessageType::noteOn, 36 + k, 0.7f);
        proc->postUiMessage (UiMessageType::pitchBend, 0, (float) k / 64.0f);
        buffer.clear();
        proc->processBlockBypassed (buffer, midi);
        EXPECT_EQ (Probe::requests (*proc).waiting(), 0);
        EXPECT_EQ (Probe::engine (*proc).status().lastNote, 36 + k);
        EXPECT_EQ (Probe::engine (*proc).bend(), (double) ((float) k / 64.0f));
    }
    // The first block heard again starts nothing new.
    const int sounding = Probe::engine (*proc).status().nAct;
    buffer.clear();
    proc->processBlock (buffer, midi);
    EXPECT_LE (Probe::engine (*proc).status().nAct, sounding);
}
