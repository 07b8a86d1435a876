/*
 * Feeds the processor's state loader random bytes, mutated copies of its own saved state and
 * generated XML with odd ids, values, tags and nesting. Fixed cases cover values that are not
 * numbers, broken UTF-8, overlong exponents and repeated attributes. Every load goes through the
 * fixture's load, which checks the version and every parameter afterwards. savedAndReloaded and
 * playing compare what a processor plays with what a fresh one holds after a save and reload, so
 * the two must read a document the same way.
 */
#include "ProcessorTestSupport.h"

#include <cmath>
#include <string>

using namespace rwktest;

// Loading saved states that are random, damaged or hostile: nothing crashes,
// every parameter stays inside its range and is a number, and every load
// raises the state version.
namespace
{
class StateFuzz : public ::testing::Test
{
protected:
    void SetUp() override { proc = makeProcessor(); }

    // Whatever the data, the version must have risen. Each plain value must not be NaN and must
    // lie in its spec's range, which also rules out infinities, and each normalised value must lie
    // in [0, 1].
    void load (const void* data, int size)
    {
        const int before = proc->currentStateVersion();
        proc->setStateInformation (data, size);
        ASSERT_GE (proc->currentStateVersion() - before, 1);
        for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        {
            const float v = plain (*proc, j);
            ASSERT_FALSE (std::isnan (v)) << rwk::PARAM_SPECS[j].id;
            ASSERT_GE (v, (float) rwk::PARAM_SPECS[j].min) << rwk::PARAM_SPECS[j].id;
            ASSERT_LE (v, (float) rwk::PARAM_SPECS[j].max) << rwk::PARAM_SPECS[j].id;
            const float norm = Probe::params (*proc)[(size_t) j]->getValue();
            ASSERT_TRUE (norm >= 0.0f && norm <= 1.0f) << rwk::PARAM_SPECS[j].id;
        }
    }

    void load (const juce::MemoryBlock& block) { load (block.getData(), (int) block.getSize()); }

    static juce::MemoryBlock wrap (const std::string& xml) { return wrapStateText (xml); }

    std::unique_ptr<RwkProcessor> proc;
};

// Texts a number reader may overflow, underflow, reject or read only in part: huge and tiny
// exponents, NaN and infinity spellings, empty text or lone signs, hex, a decimal comma, two
// points, and more digits than a float holds.
const char* const VALUES[] = { "1e99999999999", "-1e-99999999999", "1e0000000000000000000000000300", "nan", "NaN", "-nan", "inf", "-inf", "infinity", "1e39", "-1e39", "1e308", "1e-50",
                               "", " ", "abc", "0x10", "1,5", "+", "-", ".", "1e", "--3", "0.5.5",
                               "99999999999999999999999999999999999999999999999999" };

std::string randomValue (Rng& rng)
{
    // Four kinds drawn equally: one of VALUES, a six-decimal number between -30 and 30 that falls
    // outside many ranges, a small integer around zero, or a short random run of number
    // characters.
    switch (rng.below (4))
    {
        case 0: return VALUES[rng.below ((int) std::size (VALUES))];
        case 1: return std::to_string ((rng.uniform() * 2 - 1) * 30.0);
        case 2: return std::to_string (rng.below (3) - 1);
        default:
        {
            std::string s;
            const int n = rng.below (12);
            for (int i = 0; i < n; ++i)
                s += "0123456789.-+eE"[rng.below (15)];
            return s;
        }
    }
}

std::string randomId (Rng& rng)
{
    // One id in six comes from a fixed list of near misses and other names; the rest are real ids.
    if (rng.below (6) == 0)
    {
        const char* odd[] = { "", "MUTE", "vol ", "wet\n", "size2", "dpan7", "x", "tune" };
        return odd[rng.below ((int) std::size (odd))];
    }
    return rwk::PARAM_SPECS[rng.below (rwk::NUM_PARAMS)].id;
}

// Escapes what would end or break a double-quoted attribute. A newline goes in as &#10; because
// XML turns a literal newline in an attribute into a space.
std::string escape (const std::string& s)
{
    std::string out;
    for (char c : s)
    {
        if (c == '"') out += "&quot;";
        else if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '\n') out += "&#10;";
        else out += c;
    }
    return out;
}
} // namespace

