/*
 * Tests the processor's parameter table, its state-version counter, its saved-state block format
 * and its fixed identity and bus answers. Small helpers build or unwrap state blocks, read and set
 * plain values through the value tree, and list the id order of a saved state. Each test makes its
 * own fresh processor, so counters and values always start from their defaults.
 */
#include <gtest/gtest.h>

#include "processor/RwkProcessor.h"
#include "../support/ProcessorProbe.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Copies every byte of the block, including embedded and trailing zeros, so tests can compare or
// edit a block as a string.
std::string blockText (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

// Builds a block with the framework's own writer (magic, length, XML text, zero byte); every
// caller here passes well-formed XML.
juce::MemoryBlock blockOf (const std::string& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
    return block;
}

// Reads the plain, unnormalised value from the atomic the value tree keeps for the id.
float plain (RwkProcessor& proc, const char* id)
{
    return proc.getValueTreeState().getRawParameterValue (id)->load();
}

// Saves the state and lists each root child's id attribute in document order, which is the order
// the processor wrote its parameters.
std::vector<std::string> savedOrder (RwkProcessor& proc)
{
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    std::vector<std::string> ids;
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    for (auto* child : xml->getChildIterator())
        ids.push_back (child->getStringAttribute ("id").toStdString());
    return ids;
}

// All 26 ids sorted alphabetically; a fresh processor writes its parameters in this order, not in
// table order.
const std::vector<std::string> sortedIds { "bendRange", "choke", "dpan0", "dpan1", "dpan2", "dpan3", "dpan4",
                                           "dpan5", "dpan6", "dtune0", "dtune1", "dtune2", "dtune3", "dtune4",
                                           "dtune5", "dtune6", "mute", "pan", "ring", "size", "strike", "tune",
                                           "vary", "velCurve", "vol", "wet" };

// Ids in PARAM_SPECS order, which is also the host parameter order.
std::vector<std::string> tableIds()
{
    std::vector<std::string> ids;
    for (const auto& spec : rwk::PARAM_SPECS)
        ids.emplace_back (spec.id);
    return ids;
}

// Converts through the parameter's own range first, so the host gets a value in 0..1 just as it
// would from automation.
void setPlain (RwkProcessor& proc, const char* id, float value)
{
    auto* param = proc.getValueTreeState().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}
} // namespace

// Each table row must become a float parameter at the same index, with the row's id, name, range
// (no step, no skew) and default. The probe's cached pointers must match the value tree's, and
// every last-seen value starts as NaN, which compares equal to no real value.
TEST (Parameters, TableRowsBecomeHostParametersInOrder)
{
    RwkProcessor proc;
    const auto& list = proc.getParameters();
    ASSERT_EQ (list.size(), 26);

    for (int j = 0; j < 26; ++j)
    {
        const auto& spec = rwk::PARAM_SPECS[j];
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (list[j]);
        ASSERT_NE (p, nullptr) << spec.id;
        EXPECT_EQ (p->getParameterID(), juce::String (spec.id));
        EXPECT_EQ (p->getName (100), juce::String (spec.name));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->range.start, (float) spec.min);
        EXPECT_EQ (p->range.end, (float) spec.max);
        EXPECT_EQ (p->range.interval, 0.0f);
        EXPECT_EQ (p->range.skew, 1.0f);
        EXPECT_EQ (p->get(), (float) spec.def) << spec.id;
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), p->convertTo0to1 ((float) spec.def));
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (p->getLabel(), juce::String());

        // The probe's arrays are indexed in table order, the same as the host list.
        EXPECT_EQ (Probe::rawValues (proc)[(size_t) j], proc.getValueTreeState().getRawParameterValue (spec.id));
        EXPECT_EQ (Probe::params (proc)[(size_t) j], proc.getValueTreeState().getParameter (spec.id));
        EXPECT_TRUE (std::isnan (Probe::lastRawValues (proc)[(size_t) j]));
    }
}

