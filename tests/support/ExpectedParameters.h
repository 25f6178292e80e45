#pragma once

#include <array>

namespace zelvane
{

/** The real values a parameter's normalised 0 .. 1 stands for: min .. max on the grid
    min + k * interval, reached as min + (max - min) * v^(1 / skew). An on/off parameter runs
    0 .. 1 in whole steps, a choice from 0 to its last index, the int over its own numbers. */
struct ExpectedRange
{
    double min, max, interval, skew;
};

/** 0 .. 1 in hundredths, linear: the range of every plain amount. */
inline constexpr ExpectedRange zeroToOne { 0.0, 1.0, 0.01, 1.0 };
inline constexpr ExpectedRange onOff { 0.0, 1.0, 1.0, 1.0 };

constexpr ExpectedRange choiceOf (int entries) { return { 0.0, entries - 1.0, 1.0, 1.0 }; }

// What a host must see of Zelvane's 45 parameters, in host order: ID, name, unit label, the
// normalised default, the text the parameter shows at its default, and its range.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* label;
    double normalisedDefault;
    const char* defaultText;
    ExpectedRange range;
};

inline constexpr std::array<ExpectedParameter, 45> expectedParameters { {
    { "strikePosition", "Strike", "%", 0.5, "0.50", zeroToOne },
    { "malletHardness", "Mallet", "%", 0.5, "0.50", zeroToOne },
    { "damping", "Damping", "%", 0.7, "0.70", zeroToOne },
    { "overtoneBrightness", "Overtone", "%", 0.5, "0.50", zeroToOne },
    { "acousticBrightness", "Acoustic", "%", 0.7, "0.70", zeroToOne },
    { "airAbsorption", "Air", "%", 0.0, "0.00", zeroToOne },
    { "airAbsorptionTime", "Air Time", "", 0.438086, "2.0 s", { 0.1, 10.0, 0.1, 0.5 } },
    { "material", "Material", "", 0.0, "Bronze", choiceOf (5) },
    { "inharmonicity", "Inharm", "%", 0.5, "0.50", zeroToOne },
    { "bloomSpeed", "Bloom Speed", "", 0.5, "212 ms", zeroToOne },
    { "bloomAmount", "Bloom Amount", "%", 0.0, "0.00", zeroToOne },
    { "bloomFineEnabled", "Bloom Fine Controls", "", 0.0, "Off", onOff },
    { "bloomSpeedLow", "Bloom Speed Low", "", 0.5, "132 ms", zeroToOne },
    { "bloomSpeedMid", "Bloom Speed Mid", "", 0.5, "212 ms", zeroToOne },
    { "bloomSpeedHigh", "Bloom Speed High", "", 0.5, "425 ms", zeroToOne },
    { "bloomAmountLow", "Bloom Amount Low", "%", 0.0, "0.00", zeroToOne },
    { "bloomAmountMid", "Bloom Amount Mid", "%", 0.0, "0.00", zeroToOne },
    { "bloomAmountHigh", "Bloom Amount High", "%", 0.0, "0.00", zeroToOne },
    { "shimmer", "Shimmer", "%", 0.2, "0.20", zeroToOne },
    { "unisonCount", "Unison", "", 0.0, "1", { 1.0, 4.0, 1.0, 1.0 } },
    { "unisonDetune", "Detune", "cents", 0.2, "10.0", { 0.0, 50.0, 0.1, 1.0 } },
    { "octaveBlendSub", "Sub", "%", 0.0, "0.00", zeroToOne },
    { "octaveBlendOct", "Oct", "%", 0.0, "0.00", zeroToOne },
    { "stereoSpread", "Spread", "%", 0.5, "0.50", zeroToOne },
    { "partialTuning", "Partial Tune", "cents", 0.5, "0.0", { -100.0, 100.0, 0.1, 1.0 } },
    { "nonlinearEffects", "Nonlinear", "%", 0.0, "0.00", zeroToOne },
    { "strikeNoiseChar", "Noise", "", 0.0, "Click", choiceOf (3) },
    { "attackLevel", "Attack Amount", "%", 0.5, "0.50", zeroToOne },
    { "velocityCurve", "Velocity", "", 0.0, "Linear", choiceOf (3) },
    { "pitchEnvelope", "Pitch Env", "%", 0.0, "0.00", zeroToOne },
    { "pitchEnvTime", "P.Env Time", "ms", 0.480384, "50", { 5.0, 200.0, 1.0, 0.5 } },
    { "strikeTime", "Strike Time", "ms", 0.263158, "30.0", { 5.0, 100.0, 0.1, 1.0 } },
    { "brilliance", "Brilliance", "%", 0.5, "50.0", { 0.0, 100.0, 0.1, 1.0 } },
    { "bodyTime", "Body Time", "ms", 0.285714, "1500", { 100.0, 5000.0, 1.0, 1.0 } },
    { "humSustain", "Hum Sustain", "%", 0.5, "50.0", { 0.0, 100.0, 0.1, 1.0 } },
    { "humanize", "Humanize", "%", 0.3, "0.30", zeroToOne },
    { "lpFilterEnabled", "LP Filter", "", 0.0, "Off", onOff },
    { "lpFilterCutoff", "LP Cutoff", "", 1.0, "20.0 kHz", { 200.0, 20000.0, 1.0, 0.3 } },
    { "tuning_masterTune", "Master Tune", "Hz", 0.5, "440.0", { 400.0, 480.0, 0.1, 1.0 } },
    { "tuning_octaveStretch", "Octave Stretch", "", 0.166667, "1.000", { 0.95, 1.25, 0.001, 1.0 } },
    { "tuning_pitchBendRange", "Pitch Bend Range", "st", 0.021277, "2", { 1.0, 48.0, 1.0, 1.0 } },
    { "tuning_temperamentPreset", "Temperament", "", 0.0, "Equal 12-TET", choiceOf (11) },
    { "highFidelity", "High Fidelity", "", 0.0, "Off", onOff },
    { "reverbMix", "Reverb", "%", 0.3, "0.30", zeroToOne },
    { "outputGain", "Output", "dB", 0.666667, "0.0", { -24.0, 12.0, 0.1, 1.0 } },
} };

} // namespace zelvane