TEST_F (StateFuzz, RandomBytes)
{
    Rng rng (11);
    for (int k = 0; k < 6000; ++k)
    {
        std::vector<unsigned char> bytes ((size_t) rng.below (300));
        for (auto& b : bytes)
            b = (unsigned char) rng.below (256);
        // About half of the blobs with room for it start with the saved-state header, a four-byte
        // tag and a 32-bit length. The length is sometimes negative and often not the real size,
        // so checks past the header are reached.
        if (bytes.size() >= 8 && rng.below (2) == 0)
        {
            std::memcpy (bytes.data(), "VC2!", 4);
            const int32_t len = rng.below (3) == 0 ? -rng.below (1000) : rng.below (400);
            std::memcpy (bytes.data() + 4, &len, 4);
        }
        load (bytes.data(), (int) bytes.size());
    }
    // Null data with a zero and with a nonzero size, then a tag with no length after it.
    load (nullptr, 0);
    load (nullptr, 100);
    load ("VC2!", 4);
}

TEST_F (StateFuzz, MutatedSavedStates)
{
    Rng rng (12);
    // Every parameter sits 37% up its range, so the saved text is not all defaults.
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        setPlain (*proc, j, (float) (rwk::PARAM_SPECS[j].min + 0.37 * (rwk::PARAM_SPECS[j].max - rwk::PARAM_SPECS[j].min)));
    juce::MemoryBlock good;
    proc->getStateInformation (good);

    for (int k = 0; k < 8000; ++k)
    {
        std::vector<unsigned char> bytes ((const unsigned char*) good.getData(),
                                          (const unsigned char*) good.getData() + good.getSize());
        const int edits = 1 + rng.below (6);
        for (int e = 0; e < edits; ++e)
        {
            switch (rng.below (5))
            {
                case 0: bytes[(size_t) rng.below ((int) bytes.size())] = (unsigned char) rng.below (256); break;
                case 1: bytes.resize ((size_t) rng.below ((int) bytes.size() + 1)); break;
                case 2: bytes.insert (bytes.begin() + rng.below ((int) bytes.size() + 1), (unsigned char) rng.below (256)); break;
                case 3:
                    if (bytes.size() >= 8)
                    {
                        // Bytes 4 to 7 are the header's length field: either any 32-bit value or a
                        // size up to twice the data.
                        const int32_t len = rng.below (2) ? (int32_t) rng.next() : rng.below ((int) bytes.size() * 2);
                        std::memcpy (bytes.data() + 4, &len, 4);
                    }
                    break;
                default:
                {
                    // Replace a digit of some value, which often keeps the XML valid.
                    const size_t at = (size_t) rng.below ((int) bytes.size());
                    if (bytes[at] >= '0' && bytes[at] <= '9')
                        bytes[at] = (unsigned char) "0123456789-e."[rng.below (13)];
                    break;
                }
            }
            // Truncation can empty the data, and the other edits index into it, so editing stops
            // there; the empty state is still loaded.
            if (bytes.empty())
                break;
        }
        load (bytes.data(), (int) bytes.size());
    }
}

