#include "ProcessorTestSupport.h"

#include "processor/RwkStateText.h"

#include <pthread.h>

#include <functional>
#include <string>

using namespace rwktest;

// Saved states nested too deep or grown too large for the framework's
// recursive XML reader are refused before it sees them; the check runs on a
// host thread with a small stack, as a host's worker threads have.
namespace
{
constexpr size_t SMALL_STACK = 256 * 1024;

// Runs fn on a thread of its own with the given stack size and waits for it.
void onThreadWithStack (size_t stackBytes, const std::function<void()>& fn)
{
    pthread_attr_t attr;
    ASSERT_EQ (pthread_attr_init (&attr), 0);
    ASSERT_EQ (pthread_attr_setstacksize (&attr, stackBytes), 0);
    pthread_t thread;
    auto* arg = const_cast<std::function<void()>*> (&fn);
    ASSERT_EQ (pthread_create (&thread, &attr, [] (void* a) -> void* {
        (*static_cast<std::function<void()>*> (a))();
        return nullptr;
    }, arg), 0);
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attr);
}


std::string repeat (const std::string& s, int times)
{
    std::string out;
    out.reserve (s.size() * (size_t) times);
    for (int k = 0; k < times; ++k)
        out += s;
    return out;
}

// Every case sets vol to 0.5 if the reader gets to it: a state refused leaves it
// where it was.
const std::string HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK><PARAM id=\"vol\" value=\"0.5\"/>";
const std::string TAIL = "</RATTLEWICK>";

// levels counts the document element too.
std::string nested (int levels, const std::string& open = "<a>", const std::string& close = "</a>")
{
    return HEAD + repeat (open, levels - 1) + repeat (close, levels - 1) + TAIL;
}

struct LimitCase
{
    const char* name;
    std::function<std::string()> text;
    bool loads;
};

const LimitCase CASES[] = {
    { "30000 levels", [] { return nested (30000); }, false },
    { "5000 levels", [] { return nested (5000); }, false },
    { "at the depth limit", [] { return nested (rwk::MAX_STATE_DEPTH); }, true },
    { "one level past it", [] { return nested (rwk::MAX_STATE_DEPTH + 1); }, false },
    { "never closed", [] { return HEAD + repeat ("<a x='1'>", 30000); }, false },
    { "closes inside values", [] { return nested (30000, "<a v=\"</a></a>\" w='/>'>"); }, false },
    { "comments and instructions between levels", [] { return nested (30000, "<a><!-- </a> --><?pi </a>?><![CDATA[</a>]]>"); }, false },
    // The reader's own leniency: a gap after '<', a stray quote it reports and
    // reads on past, a "name" of an entity that it parses as elements.
    { "a gap after each <", [] { return nested (30000, "< a >"); }, false },
    { "after a stray quote", [] { return HEAD + "<b \"/>" + repeat ("<a>", 30000) + TAIL; }, false },
    { "elements inside an entity", [] { return HEAD + "&" + repeat ("<a>", 30000) + ";" + TAIL; }, false },
    { "a document type", [] { return "<?xml version=\"1.0\"?><!DOCTYPE RATTLEWICK []><RATTLEWICK><PARAM id=\"vol\" value=\"0.5\"/>" + TAIL; }, false },
    { "an instruction followed by text", [] { return HEAD + "<?pi?>text" + TAIL; }, false },
    { "longer than the size limit", [] { return HEAD + "<PARAM id=\"x\" note=\"" + std::string ((size_t) rwk::MAX_STATE_TEXT_BYTES, 'z') + "\"/>" + TAIL; }, false },
    { "many children, two levels", [] { return HEAD + repeat ("<PARAM id=\"other\" value=\"1\"/>", 3000) + TAIL; }, true },
    { "comments, entities, CDATA and quotes of either kind", [] {
          return "<!-- saved --><?xml version=\"1.0\"?>\n<RATTLEWICK >\n  <PARAM id = 'vol' value=\"0.5\" note=\"&amp;&#x41;&#65;&lt;x&gt;\"/>"
                 "<!-- <a> --><PARAM id=\"tune\" value=\"-1\"><![CDATA[<a>]]>&quot;text&apos;</PARAM ></RATTLEWICK><a><a>";
      }, true },
};
} // namespace

