// Cost of the whole block processing at 48 kHz, stereo, in blocks of 64, 128
// and 512 samples, playing a dense pattern: about 20 hits a second over all
// seven instruments, both kinds of hit, varying velocity, the mod wheel moving
// now and then.
//
//   BM_ProcessorBlock   processBlock as the host calls it: engine, room,
//                       compressor, gains, limiter, level and status
//   BM_ProcessorEngine  the engine alone, driven with the same events and cut
//                       into the same pieces as processBlock cuts it; with what
//                       sounds on average: ring modes (per_mode is the time per
//                       mode and sample), voices with late noise, and those of
//                       them whose loudest band lies under -80 dB (late_quiet)
// The block and engine cases run once for each width of the engine's inner
// loops (second argument: 1 SSE2, 2 AVX2, 3 AVX-512).
//
//   BM_ProcessorBlockLargeRoom  processBlock with the largest room at small
//                       blocks (32 at 48 kHz, 64 at 192 kHz) and at 512
//   BM_ProcessorRoom    the room's convolution alone (default size 0.3,
//                       38918 samples a channel) on a stereo block
//   BM_RoomBuild        one build of the room's response at size 1 (the
//                       longest) at 48, 96, 192 and 384 kHz, as the timer runs
//                       it while `size` moves
//
// BM_RoomBuild's playedSeconds: one build's time over the time processBlock
// takes for one second of the dense pattern (48 kHz, blocks of 512), measured
// in the same run.
// rtf: seconds of audio per second of one core. The engine's and the room's
// shares of a block are 1/rtf of their case over 1/rtf of the whole.

#include "processor/RwkProcessor.h"
#include "../tests/support/ProcessorProbe.h"

#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double RATE = 48000.0;
constexpr long STEP = 2400;                 // one hit per 50 ms
constexpr long CYCLE = (long) RATE * 10;    // the pattern repeats every 10 s

struct Hit
{
    int note;
    int velocity;
    int wheel;  // -1: no wheel move with this hit
};

Hit hitAt (long k)
{
    const int keys[2][7] = { { 36, 41, 48, 53, 60, 65, 72 }, { 37, 42, 49, 54, 61, 66, 73 } };
    const int drum = (int) ((k * 3) % 7);
    const bool black = k % 3 == 0;
    const int note = keys[black ? 1 : 0][drum] + (black ? 0 : (int) (k % 3) * 2);
    const int velocity = 38 + (int) ((k * 7) % 10) * 9;
    const int wheel = k % 16 == 0 ? (int) ((k / 16) % 3) * 50 : -1;
    return { note, velocity, wheel };
}

// The events of one block that starts at sample pos of the cycle; step is the
// time between hits in samples (STEP at 48 kHz).
void eventsFor (long pos, int n, juce::MidiBuffer& midi, long step = STEP)
{
    midi.clear();
    for (long t = (pos + step - 1) / step * step; t < pos + n; t += step)
    {
        const Hit h = hitAt (t / step);
        const int at = (int) (t - pos);
        if (h.wheel >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, h.wheel), at);
        midi.addEvent (juce::MidiMessage::noteOn (1, h.note, (juce::uint8) h.velocity), at);
    }
}

// A processor prepared for the block size at the rate, its room at the size
// (the default 0.3 unless given), with the room's response installed.
std::unique_ptr<RwkProcessor> preparedProcessor (int block, double rate = RATE, float size = 0.3f)
{
    auto proc = std::make_unique<RwkProcessor>();
    if (auto* p = proc->getParameters()[rwk::P_SIZE])
        p->setValueNotifyingHost (size);
    proc->prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    // Let the room's loader install the response and finish its cross-fade.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (Probe::room (*proc).getCurrentIRSize() != rwk::roomResponseLength ((double) size, rate)
           && std::chrono::steady_clock::now() < deadline)
    {
        buffer.clear();
        proc->processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    for (int i = 0; i < 24000 / block + 1; ++i)
    {
        buffer.clear();
        proc->processBlock (buffer, midi);
    }
    return proc;
}