TEST_F (StateFuzz, HostileDocuments)
{
    Rng rng (13);
    const char* tags[] = { "RATTLEWICK", "rattlewick", "RattleWick", "OTHER", "PARAM" };
    for (int k = 0; k < 8000; ++k)
    {
        // The root tag is the expected name, the same name in another case, or a foreign one. Most
        // children are well-formed PARAM elements; the rest lack the id or the value, are named
        // OTHER, or hold a nested PARAM whose vol is NaN.
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <";
        const std::string tag = tags[rng.below (5)];
        xml += tag + ">";
        const int children = rng.below (40);
        for (int c = 0; c < children; ++c)
        {
            const int form = rng.below (10);
            if (form == 0)
                xml += "<PARAM id=\"" + escape (randomId (rng)) + "\"/>";
            else if (form == 1)
                xml += "<PARAM value=\"" + escape (randomValue (rng)) + "\"/>";
            else if (form == 2)
                xml += "<OTHER id=\"" + escape (randomId (rng)) + "\" value=\"" + escape (randomValue (rng)) + "\"/>";
            else if (form == 3)
                xml += "<PARAM id=\"" + escape (randomId (rng)) + "\" value=\"" + escape (randomValue (rng))
                       + "\"><PARAM id=\"vol\" value=\"nan\"/></PARAM>";
            else
                xml += "<PARAM id=\"" + escape (randomId (rng)) + "\" value=\"" + escape (randomValue (rng)) + "\"/>";
        }
        xml += "</" + tag + ">";
        load (wrap (xml));
    }
}

TEST_F (StateFuzz, NotANumberKeepsTheParametersValue)
{
    setPlain (*proc, rwk::P_VOL, 0.4f);
    setPlain (*proc, rwk::P_TUNE, -5.0f);
    // nan and -nan leave vol and tune where they were. inf and -inf are clamped, to the top of
    // wet's range and the bottom of ring's.
    load (wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK><PARAM id=\"vol\" value=\"nan\"/>"
                "<PARAM id=\"tune\" value=\"-nan\"/><PARAM id=\"wet\" value=\"inf\"/>"
                "<PARAM id=\"ring\" value=\"-inf\"/></RATTLEWICK>"));
    EXPECT_EQ (plain (*proc, rwk::P_VOL), 0.4f);
    EXPECT_EQ (plain (*proc, rwk::P_TUNE), -5.0f);
    EXPECT_EQ (plain (*proc, rwk::P_WET), 1.0f);
    EXPECT_EQ (plain (*proc, rwk::P_RING), 0.25f);
}

TEST_F (StateFuzz, BrokenUtf8ChangesNothing)
{
    // Each tail is a truncated or invalid UTF-8 sequence after the closing tag. The whole state is
    // refused, so vol keeps 0.3 instead of taking 0.9.
    setPlain (*proc, rwk::P_VOL, 0.3f);
    for (const std::string tail : { "\xF0", "\xE2\x82", "\xC3", "\xFF\xFE", "\x80" })
    {
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK><PARAM id=\"vol\" value=\"0.9\"/>"
                                "</RATTLEWICK>" + tail;
        auto block = wrap (xml);
        load (block);
        EXPECT_EQ (plain (*proc, rwk::P_VOL), 0.3f);
        // Without the zero byte, too: the text then ends with the data.
        load (block.getData(), (int) block.getSize() - 1);
        EXPECT_EQ (plain (*proc, rwk::P_VOL), 0.3f);
    }
    // Valid multi-byte text still loads.
    load (wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK><PARAM id=\"vol\" value=\"0.9\" note=\"\xC3\xA9\xE2\x82\xAC\"/></RATTLEWICK>"));
    EXPECT_EQ (plain (*proc, rwk::P_VOL), 0.9f);
}

TEST_F (StateFuzz, ExponentsTooLongToReadAreInfiniteOrVanishing)
{
    // vol's huge exponent clamps to its top of 1, and tune's negative value to its bottom of -12.
    // pan's vanishes to 0, and leading zeros leave ring's exponent at 2.
    load (wrap ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <RATTLEWICK><PARAM id=\"vol\" value=\"1e99999999999\"/>"
                "<PARAM id=\"tune\" value=\"-3e+000000000000000009999999999\"/>"
                "<PARAM id=\"pan\" value=\"0.5e-77777777777\"/><PARAM id=\"ring\" value=\"1e0000000000002\"/></RATTLEWICK>"));
    EXPECT_EQ (plain (*proc, rwk::P_VOL), 1.0f);
    EXPECT_EQ (plain (*proc, rwk::P_TUNE), -12.0f);
    EXPECT_EQ (plain (*proc, rwk::P_PAN), 0.0f);
    EXPECT_EQ (plain (*proc, rwk::P_RING), 2.0f);  // 1e2, clamped to the range's end
}

