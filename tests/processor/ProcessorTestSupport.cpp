/*
 * Helpers that drive a RwkProcessor by hand, with no host. Parameters are set and read by table
 * index through the probe's cached pointers. The helpers also build MIDI buffers and state blocks,
 * run blocks of silence, and read the waveform ring. settleRoom waits for the convolution room to
 * take a new response, and referenceEngine with renderPieces gives a separately driven engine to
 * compare output against.
 */
#include "ProcessorTestSupport.h"

#include <chrono>
#include <thread>

namespace rwktest
{
std::unique_ptr<RwkProcessor> makeProcessor()
{
    return std::make_unique<RwkProcessor>();
}

// The index is in table order; the same normalising path the host uses.
void setPlain (RwkProcessor& proc, int index, float value)
{
    auto* param = Probe::params (proc)[(size_t) index];
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Reads the raw atomic the audio side reads, not the parameter object.
float plain (const RwkProcessor& proc, int index)
{
    return Probe::rawValues (proc)[(size_t) index]->load();
}

void addNoteOn (juce::MidiBuffer& midi, int pos, int note, int velocity, int channel)
{
    midi.addEvent (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), pos);
}

void addController (juce::MidiBuffer& midi, int pos, int controller, int value, int channel)
{
    midi.addEvent (juce::MidiMessage::controllerEvent (channel, controller, value), pos);
}

void addPitchWheel (juce::MidiBuffer& midi, int pos, int lsb, int msb, int channel)
{
    // Channel 1 to 16 goes into the low nibble as 0 to 15, so channel 1 gives status 0xE0,
    // followed by the LSB and MSB bytes.
    addBytes (midi, pos, { 0xE0 | (channel - 1), lsb, msb });
}

// Each int is cut to 8 bits, and the buffer receives exactly these bytes with no check that they
// form a valid message.
void addBytes (juce::MidiBuffer& midi, int pos, std::initializer_list<int> bytes)
{
    std::vector<juce::uint8> data;
    for (int b : bytes)
        data.push_back ((juce::uint8) b);
    midi.addEvent (data.data(), (int) data.size(), pos);
}

// Magic and length go in host byte order, and the length written here counts the terminating zero.
juce::MemoryBlock wrapStateText (const std::string& xml)
{
    juce::MemoryBlock block;
    const uint32_t magic = 0x21324356;  // "VC2!"
    const uint32_t len = (uint32_t) xml.size() + 1;
    block.append (&magic, 4);
    block.append (&len, 4);
    block.append (xml.data(), xml.size());
    const char zero = 0;
    block.append (&zero, 1);
    return block;
}

// The MIDI buffer is taken by value, so whatever the processor does to it leaves the caller's
// buffer unchanged.
juce::AudioBuffer<float> runBlock (RwkProcessor& proc, int n, juce::MidiBuffer midi, int chans)
{
    juce::AudioBuffer<float> buffer (chans, n);
    buffer.clear();
    proc.processBlock (buffer, midi);
    return buffer;
}

void runSilence (RwkProcessor& proc, int samples, int blockSize, int chans)
{
    juce::AudioBuffer<float> buffer (chans, blockSize);
    juce::MidiBuffer midi;
    // Whole blocks only: the total is rounded up to a multiple of blockSize (1000 samples at 128
    // runs 8 blocks, 1024 samples), and zero or fewer runs none.
    for (int done = 0; done < samples; done += blockSize)
    {
        buffer.clear();
        proc.processBlock (buffer, midi);
    }
}

std::vector<float> waveTail (const RwkProcessor& proc, int count)
{
    std::vector<float> out ((size_t) count);
    const int end = Probe::waveWritePos (proc).load();
    for (int i = 0; i < count; ++i)
    {
        // end is treated as one past the newest sample; adding WAVE_SIZE keeps the index
        // non-negative and the mask wraps it, which needs WAVE_SIZE to be a power of two (end 3,
        // count 5, size 1024: first index 1022).
        const int idx = (end - count + i + RwkMeters::WAVE_SIZE) & (RwkMeters::WAVE_SIZE - 1);
        out[(size_t) i] = Probe::wave (proc)[(size_t) idx].load();
    }
    return out;
}

bool settleRoom (RwkProcessor& proc, int expectedSize, int blockSize, int chans)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (300);
    // Both conditions must clear: the room holds a response of the expected size and nothing is
    // still waiting to be handed over.
    while (Probe::room (proc).getCurrentIRSize() != expectedSize || Probe::roomHandOver (proc).isWaiting())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        runSilence (proc, blockSize, blockSize, chans);
        // The short sleep gives the loader thread time between polling blocks.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // The room cross-fades to a new response over 50 ms.
    runSilence (proc, 12000, blockSize, chans);
    return true;
}

std::unique_ptr<RwkEngine> referenceEngine (const RwkProcessor& proc, double sampleRate)
{
    auto engine = std::make_unique<RwkEngine>();
    engine->prepare (sampleRate);
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        engine->setParameter (j, rwk::clamp ((double) plain (proc, j), rwk::PARAM_SPECS[j].min, rwk::PARAM_SPECS[j].max));
    return engine;
}

// Both channels are sized from the sum of the pieces, so the writes stay in bounds; each piece is
// processed at its own offset.
void renderPieces (RwkEngine& engine, std::vector<float>& L, std::vector<float>& R,
                   std::initializer_list<int> pieces)
{
    int total = 0;
    for (int k : pieces)
        total += k;
    L.assign ((size_t) total, 0.0f);
    R.assign ((size_t) total, 0.0f);
    int at = 0;
    for (int k : pieces)
    {
        engine.process (L.data() + at, R.data() + at, k);
        at += k;
    }
}
} // namespace rwktest