// Seconds of one core that one second of the dense pattern costs through
// processBlock, measured once per run.
double denseSecondCost()
{
    static const double cost = [] {
        constexpr int block = 512;
        auto proc = preparedProcessor (block);
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const long total = (long) RATE * 4;
        const auto t0 = std::chrono::steady_clock::now();
        for (long pos = 0; pos < total; pos += block)
        {
            eventsFor (pos % CYCLE, block, midi);
            proc->processBlock (buffer, midi);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - t0;
        return elapsed.count() / ((double) total / RATE);
    }();
    return cost;
}

void setRate (benchmark::State& state, long samples)
{
    state.counters["rtf"] = benchmark::Counter ((double) samples / RATE, benchmark::Counter::kIsRate);
}

// The second argument of the block and engine cases: the width of the engine's
// inner loops.
bool useWidth (benchmark::State& state, RwkEngine& e)
{
    const auto width = (rwk::KernelWidth) state.range (1);
    if (! rwk::processorRuns (width))
    {
        state.SkipWithError ("the processor does not run these kernels");
        return false;
    }
    e.useKernels (width);
    state.SetLabel (e.kernels().name);
    return true;
}

void BM_ProcessorBlock (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto proc = preparedProcessor (n);
    if (! useWidth (state, Probe::engine (*proc)))
        return;
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    long pos = 0, samples = 0;
    for (auto _ : state)
    {
        eventsFor (pos, n, midi);  // a few hundred nanoseconds at most, allocation-free
        proc->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + n) % CYCLE;
        samples += n;
    }
    setRate (state, samples);
    state.counters["voices"] = Probe::engine (*proc).status().nAct;
}

