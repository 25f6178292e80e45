#pragma once

#include <array>

// What a host must see of Zelvane's 45 parameters, in host order: ID, name, unit label, the
// normalised default, and the text the parameter shows at its default.
struct ExpectedParameter
{
    const char* id;
    const char* name;
    const char* label;
    double normalisedDefault;
    const char* defaultText;
};

inline constexpr std::array<ExpectedParameter, 45> expectedParameters { {
    { "strikePosition", "Strike", "%", 0.5, "0.50" },
    { "malletHardness", "Mallet", "%", 0.5, "0.50" },
    { "damping", "Damping", "%", 0.7, "0.70" },
    { "overtoneBrightness", "Overtone", "%", 0.5, "0.50" },
    { "acousticBrightness", "Acoustic", "%", 0.7, "0.70" },
    { "airAbsorption", "Air", "%", 0.0, "0.00" },
    { "airAbsorptionTime", "Air Time", "", 0.438086, "2.0 s" },
    { "material", "Material", "", 0.0, "Bronze" },
    { "inharmonicity", "Inharm", "%", 0.5, "0.50" },
    { "bloomSpeed", "Bloom Speed", "", 0.5, "212 ms" },
    { "bloomAmount", "Bloom Amount", "%", 0.0, "0.00" },
    { "bloomFineEnabled", "Bloom Fine Controls", "", 0.0, "Off" },
    { "bloomSpeedLow", "Bloom Speed Low", "", 0.5, "132 ms" },
    { "bloomSpeedMid", "Bloom Speed Mid", "", 0.5, "212 ms" },
    { "bloomSpeedHigh", "Bloom Speed High", "", 0.5, "425 ms" },
    { "bloomAmountLow", "Bloom Amount Low", "%", 0.0, "0.00" },
    { "bloomAmountMid", "Bloom Amount Mid", "%", 0.0, "0.00" },
    { "bloomAmountHigh", "Bloom Amount High", "%", 0.0, "0.00" },
    { "shimmer", "Shimmer", "%", 0.2, "0.20" },
    { "unisonCount", "Unison", "", 0.0, "1" },
    { "unisonDetune", "Detune", "cents", 0.2, "10.0" },
    { "octaveBlendSub", "Sub", "%", 0.0, "0.00" },
    { "octaveBlendOct", "Oct", "%", 0.0, "0.00" },
    { "stereoSpread", "Spread", "%", 0.5, "0.50" },
    { "partialTuning", "Partial Tune", "cents", 0.5, "0.0" },
    { "nonlinearEffects", "Nonlinear", "%", 0.0, "0.00" },
    { "strikeNoiseChar", "Noise", "", 0.0, "Click" },
    { "attackLevel", "Attack Amount", "%", 0.5, "0.50" },
    { "velocityCurve", "Velocity", "", 0.0, "Linear" },
    { "pitchEnvelope", "Pitch Env", "%", 0.0, "0.00" },
    { "pitchEnvTime", "P.Env Time", "ms", 0.480384, "50" },
    { "strikeTime", "Strike Time", "ms", 0.263158, "30.0" },
    { "brilliance", "Brilliance", "%", 0.5, "50.0" },
    { "bodyTime", "Body Time", "ms", 0.285714, "1500" },
    { "humSustain", "Hum Sustain", "%", 0.5, "50.0" },
    { "humanize", "Humanize", "%", 0.3, "0.30" },
    { "lpFilterEnabled", "LP Filter", "", 0.0, "Off" },
    { "lpFilterCutoff", "LP Cutoff", "", 1.0, "20.0 kHz" },
    { "tuning_masterTune", "Master Tune", "Hz", 0.5, "440.0" },
    { "tuning_octaveStretch", "Octave Stretch", "", 0.166667, "1.000" },
    { "tuning_pitchBendRange", "Pitch Bend Range", "st", 0.021277, "2" },
    { "tuning_temperamentPreset", "Temperament", "", 0.0, "Equal 12-TET" },
    { "highFidelity", "High Fidelity", "", 0.0, "Off" },
    { "reverbMix", "Reverb", "%", 0.3, "0.30" },
    { "outputGain", "Output", "dB", 0.666667, "0.0" },
} };
