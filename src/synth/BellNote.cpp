#include "synth/BellNote.h"

namespace zelvane
{

namespace
{
// A click that has decayed to this fraction of its note's velocity gain (60 dB down) no
// longer counts as sounding.
constexpr float clickSilenceThreshold = 0.001f;

// A partial below this fraction of its note's velocity gain (100 dB down) no longer sounds:
// soft notes thus ring as long as loud ones, the quiet rule (60 dB below the note's peak,
// which lies some 20 to 40 dB below the velocity gain) fades a note out long before a
// partial stops, and with highFidelity the last one stops around -120 dBFS at most.
constexpr float partialSilenceThreshold = 1.0e-5f;

// The curved velocity is lifted by this much (1 - it spread over the rest) before it is
// squared, so that a velocity near 0 still sounds 60 dB below the loudest and every curve
// keeps rising from there: velocity 1 of 127 lies 56 dB (linear), 60 dB (exponential) or
// 37 dB (logarithmic) below velocity 127. Without the lift the linear and exponential
// curves would put it at -84 dB and -168 dB.
constexpr float softestCurvedVelocity = 0.0316f;

float spreadFactor (float r) noexcept
{
    return juce::jlimit (0.5f, 1.5f, 1.0f + 0.25f * r);
}

float partialFrequency (const BellSettings& s, int k, float base) noexcept
{
    return partialRatio (k, s.inharmonicity, s.partialTuning) * base;
}

float amplitudeLaw (const BellSettings& s, const BellNote& note, int k, float brightnessOffset) noexcept
{
    const auto brightness = juce::jlimit (0.0f, 1.0f, s.overtoneBrightness + brightnessOffset);
    const auto strike = 0.85f * juce::jlimit (0.0f, 1.0f, s.strikePosition * note.strikeHumanize);
    const auto hold = 1.0f - strike;
    const auto mallet = juce::jlimit (0.0f, 1.0f, s.malletHardness * note.malletHumanize);
    const auto kf = (float) k;

    return 1.0f / (kf + 1.0f)
           * (1.0f + (kf / 8.0f) * (1.9f * brightness - 0.9f))
           * (hold + (kf / 7.0f) * (strike + 0.15f - hold))
           * (1.0f + (kf / 8.0f) * mallet);
}

void setUpBloom (const BellSettings& s, BellPartial& partial, int k, double sampleRate) noexcept
{
    const auto band = bloomBandOf (k);
    auto speed = s.bloomSpeed;
    auto amount = s.bloomAmount;

    if (s.bloomFineEnabled)
    {
        speed = band == BloomBand::low ? s.bloomSpeedLow : (band == BloomBand::mid ? s.bloomSpeedMid : s.bloomSpeedHigh);
        amount = band == BloomBand::low ? s.bloomAmountLow : (band == BloomBand::mid ? s.bloomAmountMid : s.bloomAmountHigh);
    }

    if (amount <= 0.0f)
    {
        partial.bloomProgress = 1.0f;
        return;
    }

    // Higher partials swell more slowly and from further down, as a bell's upper modes do.
    float timeMs, depth;

    switch (band)
    {
        case BloomBand::low:
            timeMs = 235.0f * speed + 15.0f;
            depth = 0.4f * amount;
            break;
        case BloomBand::mid:
            timeMs = 375.0f * speed + 25.0f;
            depth = 0.6f * amount;
            break;
        case BloomBand::high:
        default:
            timeMs = 750.0f * speed + 50.0f;
            depth = 0.9f * amount;
            break;
    }

    partial.bloomProgress = 0.0f;
    partial.bloomIncrement = 1.0f / ((float) sampleRate * timeMs / 1000.0f);
    partial.bloomTarget = partial.amplitude;
    partial.bloomStart = partial.amplitude * (1.0f - depth);
    partial.amplitude = partial.bloomStart;
}

void setUpShimmer (const BellSettings& s, BellPartial& partial, int k, double sampleRate,
                   BellRandomSource& random)
{
    if (s.shimmer <= 0.0f)
    {
        partial.shimmerIncrement = 0.0f;
        partial.shimmerDepth = 0.0f;
        return;
    }

    partial.shimmerIncrement = (7.9f * s.shimmer + 0.1f) * shimmerRateFactors[(size_t) k] / (float) sampleRate;
    partial.shimmerDepth = 4.0f * s.shimmer + 1.0f;
    partial.shimmerPhase = (float) random.nextShimmerStep() / 32767.0f;
}

void spreadUnison (BellNote& note, const BellSettings& s) noexcept
{
    const auto count = s.unisonCount;

    if (count == 1)
    {
        for (auto* layer : { &note.mainLayer, &note.subLayer, &note.octLayer })
        {
            (*layer)[0].detuneCents = 0.0f;
            (*layer)[0].pan = 0.0f;
        }

        return;
    }

    const auto half = count / 2;

    for (int i = 0; i < count; ++i)
    {
        // Positions spread evenly over -1..1: odd counts put a slot in the middle, even counts straddle it.
        const auto position = count % 2 == 0 ? ((float) i - ((float) half - 0.5f)) / (float) half
                                             : (float) (i - half) / (float) half;
        const auto detune = position * s.unisonDetune;
        const auto pan = juce::jlimit (-1.0f, 1.0f, position * s.stereoSpread);

        for (auto* layer : { &note.mainLayer, &note.subLayer, &note.octLayer })
        {
            (*layer)[(size_t) i].detuneCents = detune;
            (*layer)[(size_t) i].pan = pan;
        }
    }
}

void setUpMainLayer (BellNote& note, const BellSettings& s, float fundamental, float brightnessOffset,
                     float firstPitchRatio, double sampleRate, BellRandomSource& random)
{
    const auto sr = (float) sampleRate;
    PartialTable amplitudes {};

    for (int k = 0; k < numBellPartials; ++k)
        amplitudes[(size_t) k] = note.velocityGain * amplitudeLaw (s, note, k, brightnessOffset);

    for (int j = 0; j < s.unisonCount; ++j)
    {
        auto& slot = note.mainLayer[(size_t) j];
        const auto slotFundamental = fundamental * std::exp2 (slot.detuneCents / 1200.0f);

        for (int k = 0; k < numBellPartials; ++k)
        {
            auto& partial = slot.partials[(size_t) k];
            partial.phase = 0.0f;
            partial.frequency = partialFrequency (s, k, slotFundamental);
            partial.phaseIncrement = partial.frequency / sr;
            partial.nyquistGain = firstPitchRatio * partial.phaseIncrement < 0.5f ? 1.0f : 0.0f;
            partial.amplitude = amplitudes[(size_t) k] * spreadFactor (random.nextBellCurve());
            partial.active = partial.amplitude > note.partialSilenceLevel;
            setUpBloom (s, partial, k, sampleRate);
            setUpShimmer (s, partial, k, sampleRate, random);
        }
    }
}

void copyIntoOctaveLayer (BellNote& note, BellLayer& layer, const BellSettings& s, float fundamental,
                          float firstPitchRatio, double sampleRate, BellRandomSource& random)
{
    const auto sr = (float) sampleRate;

    for (int j = 0; j < s.unisonCount; ++j)
    {
        auto& slot = layer[(size_t) j];
        const auto slotFundamental = fundamental * std::exp2 (slot.detuneCents / 1200.0f);

        for (int k = 0; k < numBellPartials; ++k)
        {
            auto& partial = slot.partials[(size_t) k];
            partial = note.mainLayer[(size_t) j].partials[(size_t) k];

            // The main partial's bloom has lowered its amplitude to the start of its swell. The
            // copy swells on its own (below), so it starts from the full level: from the lowered
            // one it would swell only to that and stay a bloom depth too quiet for the whole note.
            if (partial.bloomProgress < 1.0f)
                partial.amplitude = partial.bloomTarget;

            // Each copy wanders a little off its main partial so the layers beat instead of fusing.
            partial.frequency = partialFrequency (s, k, slotFundamental)
                                * std::exp2 (10.0f * random.nextBellCurve() / 1200.0f);
            partial.phaseIncrement = partial.frequency / sr;
            partial.nyquistGain = firstPitchRatio * partial.phaseIncrement < 0.5f ? 1.0f : 0.0f;
            partial.amplitude *= spreadFactor (random.nextBellCurve());
            setUpBloom (s, partial, k, sampleRate);
            setUpShimmer (s, partial, k, sampleRate, random);
        }
    }
}
}

//==============================================================================
float velocityGainFor (float velocity, int velocityCurve) noexcept
{
    auto curved = velocity;
    if (velocityCurve == 1)
        curved = velocity * velocity; // Exponential
    else if (velocityCurve == 2)
        curved = std::sqrt (velocity); // Logarithmic
    const auto lifted = softestCurvedVelocity + (1.0f - softestCurvedVelocity) * curved;
    return velocity > 0.0f ? lifted * lifted : 0.0f;
}

BellHumanize drawHumanize (float humanize, BellRandomSource& random)
{
    if (! (humanize > 0.0f))
        return {};

    BellHumanize h;
    h.strike = juce::jlimit (0.8f, 1.2f, 1.0f + 0.05f * humanize * random.nextBellCurve());
    h.mallet = juce::jlimit (0.7f, 1.3f, 1.0f + 0.1f * humanize * random.nextBellCurve());
    h.onset = juce::jlimit (0.5f, 1.5f, 1.0f + 0.2f * humanize * random.nextBellCurve());
    return h;
}

BellStageFactors stageFactorsFor (const BellSettings& s, float bentFundamental, float sr) noexcept
{
    BellStageFactors factors;
    const auto& preset = materialPresetFor (s.material);

    for (int k = 0; k < numBellPartials; ++k)
    {
        const auto index = (size_t) k;
        const auto kf = (float) k;
        const auto partialHz = partialFrequency (s, k, bentFundamental);

        factors.strike[index] = std::exp (-1.0f / (strikeStageMultipliers[index] * s.strikeTime / 1000.0f * preset.decayScale * sr));

        // Low acoustic brightness shortens the body of the upper partials, to about a third at k = 7.
        factors.body[index] = std::exp (-1.0f / ((1.0f - (kf / 8.0f) * (1.0f - s.acousticBrightness) * 0.75f) * s.bodyTime / 1000.0f * bodyTimeFactors[index] * preset.decayScale * sr));

        // Air and material losses grow with the square of frequency; brilliance holds them back.
        auto tailSeconds = preset.decayScale * (1.0f + 2.0f * s.humSustain / 100.0f)
                           / (2.0e-8f * (1.0f - s.brilliance / 100.0f) * partialHz * partialHz + 0.5f);

        if (k < 2)
            tailSeconds *= (1.0f - 0.8f * s.damping) * 2.0f + 1.0f; // the hum and fundamental ring on

        factors.tail[index] = std::exp (-1.0f / (sr * tailSeconds));
    }

    return factors;
}

int onsetLengthFor (const BellSettings& s, const BellHumanize& humanize, float sr) noexcept
{
    const auto onsetMs = (50.0f - 50.0f * juce::jlimit (0.0f, 1.0f, s.malletHardness * humanize.mallet)) * humanize.onset;
    return onsetMs > 0.0f ? (int) (onsetMs / 1000.0f * sr) : 0;
}

BellStrike strikeFor (const BellSettings& s, float bentFundamental, float velocityGain, double sampleRate) noexcept
{
    const auto sr = (float) sampleRate;
    const auto mallet = s.malletHardness;
    BellStrike strike;

    strike.level = (0.5f * mallet + 0.5f) * velocityGain;

    float timeConstant;

    switch (s.strikeNoiseChar)
    {
        case 0:
            timeConstant = 0.008f - 0.005f * mallet;
            strike.resonance = 10.0f;
            break; // Click
        case 1:
            timeConstant = 0.03f - 0.015f * mallet;
            strike.resonance = 2.0f;
            break; // Thud
        default:
            timeConstant = 0.02f - 0.012f * mallet;
            strike.resonance = 5.0f;
            break; // Ping
    }

    strike.decay = std::exp (-1.0f / (timeConstant * sr));

    // A band-pass of this form runs away at or above half the sample rate, and a partial up
    // there cannot be heard anyway: such a filter is left out of the click.
    const auto nyquist = (float) (sampleRate * 0.5);

    for (int j = 0; j < numStrikeFilters; ++j)
    {
        const auto index = (size_t) j;
        const auto cutoff = partialFrequency (s, j, bentFundamental);
        strike.cutoffs[index] = cutoff;
        strike.inRange[index] = cutoff > 0.0f && cutoff < nyquist;
        strike.weights[index] = (1.0f - 0.15f * (float) j) * (1.0f + 0.3f * (float) j * mallet);
    }

    return strike;
}

void startBellNote (BellNote& note, const BellSettings& s, const BellNoteStart& start, BellRandomSource& random)
{
    const auto sr = (float) start.sampleRate;

    note.velocityGain = velocityGainFor (start.velocity, s.velocityCurve);
    note.silenceLevel = clickSilenceThreshold * note.velocityGain;
    note.partialSilenceLevel = partialSilenceThreshold * note.velocityGain;
    note.shimmerRamp = 0.0f;

    const auto humanize = drawHumanize (s.humanize, random);
    note.strikeHumanize = humanize.strike;
    note.malletHumanize = humanize.mallet;
    note.onsetHumanize = humanize.onset;

    // The partials keep the unbent pitch and the bend stays a ratio that the wheel moves; the
    // stages and the click follow what sounds at the start.
    note.bend.startAt (start.bendRatio);
    const auto fundamental = start.fundamental;
    const auto bentFundamental = fundamental * start.bendRatio;

    const auto stages = stageFactorsFor (s, bentFundamental, sr);
    note.strikeStageFactors = stages.strike;
    note.bodyStageFactors = stages.body;
    note.tailStageFactors = stages.tail;

    note.pitchEnvLevel = 1.0f;
    note.pitchEnvFactor = s.pitchEnvTime > 0.0f ? std::exp (-1.0f / (s.pitchEnvTime / 1000.0f * sr)) : 0.0f;

    spreadUnison (note, s);
    note.onsetLength = onsetLengthFor (s, humanize, sr);

    auto glideLevel = note.pitchEnvLevel;
    const auto firstPitchRatio = nextPitchEnvelopeRatio (s.pitchEnvelope, note.pitchEnvFactor, glideLevel) * note.bend.value;

    setUpMainLayer (note, s, fundamental, materialPresetFor (s.material).brightnessOffset, firstPitchRatio,
                    start.sampleRate, random);

    if (s.octaveBlendSub > 0.0f)
        copyIntoOctaveLayer (note, note.subLayer, s, 0.5f * fundamental, firstPitchRatio, start.sampleRate, random);

    if (s.octaveBlendOct > 0.0f)
        copyIntoOctaveLayer (note, note.octLayer, s, 2.0f * fundamental, firstPitchRatio, start.sampleRate, random);

    note.strike = strikeFor (s, bentFundamental, note.velocityGain, start.sampleRate);

    note.unisonCount = s.unisonCount;
    note.subLayerHeld = s.octaveBlendSub > 0.0f;
    note.octLayerHeld = s.octaveBlendOct > 0.0f;
    note.subBlend.startAt (note.subLayerHeld ? s.octaveBlendSub : 0.0f);
    note.octBlend.startAt (note.octLayerHeld ? s.octaveBlendOct : 0.0f);
}

} // namespace zelvane
