#include "RwkStateText.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Exactly the bytes the framework's reader would take: the text after the
// magic and the length, up to the length, the data's end or a zero.
struct StateText
{
    const juce::uint8* bytes = nullptr;
    int size = 0;
};

StateText stateTextOf (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 MAGIC = 0x21324356;  // "VC2!"
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != MAGIC)
        return {};  // nothing will be parsed
    const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (length <= 0)
        return {};
    const auto* text = static_cast<const juce::uint8*> (data) + 8;
    const int n = std::min (sizeInBytes - 8, length);
    const auto* zero = static_cast<const juce::uint8*> (std::memchr (text, 0, (size_t) n));
    return { text, zero != nullptr ? (int) (zero - text) : n };
}

// What the reader takes for a tag's or an attribute's name, in ASCII.
bool isNameByte (juce::uint8 c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isSpaceByte (juce::uint8 c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

bool isHexByte (juce::uint8 c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

enum class Shape
{
    plain,    // read as written: its depth is known and within the limit
    odd,      // something the reader takes in its own lenient way
    tooDeep
};

// Follows the reader through a document in the plain form every well-formed
// document has, counting open elements instead of recursing. The reader goes on
// past most of its errors, so wherever the text leaves that form the scan gives
// up and says so, and the caller falls back on a bound that needs no parsing.
class DepthScan
{
public:
    DepthScan (StateText t, int limit) : p (t.bytes), n (t.size), maxDepth (limit) {}

    // How far the reader skips before the document element.
    int prologLength()
    {
        i = 0;
        skipProlog();
        return i;
    }

    Shape run()
    {
        i = 0;
        if (! skipProlog() || ! startsElement())
            return Shape::odd;

        int depth = 0;
        for (;;)
        {
            if (++depth > maxDepth)
                return Shape::tooDeep;
            bool selfClosed = false;
            if (! readTag (selfClosed))
                return Shape::odd;
            if (selfClosed)
                --depth;

            // Content up to the next element that opens; the reader stops when
            // the document element has closed, whatever follows.
            for (;;)
            {
                if (depth == 0)
                    return Shape::plain;
                if (i >= n)
                    return Shape::odd;
                if (p[i] == '&')
                {
                    if (! skipEntity())
                        return Shape::odd;
                }
                else if (p[i] != '<')
                    ++i;
                else if (at ("<!--"))
                {
                    if (! skipPast (4, "-->"))
                        return Shape::odd;
                }
                else if (at ("<![CDATA["))
                {
                    if (! skipPast (9, "]]>"))
                        return Shape::odd;
                }
                else if (at ("</"))
                {
                    if (! readCloseTag())
                        return Shape::odd;
                    --depth;
                }
                else if (startsElement())
                    break;
                else
                    return Shape::odd;
            }
        }
    }

private:
    bool at (const char* s) const
    {
        const auto len = (int) std::strlen (s);
        return n - i >= len && std::memcmp (p + i, s, (size_t) len) == 0;
    }

    // Moves past the end mark, searching from `from` bytes on.
    bool skipPast (int from, const char* end)
    {
        const auto len = (int) std::strlen (end);
        for (int k = i + from; k + len <= n; ++k)
            if (std::memcmp (p + k, end, (size_t) len) == 0)
            {
                i = k + len;
                return true;
            }
        return false;
    }

    void skipSpaces()
    {
        while (i < n && isSpaceByte (p[i]))
            ++i;
    }

    void skipName()
    {
        while (i < n && isNameByte (p[i]))
            ++i;
    }

    bool startsElement() const { return i + 1 < n && p[i] == '<' && isNameByte (p[i + 1]); }

    // Spaces, comments and processing instructions (the declaration among
    // them) before the document element, as the reader skips them.
    bool skipProlog()
    {
        for (;;)
        {
            skipSpaces();
            if (at ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else if (at ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else
                return true;
        }
    }

    // From '<' and the name to just past '>' or "/>".
    bool readTag (bool& selfClosed)
    {
        ++i;
        skipName();
        for (;;)
        {
            skipSpaces();
            if (i >= n)
                return false;
            if (p[i] == '>')
            {
                ++i;
                return true;
            }
            if (p[i] == '/')
            {
                if (i + 1 >= n || p[i + 1] != '>')
                    return false;
                i += 2;
                selfClosed = true;
                return true;
            }
            if (! isNameByte (p[i]))
                return false;
            skipName();
            skipSpaces();
            if (i >= n || p[i] != '=')
                return false;
            ++i;
            skipSpaces();
            if (i >= n || (p[i] != '"' && p[i] != '\''))
                return false;
            const juce::uint8 quote = p[i++];
            for (;;)
            {
                if (i >= n)
                    return false;
                if (p[i] == quote)
                {
                    ++i;
                    break;
                }
                if (p[i] == '&')
                {
                    if (! skipEntity())
                        return false;
                }
                else
                    ++i;
            }
        }
    }

    bool readCloseTag()
    {
        i += 2;
        if (i >= n || ! isNameByte (p[i]))
            return false;
        skipName();
        skipSpaces();
        if (i >= n || p[i] != '>')
            return false;
        ++i;
        return true;
    }

    // Only the forms whose extent the reader agrees on: a name, up to eight hex
    // digits or up to twelve decimal digits, each closed by ';'. The reader
    // takes anything up to the next ';' as a name, wherever that is.
    bool skipEntity()
    {
        int k = i + 1;
        int digits = 0;
        if (k < n && p[k] == '#')
        {
            ++k;
            const bool hex = k < n && (p[k] == 'x' || p[k] == 'X');
            if (hex)
                ++k;
            while (k < n && (hex ? isHexByte (p[k]) : (p[k] >= '0' && p[k] <= '9')))
                ++k, ++digits;
            if (digits == 0 || digits > (hex ? 8 : 12))
                return false;
        }
        else
        {
            while (k < n && isNameByte (p[k]))
                ++k, ++digits;
            if (digits == 0)
                return false;
        }
        if (k >= n || p[k] != ';')
            return false;
        i = k + 1;
        return true;
    }

    const juce::uint8* p;
    int n;
    int maxDepth;
    int i = 0;
};
} // namespace

namespace rwk
{
// The framework's XML reader trusts the text to be valid UTF-8 and reads past
// its end on a broken multi-byte sequence, so a damaged state is checked first;
// text that is not UTF-8 does not parse, and changes nothing.
bool stateTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    const auto t = stateTextOf (data, sizeInBytes);
    // Every lead byte must be followed by its continuation bytes (10xxxxxx),
    // so that no character runs over the zero or the end. The framework's own
    // validity check does not look at the continuation bytes' form.
    const auto* text = t.bytes;
    const int n = t.size;
    for (int i = 0; i < n;)
    {
        const juce::uint8 lead = text[i];
        const int extra = lead < 0x80 ? 0 : lead < 0xC2 ? -1 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF5 ? 3 : -1;
        if (extra < 0 || i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k)
            if ((text[i + k] & 0xC0) != 0x80)
                return false;
        i += 1 + extra;
    }
    return true;
}

// The reader parses child elements recursively, one stack frame chain per
// level: 5000 levels overflow a 1 MB stack.
bool stateTextIsWithinLimits (const void* data, int sizeInBytes)
{
    const auto t = stateTextOf (data, sizeInBytes);
    if (t.size > MAX_STATE_TEXT_BYTES)
        return false;

    const auto* end = t.bytes + t.size;
    const auto contains = [end] (const juce::uint8* from, const char* s) {
        return std::search (from, end, s, s + std::strlen (s)) != end;
    };
    if (contains (t.bytes, "<!DOCTYPE"))
        return false;

    // Inside the document element the reader loops forever on a processing
    // instruction followed by text: it skips the instruction as blank space,
    // finds text, steps back to read it as text and stops at the instruction.
    // The plug-in writes none after the declaration.
    DepthScan scan (t, MAX_STATE_DEPTH);
    if (contains (t.bytes + scan.prologLength(), "<?"))
        return false;

    switch (scan.run())
    {
        case Shape::plain:   return true;
        case Shape::tooDeep: return false;
        case Shape::odd:     break;
    }

    // Every level the reader enters starts at a '<' of its own, so their count
    // bounds the depth whatever the reader makes of the text.
    return std::count (t.bytes, end, (juce::uint8) '<') <= MAX_STATE_DEPTH;
}

juce::String tameExponent (const juce::String& text)
{
    auto s = text.toStdString();
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] != 'e' && s[i] != 'E')
            continue;
        size_t from = i + 1;
        if (from < s.size() && (s[from] == '+' || s[from] == '-'))
            ++from;
        size_t digits = from;
        while (digits < s.size() && s[digits] == '0')
            ++digits;  // leading zeros do not count
        size_t end = digits;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9')
            ++end;
        if (end - digits > 6)
            s.replace (from, end - from, "999");
    }
    return juce::String (s);
}

namespace
{
void keepFirstOfEachAttribute (juce::XmlElement& e)
{
    const int count = e.getNumAttributes();
    juce::StringArray names, values;
    for (int i = 0; i < count; ++i)
        if (! names.contains (e.getAttributeName (i)))
        {
            names.add (e.getAttributeName (i));
            values.add (e.getAttributeValue (i));
        }
    if (names.size() == count)
        return;
    e.removeAllAttributes();
    for (int i = 0; i < names.size(); ++i)
        e.setAttribute (names[i], values[i]);
}
} // namespace

void dropRepeatedAttributes (juce::XmlElement& document)
{
    // Depth first without recursion: the checks above bound the depth, not
    // the number of elements.
    std::vector<juce::XmlElement*> pending { &document };
    while (! pending.empty())
    {
        auto* e = pending.back();
        pending.pop_back();
        keepFirstOfEachAttribute (*e);
        for (auto* child : e->getChildIterator())
            pending.push_back (child);
    }
}
} // namespace rwk