TEST (StateLimits, DeepOrLargeStatesAreRefusedOnASmallStack)
{
    for (const auto& c : CASES)
    {
        auto proc = makeProcessor();
        setPlain (*proc, rwk::P_VOL, 0.3f);
        const auto block = wrapStateText (c.text());
        const int before = proc->currentStateVersion();
        onThreadWithStack (SMALL_STACK, [&] { proc->setStateInformation (block.getData(), (int) block.getSize()); });
        EXPECT_EQ (plain (*proc, rwk::P_VOL), c.loads ? 0.5f : 0.3f) << c.name;
        EXPECT_GE (proc->currentStateVersion() - before, 1) << c.name;

        // What was loaded can be saved again on the same stack.
        juce::MemoryBlock saved;
        onThreadWithStack (SMALL_STACK, [&] { proc->getStateInformation (saved); });
        EXPECT_GT (saved.getSize(), 9u) << c.name;
    }
}

TEST (StateLimits, TheProcessorsOwnStateStillLoadsOnASmallStack)
{
    auto source = makeProcessor();
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        setPlain (*source, j, (float) (rwk::PARAM_SPECS[j].min + 0.61 * (rwk::PARAM_SPECS[j].max - rwk::PARAM_SPECS[j].min)));
    juce::MemoryBlock block;
    source->getStateInformation (block);
    ASSERT_TRUE (rwk::stateTextIsWithinLimits (block.getData(), (int) block.getSize()));

    auto proc = makeProcessor();
    onThreadWithStack (SMALL_STACK, [&] { proc->setStateInformation (block.getData(), (int) block.getSize()); });
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        EXPECT_EQ (plain (*proc, j), plain (*source, j)) << rwk::PARAM_SPECS[j].id;
}

// Damaged copies of the processor's own state: whatever the checks make of a
// text, when they let it through the reader comes back (a hang would time the
// test out) and never nests deeper than the limit.
TEST (StateLimits, WhatPassesIsReadToTheEndAndNeverNestsDeeperThanTheLimit)
{
    auto proc = makeProcessor();
    juce::MemoryBlock good;
    proc->getStateInformation (good);
    const std::string text ((const char*) good.getData() + 8, good.getSize() - 9);
    const char* pieces[] = { "<a>", "</a>", "<a/>", "\"", "'", "=", "&", ";", "<!--", "-->", "<?", "?>", "<![CDATA[", "]]>", "< ", "<", ">", "/", "x", " " };

    Rng rng (41);
    int passed = 0;
    for (int k = 0; k < 6000; ++k)
    {
        std::string t = text;
        for (int e = 0, edits = 1 + rng.below (12); e < edits; ++e)
        {
            // Runs of a piece too, so that some texts nest past the limit.
            const int times = rng.below (3) == 0 ? 1 + rng.below (2 * rwk::MAX_STATE_DEPTH) : 1;
            t.insert ((size_t) rng.below ((int) t.size() + 1), repeat (pieces[rng.below ((int) std::size (pieces))], times));
        }
        const auto block = wrapStateText (t);
        if (! rwk::stateTextIsWithinLimits (block.getData(), (int) block.getSize()))
            continue;
        ++passed;
        if (const auto xml = juce::parseXML (juce::String::fromUTF8 (t.data(), (int) t.size())))
        {
            // The tree's depth, measured without recursing.
            std::vector<std::pair<const juce::XmlElement*, int>> stack { { xml.get(), 1 } };
            int deepest = 0;
            while (! stack.empty())
            {
                const auto [e, d] = stack.back();
                stack.pop_back();
                deepest = std::max (deepest, d);
                for (auto* child : e->getChildIterator())
                    stack.emplace_back (child, d + 1);
            }
            ASSERT_LE (deepest, rwk::MAX_STATE_DEPTH) << t;
        }
    }
    EXPECT_GT (passed, 300);
}
