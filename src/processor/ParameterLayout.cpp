/*
 * Builds the host's parameter list. Small helpers wrap JUCE's float, choice and bool parameters,
 * each under a version-1 ID, and createParameterLayout adds them in the order the host lists them.
 * A float either carries a unit label or a text function that formats the value itself:
 * milliseconds below one second, kHz from 1000 Hz, and bloom speeds as swell times. Every unit
 * float shares the same linear 0–1 range with 0.01 steps.
 */
#include "processor/ZelvaneAudioProcessor.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;
using FloatAttributes = juce::AudioParameterFloatAttributes;

// The host's value texts round halves to the even neighbour (212.5 reads 212).
juce::String roundedText (float value, const char* unit)
{
    // The value is rounded before the cast to int, so 99.6 reads 100 rather than being truncated
    // to 99.
    return juce::String (static_cast<int> (std::nearbyint (static_cast<double> (value)))) + unit;
}

// The int argument is the maximum string length JUCE passes; it is ignored here.
juce::String secondsText (float value, int)
{
    // Below one second the value shows in whole milliseconds (0.25 reads "250 ms"). From one
    // second on it shows one decimal (2.0 reads "2.0 s").
    if (value < 1.0f)
        return roundedText (value * 1000.0f, " ms");

    return juce::String (value, 1) + " s";
}

juce::String frequencyText (float value, int)
{
    // At 1000 Hz and above the value shows with one decimal (20000 reads "20.0 kHz"). A value such
    // as 999.6 stays in this branch and reads "1000 Hz" after rounding.
    if (value >= 1000.0f)
        return juce::String (value / 1000.0f, 1) + " kHz";

    return roundedText (value, " Hz");
}

// Each bloom speed stands for a time between its band's fastest and slowest swell.
auto bloomTimeText (float fastestMs, float spanMs)
{
    // The lambda captures both numbers by value, so each parameter keeps its own band. For the
    // high band (50, 750), a value of 0.5 gives 50 + 375 = 425 ms.
    return [fastestMs, spanMs] (float value, int) { return roundedText (fastestMs + spanMs * value, " ms"); };
}

// Every parameter ID carries version hint 1.
juce::ParameterID id (const char* name) { return { name, 1 }; }

void addFloat (Layout& layout, const char* paramId, const char* name, juce::NormalisableRange<float> range,
               float defaultValue, const char* label)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (paramId), name, range, defaultValue,
                                                             FloatAttributes().withLabel (label)));
}

void addUnitFloat (Layout& layout, const char* paramId, const char* name, float defaultValue)
{
    // The range is linear (skew 1) from 0 to 1 in 0.01 steps, and the label is "%" even though the
    // stored value stays between 0 and 1.
    addFloat (layout, paramId, name, { 0.0f, 1.0f, 0.01f, 1.0f }, defaultValue, "%");
}

void addTextFloat (Layout& layout, const char* paramId, const char* name, juce::NormalisableRange<float> range,
                   float defaultValue, std::function<juce::String (float, int)> toText)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (paramId), name, range, defaultValue,
                                                             FloatAttributes().withStringFromValueFunction (std::move (toText))));
}

void addChoice (Layout& layout, const char* paramId, const char* name, juce::StringArray choices)
{
    // A choice always starts on its first entry.
    layout.add (std::make_unique<juce::AudioParameterChoice> (id (paramId), name, std::move (choices), 0));
}

