#pragma once

// The 45 host parameters, each stated once, in host order. Everything else is made from this
// table: the host's layout, the processor's value handles and per-block snapshot, the typed
// handles through which the processor reads and routes single parameters, the voices' settings
// and the editor's relay lists.
//
//     auto layout = makeParameterLayout();                               // what the host sees
//     constexpr auto cutoff = parameterIndex ("lpFilterCutoff");         // host position, checked when compiled
//     constexpr auto lowPassOn = parameterHandle ("lpFilterEnabled");    // the same, typed: lowPassOn.in (raw)
//     ParameterSnapshot raw;  /* one value per parameter */  auto settings = makeBellSettings (raw);

#include <juce_audio_processors/juce_audio_processors.h>

#include "synth/BellSettings.h"

#include <array>
#include <cstddef>

namespace zelvane
{

/** The framework class a parameter is made of. */
enum class ParameterKind
{
    decimal, // juce::AudioParameterFloat
    whole,   // juce::AudioParameterInt
    toggle,  // juce::AudioParameterBool
    choice   // juce::AudioParameterChoice, the page reaches it through a combo-box relay
};

/** How a decimal parameter shows its value: the framework's number (beside its label), or a
    text of the product's own, in which case it has no label. */
struct ValueText
{
    enum class Style
    {
        number,
        seconds,
        frequency,
        bloomTime
    };

    Style style = Style::number;
    float fastestMs = 0.0f, spanMs = 0.0f; // bloomTime: the speeds 0 .. 1 stand for fastestMs .. fastestMs + spanMs
};

/** The entries of a choice parameter, in index order. */
struct ChoiceNames
{
    const char* const* names = nullptr;
    int size = 0;
};

/** The voice setting a parameter fills, if it reaches the voices: a decimal copied as it is,
    an int truncated toward zero, a bool set when the raw value is above 0.5. */
struct VoiceField
{
    constexpr VoiceField() = default;
    constexpr VoiceField (float BellSettings::*field) : decimal (field) {}
    constexpr VoiceField (int BellSettings::*field) : whole (field) {}
    constexpr VoiceField (bool BellSettings::*field) : onOff (field) {}

    float BellSettings::*decimal = nullptr;
    int BellSettings::*whole = nullptr;
    bool BellSettings::*onOff = nullptr;
};

/** One host parameter. For a decimal, min, max, interval and skew make its NormalisableRange;
    for the int, min and max are its range. The default is the real value (a choice's index,
    0 or 1 for a toggle). relayPosition is the place of its relay in the editor's list of slider
    relays, or of combo-box relays for a choice. */
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float min, max, interval, skew;
    float defaultValue;
    const char* label;
    ValueText text;
    ChoiceNames choices;
    VoiceField voiceField;
    int relayPosition;
};

template <size_t size>
constexpr ChoiceNames choiceNames (const char* const (&names)[size])
{
    return { names, (int) size };
}

constexpr VoiceField notInVoice {};

constexpr ValueText bloomTimeText (float fastestMs, float spanMs) { return { ValueText::Style::bloomTime, fastestMs, spanMs }; }
constexpr ValueText secondsText { ValueText::Style::seconds };
constexpr ValueText frequencyText { ValueText::Style::frequency };

/** 0 .. 1 in steps of 0.01, shown as a number with the label "%". */
constexpr ParameterSpec unitParameter (const char* id, const char* name, float defaultValue, VoiceField field, int relay)
{
    return { id, name, ParameterKind::decimal, 0.0f, 1.0f, 0.01f, 1.0f, defaultValue, "%", {}, {}, field, relay };
}

/** 0 .. 1 in steps of 0.01, shown with a text of its own. */
constexpr ParameterSpec unitParameterWithText (const char* id, const char* name, float defaultValue, ValueText text,
                                               VoiceField field, int relay)
{
    return { id, name, ParameterKind::decimal, 0.0f, 1.0f, 0.01f, 1.0f, defaultValue, "", text, {}, field, relay };
}