TEST (Parameters, FreshPlainValuesAreTheFloatDefaults)
{
    RwkProcessor proc;
    EXPECT_EQ (plain (proc, "vol"), 0.7f);
    EXPECT_EQ (plain (proc, "wet"), 0.25f);
    EXPECT_EQ (plain (proc, "size"), 0.3f);
    EXPECT_EQ (plain (proc, "choke"), 1.0f);
    EXPECT_EQ (plain (proc, "bendRange"), 2.0f);
    // The framework keeps a parameter's value normalised, so a default that is not
    // a multiple of the normalised step comes back within a few float steps of it.
    EXPECT_FLOAT_EQ (plain (proc, "dpan1"), -0.17f);
    EXPECT_FLOAT_EQ (plain (proc, "dpan3"), 0.46f);
    // The loop covers every row with float tolerance; the exact checks above hold only for
    // defaults that survive normalisation unchanged.
    for (const auto& spec : rwk::PARAM_SPECS)
        EXPECT_FLOAT_EQ (plain (proc, spec.id), (float) spec.def) << spec.id;
}

// With skew 1 the mapping is start + n * (end - start); for ring, 0 gives 0.25 and 0.5 gives
// 1.125, which fits a range of 0.25 to 2.0.
TEST (Parameters, RangesMapLinearly)
{
    RwkProcessor proc;
    struct Case { const char* id; float normalised; float plainValue; };
    for (const Case c : { Case { "tune", 0.5f, 0.0f }, Case { "ring", 0.5f, 1.125f }, Case { "bendRange", 0.5f, 6.0f },
                          Case { "dpan0", 0.25f, -0.5f }, Case { "vol", 1.0f, 1.0f }, Case { "ring", 0.0f, 0.25f } })
    {
        auto* p = proc.getValueTreeState().getParameter (c.id);
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (c.normalised), c.plainValue) << c.id;
        // Setting the normalised value must leave the same plain value in the raw atomic that the
        // audio side reads.
        p->setValueNotifyingHost (c.normalised);
        EXPECT_FLOAT_EQ (plain (proc, c.id), c.plainValue) << c.id;
    }
}

// The version starts at 1 and each parameterChanged call adds exactly one, even for an id no
// parameter has.
TEST (StateVersion, OnePerChangeWhateverTheId)
{
    RwkProcessor proc;
    EXPECT_EQ (proc.currentStateVersion(), 1);

    proc.parameterChanged ("no such parameter", 3.0f);
    EXPECT_EQ (proc.currentStateVersion(), 2);
    proc.parameterChanged ("vol", 0.1f);
    EXPECT_EQ (proc.currentStateVersion(), 3);

    // Through the framework: every parameter reports to the listener once.
    for (int j = 0; j < 26; ++j)
    {
        const int before = proc.currentStateVersion();
        auto* p = Probe::params (proc)[(size_t) j];
        // Flipping across 0.5 makes every call a real change of value, so the framework does
        // report it.
        p->setValueNotifyingHost (p->getValue() > 0.5f ? 0.1f : 0.9f);
        EXPECT_EQ (proc.currentStateVersion(), before + 1) << rwk::PARAM_SPECS[j].id;
    }
}

// Each setStateInformation call adds exactly one, whether the data is garbage, a null pointer of
// size 0, or valid.
TEST (StateVersion, OnePerLoadWhateverTheData)
{
    RwkProcessor proc;
    const char garbage[] = "not a state";
    proc.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (proc.currentStateVersion(), 2);
    proc.setStateInformation (nullptr, 0);
    EXPECT_EQ (proc.currentStateVersion(), 3);

    // A load that changes no value (the same state again) still counts once.
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    proc.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (proc.currentStateVersion(), 4);
}

// A fresh block is 4 magic bytes, a 4-byte length, the XML text and a zero byte, so the length
// equals the size minus 9.
TEST (SavedState, FreshBlockByteForByte)
{
    RwkProcessor proc;
    juce::MemoryBlock block;
    proc.getStateInformation (block);
    const auto bytes = blockText (block);

    ASSERT_GT (bytes.size(), 9u);
    EXPECT_EQ (bytes.substr (0, 4), "VC2!");
    uint32_t length = 0;
    // The length is read in host byte order, as the writer stores it.
    std::memcpy (&length, bytes.data() + 4, 4);
    EXPECT_EQ (length, bytes.size() - 9);
    EXPECT_EQ (bytes.back(), '\0');

    // The text is one line: the declaration, a space, then the root holding one PARAM per id in
    // alphabetical order.
    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK>";
    // Values as the framework writes a float property, after its normalised round trip.
    const char* values[] = { "2.0", "1.0", "0.0", "-0.1700000166893005", "-0.449999988079071", "0.4600000381469727",
                             "0.1000000238418579", "0.1699999570846558", "-0.1299999952316284", "0.0", "0.0", "0.0",
                             "0.0", "0.0", "0.0", "0.0", "0.0", "0.0", "1.0", "0.300000011920929", "1.0", "0.0",
                             "0.5", "0.5", "0.699999988079071", "0.25" };
    // values[i] belongs to sortedIds[i] (bendRange gets "2.0", wet gets "0.25"), so both lists
    // must keep the same length and order.
    for (size_t i = 0; i < sortedIds.size(); ++i)
        expected += "<PARAM id=\"" + sortedIds[i] + "\" value=\"" + values[i] + "\"/>";
    expected += "</RATTLEWICK>";
    // Only the text between the header and the final zero byte is compared.
    EXPECT_EQ (bytes.substr (8, length), expected);
}

