#include "RwkMessageText.h"

#include <cmath>
#include <string>

namespace rwk::page
{
namespace
{
// What juce::JSON::toString (v, true) writes with: one line, at most 15
// decimal places.
const juce::JSON::FormatOptions& lineOptions()
{
    static const auto options = juce::JSON::FormatOptions {}
                                    .withSpacing (juce::JSON::Spacing::singleLine)
                                    .withMaxDecimalPlaces (15);
    return options;
}

std::string frameworkText (double value)
{
    return juce::JSON::toString (juce::var (value), lineOptions()).toStdString();
}

// The two zeros keep their sign in the framework's text, so each has its own.
const std::string& zeroText (double zero)
{
    static const std::string positive = frameworkText (0.0);
    static const std::string negative = frameworkText (-0.0);
    return std::signbit (zero) ? negative : positive;
}

void writeText (juce::MemoryOutputStream& out, const std::string& text)
{
    out.write (text.data(), text.size());
}

// The framework's one-line layout: ", " between elements and between
// properties, ": " after a property's quoted name. Names, texts and all other
// values are written by the framework itself.
void writeValue (juce::MemoryOutputStream& out, const juce::var& value)
{
    if (value.isDouble() && (double) value == 0.0)
    {
        writeText (out, zeroText ((double) value));
        return;
    }

    if (const auto* array = value.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";
            writeValue (out, array->getReference (i));
        }
        out << ']';
        return;
    }

    if (auto* object = value.getDynamicObject())
    {
        const auto& properties = object->getProperties();
        out << '{';
        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out << ", ";
            juce::JSON::writeToStream (out, juce::var (properties.getName (i).toString()), lineOptions());
            out << ": ";
            writeValue (out, properties.getValueAt (i));
        }
        out << '}';
        return;
    }

    juce::JSON::writeToStream (out, value, lineOptions());
}
} // namespace

juce::String messageText (const juce::var& message)
{
    // A tick of silence is about 10 KB of text, one of sound about 45 KB.
    juce::MemoryOutputStream out { 16384 };
    writeValue (out, message);
    return out.toUTF8();
}

juce::String eventScript (const juce::Identifier& eventId, const juce::String& json)
{
    // The text goes into the script as a quoted argument whose escapes the
    // script reads once: so each backslash is doubled, and a ' is escaped
    // because it delimits the argument.
    const auto escaped = json.replace ("\\", "\\\\").replace ("'", "\\'");

    return "window.__JUCE__.backend.emitByBackend(" + eventId.toString().quoted() + ", "
           + escaped.quoted ('\'') + ");";
}

void emitEvent (juce::WebBrowserComponent& view, const juce::Identifier& eventId, const juce::var& message)
{
    if (! view.isVisible())
        return;

    // The web view hands every script's result back, in order, to the
    // callbacks it was given; so this script has one too, or the result of
    // the next script with a callback would go to the wrong one. An event's
    // script yields nothing (undefined), which is not an error.
    view.evaluateJavascript (eventScript (eventId, messageText (message)),
                             [] (juce::WebBrowserComponent::EvaluationResult result)
                             {
                                 jassertquiet (result.getResult() != nullptr
                                               || result.getError()->type
                                                      == juce::WebBrowserComponent::EvaluationResult::Error::Type::unsupportedReturnType);
                             });
}
} // namespace rwk::page
