#pragma once

namespace zelvane
{

/** The sound settings a bell voice plays with: one value per host parameter that reaches the
    voices, named after it, in the order the processor hands them over. Raw parameter values:
    times in the parameter's unit, choices as their index, switches on or off.

        BellSettings settings;                  // the host parameters' defaults
        settings.damping = 0.9f;
        voice.setParameters (settings);         // before every block

    The processor makes one from its parameters once per block (makeBellSettings); the
    defaults here are checked against the parameters' own when the plug-in is compiled. */
struct BellSettings
{
    float inharmonicity = 0.5f;
    float damping = 0.7f;
    float overtoneBrightness = 0.5f;
    float acousticBrightness = 0.7f;
    float airAbsorption = 0.0f;
    float airAbsorptionTime = 2.0f; // seconds
    float strikePosition = 0.5f;
    float malletHardness = 0.5f;
    float material = 0.0f; // choice index: Bronze, Brass, Steel, Aluminum, Cast Iron
    float bloomSpeed = 0.5f;
    float bloomAmount = 0.0f;
    bool bloomFineEnabled = false;
    float bloomSpeedLow = 0.5f;
    float bloomSpeedMid = 0.5f;
    float bloomSpeedHigh = 0.5f;
    float bloomAmountLow = 0.0f;
    float bloomAmountMid = 0.0f;
    float bloomAmountHigh = 0.0f;
    float shimmer = 0.2f;
    int unisonCount = 1;        // the voice holds it to 1..4
    float unisonDetune = 10.0f; // cents
    float octaveBlendSub = 0.0f;
    float octaveBlendOct = 0.0f;
    float stereoSpread = 0.5f;
    float partialTuning = 0.0f; // cents
    float pitchEnvelope = 0.0f;
    float pitchEnvTime = 50.0f; // ms
    int velocityCurve = 0;      // Linear, Exponential, Logarithmic
    float nonlinearEffects = 0.0f;
    int strikeNoiseChar = 0; // Click, Thud, Ping
    float attackLevel = 0.5f;
    float outputGain = 0.0f;  // dB
    float strikeTime = 30.0f; // ms
    float brilliance = 50.0f; // 0..100
    float bodyTime = 1500.0f; // ms
    float humSustain = 50.0f; // 0..100
    float humanize = 0.3f;
    bool highFidelity = false; // play a note until it has died away, see BellVoice
};

} // namespace zelvane