constexpr ParameterSpec decimalParameter (const char* id, const char* name, float min, float max, float interval,
                                          float skew, float defaultValue, const char* label, VoiceField field, int relay)
{
    return { id, name, ParameterKind::decimal, min, max, interval, skew, defaultValue, label, {}, {}, field, relay };
}

constexpr ParameterSpec decimalParameterWithText (const char* id, const char* name, float min, float max,
                                                  float interval, float skew, float defaultValue, ValueText text,
                                                  VoiceField field, int relay)
{
    return { id, name, ParameterKind::decimal, min, max, interval, skew, defaultValue, "", text, {}, field, relay };
}

constexpr ParameterSpec wholeParameter (const char* id, const char* name, int min, int max, int defaultValue,
                                        VoiceField field, int relay)
{
    return { id, name, ParameterKind::whole, (float) min, (float) max, 1.0f, 1.0f, (float) defaultValue, "", {}, {}, field, relay };
}

/** Off by default. */
constexpr ParameterSpec toggleParameter (const char* id, const char* name, VoiceField field, int relay)
{
    return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f, "", {}, {}, field, relay };
}

/** The first entry by default. */
constexpr ParameterSpec choiceParameter (const char* id, const char* name, ChoiceNames names, VoiceField field,
                                         int relay)
{
    return { id, name, ParameterKind::choice, 0.0f, (float) (names.size - 1), 1.0f, 1.0f, 0.0f, "", {}, names, field, relay };
}

constexpr const char* materialChoices[] { "Bronze", "Brass", "Steel", "Aluminum", "Cast Iron" };
constexpr const char* strikeNoiseChoices[] { "Click", "Thud", "Ping" };
constexpr const char* velocityCurveChoices[] { "Linear", "Exponential", "Logarithmic" };
constexpr const char* temperamentChoices[] { "Equal 12-TET", "Pythagorean", "Zarlino", "Meantone (1/4)",
                                             "Werckmeister III", "Kirnberger III", "Vallotti", "Well Tempered",
                                             "Just Intonation", "Bohlen-Pierce", "Custom" };

/** The parameters in host order. The last number of each row is its relay's place in the
    editor's list (sliders and combo boxes counted apart), which the page's layout fixes. */