// The largest room (`size` 1) at small blocks, where a live player wants
// them, beside blocks of 512 at the same rate: arguments rate and block. The
// hits come as often per second as at 48 kHz. longest_us is the longest single
// block seen, block_us the block's own duration: a stage that does a big job
// every few blocks shows there although its average is low.
void BM_ProcessorBlockLargeRoom (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int n = (int) state.range (1);
    auto proc = preparedProcessor (n, rate, 1.0f);
    const long step = (long) std::lround (STEP * rate / RATE);
    const long cycle = (long) std::lround (CYCLE * rate / RATE);
    juce::AudioBuffer<float> buffer (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    long pos = 0, samples = 0;
    double longest = 0.0;
    for (auto _ : state)
    {
        eventsFor (pos, n, midi, step);
        const auto t0 = std::chrono::steady_clock::now();
        proc->processBlock (buffer, midi);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
        longest = std::max (longest, took.count());
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        pos = (pos + n) % cycle;
        samples += n;
    }
    state.counters["rtf"] = benchmark::Counter ((double) samples / rate, benchmark::Counter::kIsRate);
    state.counters["longest_us"] = longest * 1e6;
    state.counters["block_us"] = n / rate * 1e6;
}

// One block of the pattern from sample pos of the cycle, through the engine alone,
// cut into pieces at the events as processBlock cuts it; before each piece,
// look (e, piece length) sees the voices as they enter it.
template <class Look>
void playBlock (RwkEngine& e, long pos, int n, float* L, float* R, Look&& look)
{
    int done = 0;
    for (long t = (pos + STEP - 1) / STEP * STEP; t < pos + n; t += STEP)
    {
        const int at = (int) (t - pos);
        if (at > done)
        {
            look (e, at - done);
            e.process (L + done, R + done, at - done);
            done = at;
        }
        const Hit h = hitAt (t / STEP);
        if (h.wheel >= 0)
            e.setParameter (rwk::P_MUTE, (double) ((float) h.wheel / 127.0f));
        e.noteOn (h.note, (double) ((float) h.velocity * (1.0f / 127.0f)));
    }
    if (done < n)
    {
        look (e, n - done);
        e.process (L + done, R + done, n - done);
    }
}

// What sounds in the pattern, per sample on average over its second cycle
// (the first fills the voices): ring modes, voices with late noise, and those
// of them whose loudest band lies under -80 dB, which no one hears but which
// sound on until every band is under the floor.
struct Census
{
    double modes = 0.0, late = 0.0, lateQuiet = 0.0;
};

Census census (int n)
{
    RwkEngine e;
    e.prepare (RATE);
    e.setParameter (rwk::P_VOL, (double) 0.7f);
    std::vector<float> L ((size_t) n), R ((size_t) n);
    Census c;
    bool counting = false;
    auto look = [&] (const RwkEngine& en, int len)
    {
        for (int vi = 0; counting && vi < RwkEngine::NV; ++vi)
        {
            const RwkEngine::Voice& vc = en.voice (vi);
            if (! vc.active() || ! vc.timing().ringReached (len))
                continue;   // the ring and the late noise wait for the ring's start
            c.modes += (double) vc.ringModes().modes().soundingCount() * len;
            const rwk::LateNoise& late = vc.lateNoise();
            if (! late.sounds())
                continue;
            double loudest = 0.0;
            for (int b = 0; b < rwk::NB; ++b)
                loudest = std::max (loudest, (0.0 + late.level (b)) + late.level (rwk::NB + b));
            c.late += len;
            c.lateQuiet += loudest < 1e-4 ? len : 0;
        }
    };
    for (long pos = 0; pos < 2 * CYCLE; pos += n)
    {
        counting = pos >= CYCLE;
        playBlock (e, pos % CYCLE, n, L.data(), R.data(), look);
    }
    const double samples = (double) (CYCLE / n * n);
    return { c.modes / samples, c.late / samples, c.lateQuiet / samples };
}

void BM_ProcessorEngine (benchmark::State& state)
{
    const int n = (int) state.range (0);
    RwkEngine e;
    if (! useWidth (state, e))
        return;
    e.prepare (RATE);
    e.setParameter (rwk::P_VOL, (double) 0.7f);
    std::vector<float> L ((size_t) n), R ((size_t) n);
    const unsigned csr = _mm_getcsr();
    _mm_setcsr (csr | 0x8040);
    const Census sounding = census (n);
    long pos = 0, samples = 0;
    for (auto _ : state)
    {
        playBlock (e, pos, n, L.data(), R.data(), [] (const RwkEngine&, int) {});
        benchmark::DoNotOptimize (L.data());
        pos = (pos + n) % CYCLE;
        samples += n;
    }
    _mm_setcsr (csr);
    setRate (state, samples);
    // per_mode: the time per ring mode and sample, beside BM_BareRecursionAvx2's.
    state.counters["modes"] = sounding.modes;
    state.counters["per_mode"] = benchmark::Counter ((double) samples * sounding.modes,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["late_voices"] = sounding.late;
    state.counters["late_quiet"] = sounding.lateQuiet;
}

void BM_ProcessorRoom (benchmark::State& state)
{
    const int n = (int) state.range (0);
    auto proc = preparedProcessor (n);
    juce::AudioBuffer<float> noise (2, n), send (2, n);
    juce::Random rnd (5);
    long samples = 0;
    const unsigned csr = _mm_getcsr();
    _mm_setcsr (csr | 0x8040);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            noise.setSample (c, i, rnd.nextFloat() * 0.2f - 0.1f);
    for (auto _ : state)
    {
        // The room replaces its input, as in the block, so the send is filled
        // afresh each time (as the block copies its mix into it).
        send.copyFrom (0, 0, noise, 0, 0, n);
        send.copyFrom (1, 0, noise, 1, 0, n);
        juce::dsp::AudioBlock<float> block (send);
        Probe::room (*proc).process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (send.getReadPointer (0));
        samples += n;
    }
    _mm_setcsr (csr);
    setRate (state, samples);
}
void BM_RoomBuild (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const double dense = denseSecondCost();
    for (auto _ : state)
    {
        auto ir = rwk::makeRoomResponse (1.0, rate);
        benchmark::DoNotOptimize (ir.getReadPointer (1));
    }
    // Elapsed time per (iterations x dense second): builds in played seconds.
    state.counters["playedSeconds"] = benchmark::Counter ((double) state.iterations() * dense,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

// Blocks of 64, 128 and 512 samples, each with the SSE2, AVX2 and AVX-512 loops.
#define WIDTH_CASE(fn)                                                                               \
    BENCHMARK (fn)                                                                                   \
        ->ArgsProduct ({ { 64, 128, 512 },                                                           \
                         { (long) rwk::KernelWidth::sse2, (long) rwk::KernelWidth::avx2,             \
                           (long) rwk::KernelWidth::avx512 } })                                      \
        ->Unit (benchmark::kMicrosecond)

WIDTH_CASE (BM_ProcessorBlock);
WIDTH_CASE (BM_ProcessorEngine);
BENCHMARK (BM_ProcessorBlockLargeRoom)
    ->Args ({ 48000, 32 })->Args ({ 48000, 512 })->Args ({ 192000, 64 })->Args ({ 192000, 512 })
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorRoom)->Arg (64)->Arg (128)->Arg (512)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RoomBuild)->Arg (48000)->Arg (96000)->Arg (192000)->Arg (384000)->Unit (benchmark::kMillisecond);