namespace
{
// What the parameters hold once a state has been loaded, saved and loaded
// again into a fresh processor.
std::vector<float> savedAndReloaded (RwkProcessor& proc)
{
    // The fresh processor reads only the text this one saves, so differences show where saving and
    // playing part ways.
    juce::MemoryBlock saved;
    proc.getStateInformation (saved);
    auto fresh = makeProcessor();
    fresh->setStateInformation (saved.getData(), (int) saved.getSize());
    std::vector<float> values;
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        values.push_back (plain (*fresh, j));
    return values;
}

// What the processor plays with now, in spec order.
std::vector<float> playing (RwkProcessor& proc)
{
    std::vector<float> values;
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
        values.push_back (plain (proc, j));
    return values;
}

// A value inside the parameter's range, a fraction f of the way up.
std::string inRange (int j, double f)
{
    const auto& spec = rwk::PARAM_SPECS[j];
    // std::to_string writes six decimals, so the value is rounded; the test reads the same string
    // back with stod.
    return std::to_string (spec.min + f * (spec.max - spec.min));
}
} // namespace

TEST_F (StateFuzz, AnElementThatRepeatsAnAttributeSavesWhatPlays)
{
    // For each parameter, an element with two value attributes must take the first, 20% up the
    // range, and a save and reload must give back exactly what plays.
    for (int j = 0; j < rwk::NUM_PARAMS; ++j)
    {
        const std::string id = rwk::PARAM_SPECS[j].id;
        SCOPED_TRACE (id);
        // A fresh processor per parameter replaces the fixture's, so one parameter's load cannot
        // carry over to the next.
        proc = makeProcessor();
        load (wrap ("<RATTLEWICK><PARAM id=\"" + id + "\" value=\"" + inRange (j, 0.2) + "\" value=\""
                    + inRange (j, 0.9) + "\"/></RATTLEWICK>"));
        EXPECT_FLOAT_EQ (plain (*proc, j), (float) std::stod (inRange (j, 0.2)));
        EXPECT_EQ (savedAndReloaded (*proc), playing (*proc));
    }
}

TEST_F (StateFuzz, RepeatedIdsAndAttributesOfEveryElementAreReadOneWay)
{
    const char* const documents[] = {
        // Two identifiers: the first names the parameter, in what plays and in what is saved.
        "<RATTLEWICK><PARAM id=\"vol\" id=\"wet\" value=\"0.3\"/></RATTLEWICK>",
        "<RATTLEWICK><PARAM id=\"vol\" value=\"0.3\" id=\"wet\" value=\"0.6\"/>"
        "<PARAM id=\"size\" value=\"0.1\" value=\"0.2\" value=\"0.3\"/></RATTLEWICK>",
        // The document element, and a parameter given twice, each with repeats.
        "<RATTLEWICK a=\"1\" a=\"2\"><PARAM id=\"tune\" value=\"-2\" value=\"5\"/>"
        "<PARAM id=\"tune\" value=\"3\" value=\"-7\"/></RATTLEWICK>",
    };
    for (const char* xml : documents)
    {
        SCOPED_TRACE (xml);
        proc = makeProcessor();
        load (wrap (xml));
        EXPECT_EQ (savedAndReloaded (*proc), playing (*proc));
    }
    // The first id is the one read: vol takes 0.3, and wet keeps its default 0.25.
    proc = makeProcessor();
    load (wrap (documents[0]));
    EXPECT_EQ (plain (*proc, rwk::P_VOL), 0.3f);
    EXPECT_EQ (plain (*proc, rwk::P_WET), 0.25f);
}