constexpr ParameterSpec parameterCatalogue[] {
    unitParameter ("strikePosition", "Strike", 0.5f, &BellSettings::strikePosition, 0),
    unitParameter ("malletHardness", "Mallet", 0.5f, &BellSettings::malletHardness, 1),
    unitParameter ("damping", "Damping", 0.7f, &BellSettings::damping, 2),
    unitParameter ("overtoneBrightness", "Overtone", 0.5f, &BellSettings::overtoneBrightness, 3),
    unitParameter ("acousticBrightness", "Acoustic", 0.7f, &BellSettings::acousticBrightness, 4),
    unitParameter ("airAbsorption", "Air", 0.0f, &BellSettings::airAbsorption, 5),
    decimalParameterWithText ("airAbsorptionTime", "Air Time", 0.1f, 10.0f, 0.1f, 0.5f, 2.0f, secondsText,
                              &BellSettings::airAbsorptionTime, 6),
    choiceParameter ("material", "Material", choiceNames (materialChoices), &BellSettings::material, 0),
    unitParameter ("inharmonicity", "Inharm", 0.5f, &BellSettings::inharmonicity, 7),
    unitParameterWithText ("bloomSpeed", "Bloom Speed", 0.5f, bloomTimeText (25.0f, 375.0f), &BellSettings::bloomSpeed, 8),
    unitParameter ("bloomAmount", "Bloom Amount", 0.0f, &BellSettings::bloomAmount, 9),
    toggleParameter ("bloomFineEnabled", "Bloom Fine Controls", &BellSettings::bloomFineEnabled, 10),
    unitParameterWithText ("bloomSpeedLow", "Bloom Speed Low", 0.5f, bloomTimeText (15.0f, 235.0f), &BellSettings::bloomSpeedLow, 11),
    unitParameterWithText ("bloomSpeedMid", "Bloom Speed Mid", 0.5f, bloomTimeText (25.0f, 375.0f), &BellSettings::bloomSpeedMid, 12),
    unitParameterWithText ("bloomSpeedHigh", "Bloom Speed High", 0.5f, bloomTimeText (50.0f, 750.0f), &BellSettings::bloomSpeedHigh, 13),
    unitParameter ("bloomAmountLow", "Bloom Amount Low", 0.0f, &BellSettings::bloomAmountLow, 14),
    unitParameter ("bloomAmountMid", "Bloom Amount Mid", 0.0f, &BellSettings::bloomAmountMid, 15),
    unitParameter ("bloomAmountHigh", "Bloom Amount High", 0.0f, &BellSettings::bloomAmountHigh, 16),
    unitParameter ("shimmer", "Shimmer", 0.2f, &BellSettings::shimmer, 17),
    wholeParameter ("unisonCount", "Unison", 1, 4, 1, &BellSettings::unisonCount, 18),
    decimalParameter ("unisonDetune", "Detune", 0.0f, 50.0f, 0.1f, 1.0f, 10.0f, "cents", &BellSettings::unisonDetune, 19),
    unitParameter ("octaveBlendSub", "Sub", 0.0f, &BellSettings::octaveBlendSub, 20),
    unitParameter ("octaveBlendOct", "Oct", 0.0f, &BellSettings::octaveBlendOct, 21),
    unitParameter ("stereoSpread", "Spread", 0.5f, &BellSettings::stereoSpread, 22),
    decimalParameter ("partialTuning", "Partial Tune", -100.0f, 100.0f, 0.1f, 1.0f, 0.0f, "cents", &BellSettings::partialTuning, 23),
    unitParameter ("nonlinearEffects", "Nonlinear", 0.0f, &BellSettings::nonlinearEffects, 26),
    choiceParameter ("strikeNoiseChar", "Noise", choiceNames (strikeNoiseChoices), &BellSettings::strikeNoiseChar, 1),
    unitParameter ("attackLevel", "Attack Amount", 0.5f, &BellSettings::attackLevel, 27),
    choiceParameter ("velocityCurve", "Velocity", choiceNames (velocityCurveChoices), &BellSettings::velocityCurve, 2),
    unitParameter ("pitchEnvelope", "Pitch Env", 0.0f, &BellSettings::pitchEnvelope, 24),
    decimalParameter ("pitchEnvTime", "P.Env Time", 5.0f, 200.0f, 1.0f, 0.5f, 50.0f, "ms", &BellSettings::pitchEnvTime, 25),
    decimalParameter ("strikeTime", "Strike Time", 5.0f, 100.0f, 0.1f, 1.0f, 30.0f, "ms", &BellSettings::strikeTime, 34),
    decimalParameter ("brilliance", "Brilliance", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", &BellSettings::brilliance, 35),
    decimalParameter ("bodyTime", "Body Time", 100.0f, 5000.0f, 1.0f, 1.0f, 1500.0f, "ms", &BellSettings::bodyTime, 36),
    decimalParameter ("humSustain", "Hum Sustain", 0.0f, 100.0f, 0.1f, 1.0f, 50.0f, "%", &BellSettings::humSustain, 37),
    unitParameter ("humanize", "Humanize", 0.3f, &BellSettings::humanize, 28),
    toggleParameter ("lpFilterEnabled", "LP Filter", notInVoice, 29),
    decimalParameterWithText ("lpFilterCutoff", "LP Cutoff", 200.0f, 20000.0f, 1.0f, 0.3f, 20000.0f, frequencyText, notInVoice, 30),
    decimalParameter ("tuning_masterTune", "Master Tune", 400.0f, 480.0f, 0.1f, 1.0f, 440.0f, "Hz", notInVoice, 38),
    decimalParameter ("tuning_octaveStretch", "Octave Stretch", 0.95f, 1.25f, 0.001f, 1.0f, 1.0f, "", notInVoice, 39),
    decimalParameter ("tuning_pitchBendRange", "Pitch Bend Range", 1.0f, 48.0f, 1.0f, 1.0f, 2.0f, "st", notInVoice, 40),
    choiceParameter ("tuning_temperamentPreset", "Temperament", choiceNames (temperamentChoices), notInVoice, 3),
    toggleParameter ("highFidelity", "High Fidelity", &BellSettings::highFidelity, 31),
    unitParameter ("reverbMix", "Reverb", 0.3f, notInVoice, 32),
    decimalParameter ("outputGain", "Output", -24.0f, 12.0f, 0.1f, 1.0f, 0.0f, "dB", &BellSettings::outputGain, 33),
};

//==============================================================================
constexpr int numParameters = (int) std::size (parameterCatalogue);

constexpr bool sameParameterID (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
        ++a, ++b;

    return *a == *b;
}

constexpr bool usesComboBoxRelay (const ParameterSpec& spec) { return spec.kind == ParameterKind::choice; }

constexpr int countParameterRelays (bool comboBoxes)
{
    int count = 0;

    for (const auto& spec : parameterCatalogue)
        count += usesComboBoxRelay (spec) == comboBoxes ? 1 : 0;

    return count;
}

template <size_t size>
constexpr std::array<const char*, size> parameterRelayIDs (bool comboBoxes)
{
    std::array<const char*, size> ids {};

    for (const auto& spec : parameterCatalogue)
        if (usesComboBoxRelay (spec) == comboBoxes)
            ids[(size_t) spec.relayPosition] = spec.id; // a place out of range stops the compilation

    return ids;
}

constexpr std::array<const char*, (size_t) numParameters> parameterIDsInHostOrder()
{
    std::array<const char*, (size_t) numParameters> list {};

    for (size_t i = 0; i < list.size(); ++i)
        list[i] = parameterCatalogue[i].id;

    return list;
}

/** The position in host order of the parameter with this ID; an unknown ID does not compile
    where the position is needed at compile time, and gives -1 elsewhere. */
constexpr int parameterIndex (const char* id)
{
    for (int i = 0; i < numParameters; ++i)
        if (sameParameterID (parameterCatalogue[i].id, id))
            return i;

    return -1;
}

/** The 45 parameter IDs in host order. */
constexpr auto parameterIDs = parameterIDsInHostOrder();

constexpr int numSliderRelays = countParameterRelays (false);
constexpr int numComboBoxRelays = countParameterRelays (true);

/** The parameters the page drives through slider relays (on/off and integer ones included), in relay order. */
constexpr auto sliderRelayIDs = parameterRelayIDs<(size_t) numSliderRelays> (false);

/** The choice parameters, driven through combo-box relays, in relay order. */
constexpr auto comboBoxRelayIDs = parameterRelayIDs<(size_t) numComboBoxRelays> (true);

//==============================================================================
/** Every parameter's raw value at the start of one block, in host order. */
using ParameterSnapshot = std::array<float, (size_t) numParameters>;

/** The typed way to one parameter: its place in host order, found when compiled. */
struct ParameterHandle
{
    int index;

    constexpr const ParameterSpec& spec() const { return parameterCatalogue[index]; }
    constexpr const char* id() const { return spec().id; }

    /** The parameter's raw value in a block's snapshot. */
    constexpr float in (const ParameterSnapshot& raw) const { return raw[(size_t) index]; }
};

/** The handle of the parameter with this ID. Made as a constant, an unknown ID stops the compilation:
    constexpr auto cutoff = parameterHandle ("lpFilterCutoff"); */
constexpr ParameterHandle parameterHandle (const char* id)
{
    const auto index = parameterIndex (id);
    return index >= 0 ? ParameterHandle { index } : throw "no parameter has this ID";
}

/** The 45 host parameters, new each call, in host order. */
juce::AudioProcessorValueTreeState::ParameterLayout makeParameterLayout();

/** The voices' settings of one block: each voice field from its parameter's raw value. */
BellSettings makeBellSettings (const ParameterSnapshot& raw) noexcept;

} // namespace zelvane