void addBool (Layout& layout, const char* paramId, const char* name)
{
    // Every bool starts off.
    layout.add (std::make_unique<juce::AudioParameterBool> (id (paramId), name, false));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout ZelvaneAudioProcessor::createParameterLayout()
{
    Layout layout;

    addUnitFloat (layout, "strikePosition", "Strike", 0.5f);
    addUnitFloat (layout, "malletHardness", "Mallet", 0.5f);
    addUnitFloat (layout, "damping", "Damping", 0.7f);
    addUnitFloat (layout, "overtoneBrightness", "Overtone", 0.5f);
    addUnitFloat (layout, "acousticBrightness", "Acoustic", 0.7f);
    addUnitFloat (layout, "airAbsorption", "Air", 0.0f);
    // A skew of 0.5 gives more of the control's travel to short times. The default of 2 s reads
    // "2.0 s".
    addTextFloat (layout, "airAbsorptionTime", "Air Time", { 0.1f, 10.0f, 0.1f, 0.5f }, 2.0f, secondsText);
    addChoice (layout, "material", "Material", { "Bronze", "Brass", "Steel", "Aluminum", "Cast Iron" });
    addUnitFloat (layout, "inharmonicity", "Inharm", 0.5f);
    // The single Bloom Speed uses the same band as Bloom Speed Mid, 25 to 400 ms.
    addTextFloat (layout, "bloomSpeed", "Bloom Speed", { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f, bloomTimeText (25.0f, 375.0f));
    addUnitFloat (layout, "bloomAmount", "Bloom Amount", 0.0f);
    addBool (layout, "bloomFineEnabled", "Bloom Fine Controls");
    addTextFloat (layout, "bloomSpeedLow", "Bloom Speed Low", { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f, bloomTimeText (15.0f, 235.0f));
    addTextFloat (layout, "bloomSpeedMid", "Bloom Speed Mid", { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f, bloomTimeText (25.0f, 375.0f));
    addTextFloat (layout, "bloomSpeedHigh", "Bloom Speed High", { 0.0f, 1.0f, 0.01f, 1.0f }, 0.5f, bloomTimeText (50.0f, 750.0f));
    addUnitFloat (layout, "bloomAmountLow", "Bloom Amount Low", 0.0f);
    addUnitFloat (layout, "bloomAmountMid", "Bloom Amount Mid", 0.0f);
    addUnitFloat (layout, "bloomAmountHigh", "Bloom Amount High", 0.0f);
    addUnitFloat (layout, "shimmer", "Shimmer", 0.2f);
    // The unison count is an integer from 1 to 4, with a default of 1.
    layout.add (std::make_unique<juce::AudioParameterInt> (id ("unisonCount"), "Unison", 1, 4, 1));
    addFloat (layout, "unisonDetune", "Detune", { 0.0f, 50.0f, 0.1f, 1.0f }, 10.0f, "cents");
    addUnitFloat (layout, "octaveBlendSub", "Sub", 0.0f);
    addUnitFloat (layout, "octaveBlendOct", "Oct", 0.0f);
    addUnitFloat (layout, "stereoSpread", "Spread", 0.5f);
    addFloat (layout, "partialTuning", "Partial Tune", { -100.0f, 100.0f, 0.1f, 1.0f }, 0.0f, "cents");
    addUnitFloat (layout, "nonlinearEffects", "Nonlinear", 0.0f);
    addChoice (layout, "strikeNoiseChar", "Noise", { "Click", "Thud", "Ping" });
    addUnitFloat (layout, "attackLevel", "Attack Amount", 0.5f);
    addChoice (layout, "velocityCurve", "Velocity", { "Linear", "Exponential", "Logarithmic" });
    addUnitFloat (layout, "pitchEnvelope", "Pitch Env", 0.0f);
    addFloat (layout, "pitchEnvTime", "P.Env Time", { 5.0f, 200.0f, 1.0f, 0.5f }, 50.0f, "ms");
    addFloat (layout, "strikeTime", "Strike Time", { 5.0f, 100.0f, 0.1f, 1.0f }, 30.0f, "ms");
    addFloat (layout, "brilliance", "Brilliance", { 0.0f, 100.0f, 0.1f, 1.0f }, 50.0f, "%");
    addFloat (layout, "bodyTime", "Body Time", { 100.0f, 5000.0f, 1.0f, 1.0f }, 1500.0f, "ms");
    addFloat (layout, "humSustain", "Hum Sustain", { 0.0f, 100.0f, 0.1f, 1.0f }, 50.0f, "%");
    addUnitFloat (layout, "humanize", "Humanize", 0.3f);
    addBool (layout, "lpFilterEnabled", "LP Filter");
    // The cutoff defaults to its top, 20000 Hz. A skew of 0.3 spreads the low frequencies over
    // more of the range.
    addTextFloat (layout, "lpFilterCutoff", "LP Cutoff", { 200.0f, 20000.0f, 1.0f, 0.3f }, 20000.0f, frequencyText);
    addFloat (layout, "tuning_masterTune", "Master Tune", { 400.0f, 480.0f, 0.1f, 1.0f }, 440.0f, "Hz");
    // This parameter has no label, and its steps of 0.001 run from 0.95 to 1.25.
    layout.add (std::make_unique<juce::AudioParameterFloat> (id ("tuning_octaveStretch"), "Octave Stretch",
                                                             juce::NormalisableRange<float> { 0.95f, 1.25f, 0.001f, 1.0f }, 1.0f));
    addFloat (layout, "tuning_pitchBendRange", "Pitch Bend Range", { 1.0f, 48.0f, 1.0f, 1.0f }, 2.0f, "st");
    // The processor turns this parameter's value into an int index for the tuning engine, so
    // reordering these names changes which index each one sends.
    addChoice (layout, "tuning_temperamentPreset", "Temperament",
               { "Equal 12-TET", "Pythagorean", "Zarlino", "Meantone (1/4)", "Werckmeister III", "Kirnberger III",
                 "Vallotti", "Well Tempered", "Just Intonation", "Bohlen-Pierce", "Custom" });
    addBool (layout, "highFidelity", "High Fidelity");
    addUnitFloat (layout, "reverbMix", "Reverb", 0.3f);
    addFloat (layout, "outputGain", "Output", { -24.0f, 12.0f, 0.1f, 1.0f }, 0.0f, "dB");

    return layout;
}