TEST (SavedState, LoadedOrderIsKept)
{
    // Table order in, table order out.
    RwkProcessor proc;
    // Writes every id in table order with value 0.0, so a kept order shows up as table order
    // rather than alphabetical order.
    std::string xml = "<RATTLEWICK>";
    for (const auto& id : tableIds())
        xml += "<PARAM id=\"" + id + "\" value=\"0.0\"/>";
    xml += "</RATTLEWICK>";
    const auto block = blockOf (xml);
    proc.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (savedOrder (proc), tableIds());
    EXPECT_EQ (plain (proc, "vol"), 0.0f);
    EXPECT_EQ (plain (proc, "ring"), 0.25f);   // 0 lies below the range: the nearer end
}

// A block naming only vol changes vol alone. On the next save the loaded id comes first and the
// other 25 follow alphabetically.
TEST (SavedState, BlockWithOnlyVolume)
{
    RwkProcessor proc;
    // Moves ring away from its default so the test can tell a value left alone from one reset to
    // its default.
    setPlain (proc, "ring", 1.5f);
    const auto block = blockOf ("<RATTLEWICK><PARAM id=\"vol\" value=\"0.4\"/></RATTLEWICK>");
    proc.setStateInformation (block.getData(), (int) block.getSize());

    EXPECT_EQ (plain (proc, "vol"), 0.4f);
    EXPECT_EQ (plain (proc, "ring"), 1.5f);
    EXPECT_EQ (plain (proc, "wet"), 0.25f);

    std::vector<std::string> expected { "vol" };
    for (const auto& id : sortedIds)
        if (id != "vol")
            expected.push_back (id);
    EXPECT_EQ (savedOrder (proc), expected);
}

// The root tag is matched without regard to case.
TEST (SavedState, RootTagIgnoresCase)
{
    RwkProcessor proc;
    const auto block = blockOf ("<rattlewick><PARAM id=\"wet\" value=\"0.75\"/></rattlewick>");
    proc.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (plain (proc, "wet"), 0.75f);
}

// Every malformed block must leave vol at its default and still add exactly one to the version.
TEST (SavedState, BadBlocksChangeNothingAndCountOnce)
{
    const auto good = blockText (blockOf ("<RATTLEWICK><PARAM id=\"vol\" value=\"0.1\"/></RATTLEWICK>"));

    std::vector<std::pair<std::string, std::string>> cases;
    // Truncations from the empty string up to the full eight header bytes, none of them holding
    // any text.
    for (size_t n = 0; n <= 8; ++n)
        cases.emplace_back ("first " + std::to_string (n) + " bytes", good.substr (0, n));
    auto wrongMagic = good;
    wrongMagic[0] = 'X';
    cases.emplace_back ("wrong magic", wrongMagic);
    auto zeroLength = good;
    std::memset (zeroLength.data() + 4, 0, 4);
    cases.emplace_back ("length 0", zeroLength);
    auto negativeLength = good;
    // All 0xff bytes read as -1 when taken as a signed 32-bit length.
    std::memset (negativeLength.data() + 4, 0xff, 4);
    cases.emplace_back ("negative length", negativeLength);
    cases.emplace_back ("other root tag", blockText (blockOf ("<OTHER><PARAM id=\"vol\" value=\"0.1\"/></OTHER>")));
    // A valid header taken from another block, followed by text that does not parse; its length
    // field no longer matches the data.
    cases.emplace_back ("not XML", blockText (blockOf ("<RATTLEWICK/>")).substr (0, 8) + "<<<>>>");

    for (const auto& [name, bytes] : cases)
    {
        // A fresh processor for each case, so version 2 means exactly one change from the starting
        // 1.
        RwkProcessor proc;
        proc.setStateInformation (bytes.data(), (int) bytes.size());
        EXPECT_EQ (proc.currentStateVersion(), 2) << name;
        EXPECT_EQ (plain (proc, "vol"), 0.7f) << name;
    }
}

