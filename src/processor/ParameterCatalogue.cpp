/*
 * Checks the catalogue table at compile time, then turns it into the host's parameters and the
 * voices' settings. The static_asserts stop the build on any of these: a relay place nobody took,
 * a repeated ID, two rows filling one voice field, or a BellSettings default that differs from its
 * parameter's default. makeParameter picks the framework class by the row's kind, and only
 * decimals get a label and perhaps a text function of their own. makeBellSettings reads a snapshot
 * whose index i is catalogue row i, because both are in host order.
 */
#include "processor/ParameterCatalogue.h"

#include <cmath>

namespace zelvane
{

namespace
{
//==============================================================================
// Checks of the table that the compiler makes.

// Each list has as many places as relays of its kind, so a place nobody took means that
// another was taken twice.
template <size_t size>
constexpr bool everyPlaceIsTaken (const std::array<const char*, size>& relayIDs)
{
    for (const auto* id : relayIDs)
        if (id == nullptr)
            return false;

    return true;
}

constexpr bool idsAreUnique()
{
    // parameterIndex returns the first match, so a repeated ID gives its second row an earlier
    // index than its own and fails here.
    for (int i = 0; i < numParameters; ++i)
        if (parameterIndex (parameterCatalogue[i].id) != i)
            return false;

    return true;
}

// Two rows filling the same voice field would leave one of them unheard.
constexpr bool voiceFieldsAreFilledOnce()
{
    for (int i = 0; i < numParameters; ++i)
    {
        for (int j = i + 1; j < numParameters; ++j)
        {
            const auto& a = parameterCatalogue[i].voiceField;
            const auto& b = parameterCatalogue[j].voiceField;

            // Only set pointers are compared, so rows that reach no voice field have all three
            // null and never clash.
            if ((a.decimal != nullptr && a.decimal == b.decimal) || (a.whole != nullptr && a.whole == b.whole)
                || (a.onOff != nullptr && a.onOff == b.onOff))
                return false;
        }
    }

    return true;
}

// A voice that has not been handed settings yet plays the parameters' defaults.
constexpr bool voiceDefaultsAreTheParameterDefaults()
{
    constexpr BellSettings defaults {};

    for (const auto& spec : parameterCatalogue)
    {
        const auto& field = spec.voiceField;

        // Each field is compared the way makeBellSettings fills it: floats exactly, ints after
        // truncation toward zero, bools by whether the default is above 0.5.
        if ((field.decimal != nullptr && ! juce::exactlyEqual (defaults.*field.decimal, spec.defaultValue))
            || (field.whole != nullptr && defaults.*field.whole != (int) spec.defaultValue)
            || (field.onOff != nullptr && defaults.*field.onOff != (spec.defaultValue > 0.5f)))
            return false;
    }

    return true;
}

static_assert (everyPlaceIsTaken (sliderRelayIDs) && everyPlaceIsTaken (comboBoxRelayIDs));
static_assert (idsAreUnique());
static_assert (voiceFieldsAreFilledOnce());
static_assert (voiceDefaultsAreTheParameterDefaults());

//==============================================================================
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using ToText = std::function<juce::String (float, int)>;

// The host's value texts round halves to the even neighbour (212.5 reads 212).
juce::String roundedText (float value, const char* unit)
{
    return juce::String (static_cast<int> (std::nearbyint (static_cast<double> (value)))) + unit;
}

juce::String secondsValueText (float value, int)
{
    // Times under a second read in rounded milliseconds, so 0.1 gives "100 ms"; longer ones keep
    // one decimal, so 2.0 gives "2.0 s".
    if (value < 1.0f)
        return roundedText (value * 1000.0f, " ms");

    return juce::String (value, 1) + " s";
}

juce::String frequencyValueText (float value, int)
{
    // 12500 reads "12.5 kHz" and 440 reads "440 Hz".
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";

    return roundedText (value, " Hz");
}

/** The value-to-text function of a decimal parameter; none for the framework's number. */
ToText makeToText (const ValueText& text)
{
    switch (text.style)
    {
        case ValueText::Style::seconds: return secondsValueText;
        case ValueText::Style::frequency: return frequencyValueText;

        // Each bloom speed stands for a time between its band's fastest and slowest swell.
        case ValueText::Style::bloomTime:
            // For bloomSpeed (fastest 25, span 375) the default 0.5 gives 25 + 187.5 = 212.5,
            // which reads "212 ms".
            return [fastestMs = text.fastestMs, spanMs = text.spanMs] (float value, int)
            {
                return roundedText (fastestMs + spanMs * value, " ms");
            };

        case ValueText::Style::number: break;
    }

    // An empty function makes the test in makeParameter fail, so the framework's own number text
    // is used.
    return {};
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    // Every parameter carries version hint 1.
    const juce::ParameterID id { spec.id, 1 };

    switch (spec.kind)
    {
        case ParameterKind::whole:
            // A whole row keeps its range as floats in the table, so the values are cast back to
            // int here.
            return std::make_unique<juce::AudioParameterInt> (id, spec.name, (int) spec.min, (int) spec.max,
                                                              (int) spec.defaultValue);

        case ParameterKind::toggle:
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f);

        case ParameterKind::choice:
            return std::make_unique<juce::AudioParameterChoice> (
                id, spec.name, juce::StringArray (spec.choices.names, spec.choices.size), (int) spec.defaultValue);

        case ParameterKind::decimal:
            break;
    }

    // Only decimals reach this point, and only decimals get a label; text styles other than number
    // carry an empty one.
    auto attributes = juce::AudioParameterFloatAttributes().withLabel (spec.label);

    if (auto toText = makeToText (spec.text))
        attributes = attributes.withStringFromValueFunction (std::move (toText));

    return std::make_unique<juce::AudioParameterFloat> (
        id, spec.name, juce::NormalisableRange<float> { spec.min, spec.max, spec.interval, spec.skew },
        spec.defaultValue, attributes);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout()
{
    Layout layout;

    for (const auto& spec : parameterCatalogue)
        layout.add (makeParameter (spec));

    return layout;
}

BellSettings makeBellSettings (const ParameterSnapshot& raw) noexcept
{
    BellSettings settings;

    // A row with notInVoice has no pointer set and leaves its BellSettings field at its default.
    // Each VoiceField constructor sets exactly one of the three pointers, so at most one branch
    // applies.
    for (size_t i = 0; i < raw.size(); ++i)
    {
        const auto& field = parameterCatalogue[i].voiceField;

        if (field.decimal != nullptr)
            settings.*field.decimal = raw[i];
        else if (field.whole != nullptr)
            settings.*field.whole = (int) raw[i];
        else if (field.onOff != nullptr)
            settings.*field.onOff = raw[i] > 0.5f;
    }

    return settings;
}

} // namespace zelvane
