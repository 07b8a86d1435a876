/*
 * These tests check that the editor's own message writer gives exactly the framework's JSON text
 * for the same var, and that the event script wraps that text as the framework does. Each tick is
 * built from a fresh processor whose meters are filled through the probe with edge values, then
 * written both ways and compared. Numbers are then checked on their own and in chunked arrays,
 * then the state message and hand-built objects, and finally the script.
 */
#include <gtest/gtest.h>

#include "editor/RwkMessageText.h"
#include "editor/RwkPageMessages.h"
#include "processor/RwkProcessor.h"
#include "../support/ProcessorProbe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// What the framework writes for a message the editor emits: the text that its
// own emitEventIfBrowserIsVisible would send.
juce::String frameworkText (const juce::var& message)
{
    // The true asks for the one-line form with the default decimal places, which is the text being
    // matched byte for byte.
    return juce::JSON::toString (message, true);
}

// Copying the bits avoids an aliasing cast, and any 32-bit pattern, NaNs and infinities included,
// comes out as a float.
float floatFromBits (uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

double doubleFromBits (uint64_t bits)
{
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}

// Floats on both sides of a value, a few steps of the float grid each way,
// with both signs.
std::vector<float> around (float centre, int steps)
{
    // For example, around (1.0f, 1) gives 1, 0.99999994 and 1.0000001, then the same three
    // negated; in general it gives 2 × (1 + 2 × steps) values.
    std::vector<float> out;
    for (float sign : { 1.0f, -1.0f })
    {
        float down = centre, up = centre;
        out.push_back (sign * centre);
        for (int i = 0; i < steps; ++i)
        {
            // Down moves toward zero, so a centre of 0 would only repeat 0.
            down = std::nextafter (down, 0.0f);
            up = std::nextafter (up, std::numeric_limits<float>::infinity());
            out.push_back (sign * down);
            out.push_back (sign * up);
        }
    }
    return out;
}

// The samples are taken in turn from the list, over the whole ring.
std::function<float (int)> cycling (std::vector<float> values)
{
    // The list is captured by copy and indexed modulo its size, so it must not be empty; for
    // example, cycling ({ 0, 0.5 }) alternates across all 2048 samples.
    return [values] (int k) { return values[(size_t) k % values.size()]; };
}

struct TickCase
{
    const char* name;
    std::function<float (int)> sample;
    float level, load;
    std::vector<float> viz;
    double rate; // 0: none recorded
};

std::vector<TickCase> tickCases()
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float denorm = std::numeric_limits<float>::denorm_min();
    const std::vector<float> zeros (RwkMeters::VIZ_SIZE, 0.0f);
    // One value per status slot; load indexes every viz list up to VIZ_SIZE (8), so longer lists
    // such as around (1e-5f, 3), which has 14 values, use only their first eight.
    const std::vector<float> playing { 3.0f, 27.0f, 62.0f, 0.0f, 1.0f, 0.35f, 2.0f, 0.0f };

    // A fixed seed keeps the random cases the same on every run.
    std::mt19937 rng (18);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> randomUnit, randomBits, randomSmall;
    for (int i = 0; i < RwkMeters::WAVE_SIZE; ++i)
    {
        randomUnit.push_back (unit (rng));
        // Raw 32-bit patterns reach NaNs, infinities, denormals and every exponent.
        randomBits.push_back (floatFromBits ((uint32_t) rng()));
        randomSmall.push_back (unit (rng) * 1e-4f);
    }

    // The cases span both signed zeros, denormals, neighbours of 1e-5 and 1e6, where the number
    // form changes, infinities and NaNs in every meter, and rates of infinity, 1e300 and 44100.5;
    // the load 999999.94f is the float just below 1e6.
    return {
        { "silence", cycling ({ 0.0f }), 0.0f, 0.0f, zeros, 0.0 },
        { "silence at 44.1 kHz", cycling ({ 0.0f }), 0.0f, 0.0f, zeros, 44100.0 },
        { "negative zeros", cycling ({ -0.0f, 0.0f, -0.0f }), -0.0f, -0.0f,
          { -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f, -0.0f, 0.0f }, 48000.0 },
        { "a tail of tiny values", cycling ({ 1e-30f, -1e-30f, 1e-20f, -1e-12f, 0.0f, std::numeric_limits<float>::min() }),
          1e-30f, 1e-7f, zeros, 96000.0 },
        { "denormals", cycling ({ denorm, -denorm, 3 * denorm, std::numeric_limits<float>::min() / 2, 0.0f }),
          denorm, 0.0f, zeros, 48000.0 },
        { "around 1e-5", cycling (around (1e-5f, 8)), 1e-5f, 1e-5f, around (1e-5f, 3), 48000.0 },
        { "around 1e-4 to 1e-1", cycling ([] { std::vector<float> v;
                                               // Four centres with four steps each way and both
                                               // signs give 4 × 18 = 72 values.
                                               for (float c : { 1e-4f, 1e-3f, 1e-2f, 1e-1f })
                                                   for (float f : around (c, 4)) v.push_back (f);
                                               return v; }()),
          0.1f, 0.01f, around (1e-3f, 3), 48000.0 },
        { "around 1 to 1e5", cycling ([] { std::vector<float> v;
                                           // Six centres of 18 values each give 108.
                                           for (float c : { 1.0f, 10.0f, 100.0f, 1e3f, 1e4f, 1e5f })
                                               for (float f : around (c, 4)) v.push_back (f);
                                           return v; }()),
          1.0f, 1.0f, playing, 88200.0 },
        { "around 1e6", cycling (around (1e6f, 8)), 1e6f, 999999.94f, around (1e6f, 3), 48000.0 },
        { "whole numbers", cycling ({ 1.0f, -1.0f, 2.0f, 12.0f, 0.5f, -0.25f, 62.0f, 48000.0f }),
          2.0f, 0.0f, playing, 44100.0 },
        { "random sound", cycling (randomUnit), 0.7f, 0.25f, playing, 48000.0 },
        { "random quiet sound", cycling (randomSmall), 1e-4f, 0.02f, playing, 48000.0 },
        { "random bits of every float", cycling (randomBits), 123.456f, 0.999f, playing, 192000.0 },
        { "no numbers", cycling ({ inf, -inf, nan, 0.0f, -nan }), inf, nan, { nan, inf, -inf, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f },
          std::numeric_limits<double>::infinity() },
        { "an odd rate", cycling ({ 0.0f, 0.5f }), 0.0f, 0.0f, zeros, 44100.5 },
        { "a rate that is not played", cycling ({ 0.0f }), 0.0f, 0.0f, zeros, 1e300 },
    };
}