// A length field far past the end, with no trailing zero, must still load the text that is there.
TEST (SavedState, LengthBeyondTheDataLoadsWhatIsThere)
{
    auto bytes = blockText (blockOf ("<RATTLEWICK><PARAM id=\"vol\" value=\"0.2\"/></RATTLEWICK>"));
    bytes.pop_back();   // no terminating zero either
    const uint32_t length = 100000;
    std::memcpy (bytes.data() + 4, &length, 4);

    RwkProcessor proc;
    proc.setStateInformation (bytes.data(), (int) bytes.size());
    EXPECT_EQ (plain (proc, "vol"), 0.2f);
}

// Non-default values set on one instance must come back exactly after saving and loading into
// another.
TEST (SavedState, RoundTripBetweenInstances)
{
    RwkProcessor a;
    setPlain (a, "tune", -3.5f);
    setPlain (a, "dpan4", 0.8f);
    juce::MemoryBlock block;
    a.getStateInformation (block);

    RwkProcessor b;
    b.setStateInformation (block.getData(), (int) block.getSize());
    for (const auto& spec : rwk::PARAM_SPECS)
        EXPECT_EQ (plain (b, spec.id), plain (a, spec.id)) << spec.id;
}

// Program calls with any index, including out-of-range ones, change neither the single program's
// name nor the current program.
TEST (FixedAnswers, IdentityAndPrograms)
{
    RwkProcessor proc;
    EXPECT_EQ (proc.getName(), juce::String ("Rattlewick"));
    EXPECT_EQ (proc.getTailLengthSeconds(), 10.0);
    EXPECT_TRUE (proc.acceptsMidi());
    EXPECT_FALSE (proc.producesMidi());
    EXPECT_TRUE (proc.hasEditor());
    EXPECT_EQ (proc.getNumPrograms(), 1);
    EXPECT_EQ (proc.getCurrentProgram(), 0);
    for (int index : { 0, 5, -1 })
    {
        proc.setCurrentProgram (index);
        proc.changeProgramName (index, "something else");
        EXPECT_EQ (proc.getProgramName (index), juce::String ("Hand drums and finger cymbals"));
        EXPECT_EQ (proc.getCurrentProgram(), 0);
    }
    // These are build-time plugin macros, checked alongside the runtime answers.
    EXPECT_EQ (juce::String (JucePlugin_Manufacturer), juce::String ("quellmoor"));
    EXPECT_EQ (juce::String (JucePlugin_VersionString), juce::String ("1.0.0"));
    EXPECT_EQ (JucePlugin_IsSynth, 1);
    EXPECT_EQ (JucePlugin_WantsMidiInput, 1);
    EXPECT_EQ (JucePlugin_ProducesMidiOutput, 0);
}

// Only mono or stereo output layouts are accepted. A layout with no output bus is rejected, and
// input buses are never looked at.
TEST (FixedAnswers, BusesAndLayouts)
{
    RwkProcessor proc;
    EXPECT_EQ (proc.getBusCount (true), 0);
    ASSERT_EQ (proc.getBusCount (false), 1);
    auto* bus = proc.getBus (false, 0);
    EXPECT_EQ (bus->getName(), juce::String ("Output"));
    EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (bus->isEnabledByDefault());

    using Set = juce::AudioChannelSet;
    struct Case { Set out; bool withOutput; Set in; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), true, Set(), true },
        { Set::mono(), true, Set(), true },
        { Set::mono(), true, Set::create5point1(), true },   // inputs are not looked at
        { Set::create5point1(), true, Set(), false },
        { Set::disabled(), true, Set(), false },
        { Set(), false, Set::stereo(), false },
    };
    for (const auto& c : cases)
    {
        // A new layout for each case, so buses from an earlier case cannot carry over.
        juce::AudioProcessor::BusesLayout layout;
        if (c.withOutput)
            layout.outputBuses.add (c.out);
        layout.inputBuses.add (c.in);
        EXPECT_EQ (proc.isBusesLayoutSupported (layout), c.accepted) << c.out.getDescription();
    }
}