// The meters are written straight through the probe rather than through the audio-thread methods,
// so exact values, NaN included, reach the tick.
void load (RwkProcessor& proc, const TickCase& c)
{
    Probe::level (proc).store (c.level);
    Probe::load (proc).store (c.load);
    for (int i = 0; i < RwkMeters::VIZ_SIZE; ++i)
        Probe::viz (proc)[(size_t) i].store (c.viz[(size_t) i]);
    for (int k = 0; k < RwkMeters::WAVE_SIZE; ++k)
        Probe::wave (proc)[(size_t) k].store (c.sample (k));
    // A write position of 777 makes the tick's wave start at ring index 777 rather than 0.
    Probe::waveWritePos (proc).store (777);
    // A rate of 0 leaves the processor with no recorded rate.
    if (c.rate > 0.0)
        proc.setRateAndBufferSizeDetails (c.rate, 512);
}
} // namespace

// Every tick's text is the framework's text of the same message, byte for
// byte: the page reads exactly what it read before.
TEST (MessageText, TickTextIsTheFrameworksTextByteForByte)
{
    // A new processor for each case keeps one case's meters and rate out of the next.
    for (const auto& c : tickCases())
    {
        RwkProcessor proc;
        load (proc, c);
        const juce::var tick (rwk::page::makeTick (proc).get());

        const auto expected = frameworkText (tick);
        const auto text = rwk::page::messageText (tick);
        // Comparing lengths first reports a size mismatch before the long text comparison.
        EXPECT_EQ (text.length(), expected.length()) << c.name;
        EXPECT_EQ (text.toStdString(), expected.toStdString()) << c.name;
    }
}

// The numbers on their own, as doubles: both zeros, the ends of the
// framework's plain and scientific forms, the smallest and largest, and a
// large sample of random bit patterns.
TEST (MessageText, EveryNumberIsWrittenAsTheFrameworkWritesIt)
{
    // Hand-picked numbers come first: signed zeros, both sides of 1e-5 and 1e6, denormals, the
    // extremes, int limits and 2^31, infinities, NaN, and a float widened to double.
    std::vector<double> numbers {
        0.0, -0.0, 1.0, -1.0, 0.5, 0.1, 1.0 / 3.0, -2.5, 48000.0, 44100.0, 96000.0,
        1e-5, std::nextafter (1e-5, 0.0), std::nextafter (1e-5, 1.0), -1e-5,
        1e6, std::nextafter (1e6, 0.0), std::nextafter (1e6, 2e6), -1e6,
        1e-320, -1e-320, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(), 1e15, 1e300,
        (double) std::numeric_limits<int>::max(), (double) std::numeric_limits<int>::min(), 2147483648.0,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(), (double) 0.7f, (double) -0.0f,
    };

    std::mt19937_64 rng (1018);
    for (int i = 0; i < 60000; ++i)
        numbers.push_back (doubleFromBits (rng()));
    for (int i = 0; i < 60000; ++i)
        numbers.push_back ((double) floatFromBits ((uint32_t) rng()));

    // Chunks of 1000 inside arrays keep each text small and point a failure at the numbers near
    // start.
    for (size_t start = 0; start < numbers.size(); start += 1000)
    {
        juce::Array<juce::var> chunk;
        for (size_t i = start; i < std::min (numbers.size(), start + 1000); ++i)
            chunk.add (numbers[i]);
        const juce::var array (chunk);
        ASSERT_EQ (rwk::page::messageText (array).toStdString(), frameworkText (array).toStdString())
            << "numbers from " << start;
    }

    // Each number is then also written as a top-level value, not only as an array element.
    for (double d : numbers)
    {
        const juce::var one (d);
        ASSERT_EQ (rwk::page::messageText (one).toStdString(), frameworkText (one).toStdString()) << d;
    }
}

// The other messages and values go through the same writer: the "state"
// message, texts that need escapes, and every other kind of value.
TEST (MessageText, OtherMessagesAndValuesAreTheFrameworksText)
{
    RwkProcessor proc;
    int lastStateVersion = 0;
    const juce::var state (rwk::page::makeState (proc, lastStateVersion).get());

    juce::DynamicObject::Ptr inner (new juce::DynamicObject());
    inner->setProperty ("empty", juce::var (juce::Array<juce::var>()));
    inner->setProperty ("nothing", juce::var (new juce::DynamicObject()));
    juce::DynamicObject::Ptr mixed (new juce::DynamicObject());
    // The text needs escapes for a quote, a backslash, a newline, a tab and a control character,
    // and it ends with a character outside ASCII given as UTF-8.
    mixed->setProperty ("t", juce::String ("it's \"quoted\", a \\ and\na line\tand \x01 ") + juce::String::fromUTF8 ("\xc3\xa9"));
    mixed->setProperty ("n", 60);
    // 1 << 40 does not fit in an int, so it goes in as an int64.
    mixed->setProperty ("big", (juce::int64) 1 << 40);
    mixed->setProperty ("yes", true);
    mixed->setProperty ("no", false);
    mixed->setProperty ("void", juce::var());
    mixed->setProperty ("zero", 0.0);
    // This nests an object inside an array inside an object, with a negative zero and an array
    // holding only 0.0.
    mixed->setProperty ("nested", juce::Array<juce::var> { juce::var (inner.get()), -0.0, "x", juce::Array<juce::var> { 0.0 } });
    mixed->setProperty ("a key with \" and \\", 1.5);

    for (const auto& message : { state, juce::var (mixed.get()), juce::var ("text"), juce::var(),
                                 juce::var (juce::Array<juce::var>()), juce::var (new juce::DynamicObject()) })
        EXPECT_EQ (rwk::page::messageText (message).toStdString(), frameworkText (message).toStdString());
}

// The script is the framework's: the event's name in double quotes, the text
// in single quotes with each backslash doubled and each ' escaped.
TEST (MessageText, EventScriptWrapsAndEscapesAsTheFrameworkDoes)
{
    juce::DynamicObject::Ptr message (new juce::DynamicObject());
    message->setProperty ("t", "a'b\\c\nd");
    message->setProperty ("v", 0.0);
    const auto json = rwk::page::messageText (juce::var (message.get()));
    // In the JSON, the newline becomes \n, the backslash is doubled and the single quote stays as
    // it is.
    ASSERT_EQ (json, R"({"t": "a'b\\c\nd", "v": 0.0})");
    // The script doubles every backslash again and escapes the quote, so a'b\\c\nd becomes
    // a\'b\\\\c\\nd inside single quotes.
    EXPECT_EQ (rwk::page::eventScript ("fromPlugin", json),
               R"(window.__JUCE__.backend.emitByBackend("fromPlugin", '{"t": "a\'b\\\\c\\nd", "v": 0.0}');)");

    // A tick, against the framework's recipe for an event.
    RwkProcessor proc;
    // A single nonzero wave sample gives the tick at least one number that is not 0.
    Probe::wave (proc)[3].store (0.25f);
    const juce::var tick (rwk::page::makeTick (proc).get());
    // The expected script is rebuilt from the framework's own steps: the quoted event name, then
    // the text with backslashes doubled and single quotes escaped, wrapped in single quotes.
    const auto expected = "window.__JUCE__.backend.emitByBackend(" + juce::String ("fromPlugin").quoted() + ", "
                          + frameworkText (tick).replace ("\\", "\\\\").replace ("'", "\\'").quoted ('\'') + ");";
    EXPECT_EQ (rwk::page::eventScript ("fromPlugin", rwk::page::messageText (tick)).toStdString(), expected.toStdString());

    // Empty text still gets its quotes.
    EXPECT_EQ (rwk::page::eventScript ("e", ""), R"(window.__JUCE__.backend.emitByBackend("e", '');)");
}
