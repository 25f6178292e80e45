#include "synth/BellVoice.h"

#include "synth/BellSound.h"
#include "tuning/TuningEngine.h"

#include <cmath>
#include <cstring>
#include <cstdlib>

namespace
{
    constexpr float pi = juce::MathConstants<float>::pi;
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // A click that has decayed to this fraction of its note's velocity gain (60 dB down) no
    // longer counts as sounding, nor a release below this level.
    constexpr float silenceThreshold = 0.001f;

    // A partial below this fraction of its note's velocity gain (100 dB down) no longer sounds:
    // soft notes thus ring as long as loud ones, the quiet rule (60 dB below the note's peak,
    // which lies some 20 to 40 dB below the velocity gain) fades a note out long before a
    // partial stops, and with highFidelity the last one stops around -120 dBFS at most.
    constexpr float partialSilenceThreshold = 1.0e-5f;

    // The curved velocity is lifted by this much (1 - it spread over the rest) before it is
    // squared, so that the softest velocity still sounds about 60 dB below the loudest and
    // every curve keeps rising from there: without it the curves would put velocity 1 at
    // -84 dB (linear) or -168 dB (exponential) below velocity 127.
    constexpr float softestCurvedVelocity = 0.0316f;

    // Without highFidelity, a note whose output stays more than 60 dB below its own peak for
    // quietWindowSeconds is over and fades out: a faded tail costs as much to render as a loud
    // one. The floor ends notes that make no sound at all; any velocity's peak lies far above it.
    constexpr float quietDistance = 0.001f;
    constexpr float quietFloor = 1.0e-10f;
    constexpr double quietWindowSeconds = 1024.0 / 44100.0;

    // A note that ends before it has died away (quiet rule, stolen voice, All Sound Off) fades
    // out over this time instead of stepping to zero.
    constexpr double endFadeSeconds = 0.005;

    // The output gain glides to a new setting over this time, so a jump does not click.
    constexpr double gainGlideSeconds = 0.03;

    float decibelsToGain (float decibels) noexcept
    {
        return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
    }

    int samplesIn (double seconds, double sampleRate) noexcept
    {
        return std::max (1, (int) std::lround (seconds * sampleRate));
    }

    /** The next value of the C runtime's generator in 0..32767 whatever the platform's RAND_MAX,
        so that shimmer start phases follow the same sequence everywhere. */
    int nextCRuntimeRandom15() noexcept
    {
        return std::rand() % 32768;
    }

    float spreadFactor (float r) noexcept
    {
        return juce::jlimit (0.5f, 1.5f, 1.0f + 0.25f * r);
    }

    /** Constant-power pan law: the left (side -1) or right (side +1) gain of a slot. */
    float panGain (float pan, float side) noexcept
    {
        return std::sqrt ((1.0f + side * pan) / 2.0f);
    }

    /** The shimmer's depth grows over the strike and body stages: 0 at the note's start, 1 from the tail on. */
    float shimmerRampAt (int samples, float sampleRate, float rampSeconds) noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (float) samples / sampleRate / rampSeconds);
    }

    // A partial at or above half the sample rate would fold back as an inharmonic tone, so it
    // sounds only below; one that a bend or glide moves across fades over this time instead of
    // switching with a click.
    constexpr float nyquistFadeSeconds = 0.002f;

    /** A partial's gain at half the sample rate after one more sample at this rate (cycles per sample). */
    float nextNyquistGain (float gain, float rate, float step) noexcept
    {
        return rate < 0.5f ? std::min (1.0f, gain + step) : std::max (0.0f, gain - step);
    }

    // The wheel's bend glides to each new position over this time: a wheel jump does not click,
    // and the steps of a moving wheel's messages run together.
    constexpr float bendGlideSeconds = 0.005f;

    // Without a tuning engine the wheel bends by the host parameter's default range.
    constexpr float defaultBendRangeSemitones = 2.0f;

    // Above this bound on a shimmer exponent (in octaves) the short series for 2^x is not
    // accurate enough and the kernel takes the general exponential.
    constexpr float smallShimmerExponentBound = 0.01f;
}

//==============================================================================
juce::Random& bellCurveRandomGenerator()
{
    thread_local juce::Random generator;
    return generator;
}

float bellCurveRandom (juce::Random& generator)
{
    auto sum = 0.0f;

    for (int i = 0; i < 3; ++i)
        sum += 2.0f * generator.nextFloat() - 1.0f;

    return sum / 1.73f;
}

float bellCurveRandom()
{
    return bellCurveRandom (bellCurveRandomGenerator());
}

//==============================================================================
BellVoice::BellVoice() = default;
BellVoice::~BellVoice() = default;

bool BellVoice::canPlaySound (juce::SynthesiserSound* sound)
{
    return dynamic_cast<BellSound*> (sound) != nullptr;
}

void BellVoice::prepare (double newSampleRate)
{
    // A note's phase steps, decays and strike filters were worked out for the rate it started
    // at. At another rate they would play it at the wrong pitch, and a strike filter tuned below
    // the old half rate can sit above the new one, where it runs away. The synthesiser has
    // already released every note for the new rate; what still sounds ends here.
    if (noteActive && ! juce::exactlyEqual (newSampleRate, sampleRate))
    {
        endNote();
        releasing = false;
        endFadeLength = endFadePosition = 0;
    }

    sampleRate = newSampleRate;
    quietWindowSamples = samplesIn (quietWindowSeconds, newSampleRate);
    endFadeSamples = std::min (fadeAheadCapacity, samplesIn (endFadeSeconds, newSampleRate));
    gainGlideSamples = samplesIn (gainGlideSeconds, newSampleRate);
    fadeAheadLength = fadeAheadPosition = 0;

    for (auto& filter : strikeFilters)
    {
        filter.prepare ({ newSampleRate, 512, 1 });
        filter.reset();
    }
}

void BellVoice::setParameters (float newInharmonicity, float newDamping, float newOvertoneBrightness,
                               float newAcousticBrightness, float newAirAbsorption, float newAirAbsorptionTime,
                               float newStrikePosition, float newMalletHardness, float newMaterial,
                               float newBloomSpeed, float newBloomAmount, bool newBloomFineEnabled,
                               float newBloomSpeedLow, float newBloomSpeedMid, float newBloomSpeedHigh,
                               float newBloomAmountLow, float newBloomAmountMid, float newBloomAmountHigh,
                               float newShimmer, int newUnisonCount, float newUnisonDetune,
                               float newOctaveBlendSub, float newOctaveBlendOct, float newStereoSpread,
                               float newPartialTuning, float newPitchEnvelope, float newPitchEnvTime,
                               int newVelocityCurve, float newNonlinearEffects, int newStrikeNoiseChar,
                               float newAttackLevel, float newOutputGain, float newStrikeTime,
                               float newBrilliance, float newBodyTime, float newHumSustain, float newHumanize)
{
    inharmonicity = newInharmonicity;
    damping = newDamping;
    overtoneBrightness = newOvertoneBrightness;
    acousticBrightness = newAcousticBrightness;
    airAbsorption = newAirAbsorption;
    airAbsorptionTime = newAirAbsorptionTime;
    strikePosition = newStrikePosition;
    malletHardness = newMalletHardness;
    material = newMaterial;
    bloomSpeed = newBloomSpeed;
    bloomAmount = newBloomAmount;
    bloomFineEnabled = newBloomFineEnabled;
    bloomSpeedLow = newBloomSpeedLow;
    bloomSpeedMid = newBloomSpeedMid;
    bloomSpeedHigh = newBloomSpeedHigh;
    bloomAmountLow = newBloomAmountLow;
    bloomAmountMid = newBloomAmountMid;
    bloomAmountHigh = newBloomAmountHigh;
    shimmer = newShimmer;
    unisonCount = juce::jlimit (1, maxUnisonSlots, newUnisonCount);
    unisonDetune = newUnisonDetune;
    octaveBlendSub = newOctaveBlendSub;
    octaveBlendOct = newOctaveBlendOct;
    stereoSpread = newStereoSpread;
    partialTuning = newPartialTuning;
    pitchEnvelope = newPitchEnvelope;
    pitchEnvTime = newPitchEnvTime;
    velocityCurve = newVelocityCurve;
    nonlinearEffects = newNonlinearEffects;
    strikeNoiseChar = newStrikeNoiseChar;
    attackLevel = newAttackLevel;
    outputGain = newOutputGain;
    strikeTime = newStrikeTime;
    brilliance = newBrilliance;
    bodyTime = newBodyTime;
    humSustain = newHumSustain;
    humanize = newHumanize;
}

//==============================================================================
float BellVoice::partialFrequency (int k, float base, float x) const noexcept
{
    return partialRatio (k, x, partialTuning) * base;
}

float BellVoice::amplitudeLaw (int k, float brightnessOffset) const noexcept
{
    const auto brightness = juce::jlimit (0.0f, 1.0f, overtoneBrightness + brightnessOffset);
    const auto strike = 0.85f * juce::jlimit (0.0f, 1.0f, strikePosition * strikeHumanize);
    const auto hold = 1.0f - strike;
    const auto mallet = juce::jlimit (0.0f, 1.0f, malletHardness * malletHumanize);
    const auto kf = (float) k;

    return 1.0f / (kf + 1.0f)
         * (1.0f + (kf / 8.0f) * (1.9f * brightness - 0.9f))
         * (hold + (kf / 7.0f) * (strike + 0.15f - hold))
         * (1.0f + (kf / 8.0f) * mallet);
}

void BellVoice::setUpBloom (BellPartial& partial, int k) const noexcept
{
    const auto band = bloomBandOf (k);
    auto speed = bloomSpeed;
    auto amount = bloomAmount;

    if (bloomFineEnabled)
    {
        speed  = band == BloomBand::low ? bloomSpeedLow  : (band == BloomBand::mid ? bloomSpeedMid  : bloomSpeedHigh);
        amount = band == BloomBand::low ? bloomAmountLow : (band == BloomBand::mid ? bloomAmountMid : bloomAmountHigh);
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
        case BloomBand::low:  timeMs = 235.0f * speed + 15.0f; depth = 0.4f * amount; break;
        case BloomBand::mid:  timeMs = 375.0f * speed + 25.0f; depth = 0.6f * amount; break;
        case BloomBand::high:
        default:              timeMs = 750.0f * speed + 50.0f; depth = 0.9f * amount; break;
    }

    partial.bloomProgress = 0.0f;
    partial.bloomIncrement = 1.0f / ((float) sampleRate * timeMs / 1000.0f);
    partial.bloomTarget = partial.amplitude;
    partial.bloomStart = partial.amplitude * (1.0f - depth);
    partial.amplitude = partial.bloomStart;
}

void BellVoice::setUpShimmer (BellPartial& partial, int k) const noexcept
{
    if (shimmer <= 0.0f)
    {
        partial.shimmerIncrement = 0.0f;
        partial.shimmerDepth = 0.0f;
        return;
    }

    partial.shimmerIncrement = (7.9f * shimmer + 0.1f) * shimmerRateFactors[(size_t) k] / (float) sampleRate;
    partial.shimmerDepth = 4.0f * shimmer + 1.0f;
    partial.shimmerPhase = (float) nextCRuntimeRandom15() / 32767.0f;
}

void BellVoice::setUpUnisonSpread() noexcept
{
    const auto count = unisonCount;

    if (count == 1)
    {
        for (auto* layer : { &mainLayer, &subLayer, &octLayer })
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
        const auto detune = position * unisonDetune;
        const auto pan = juce::jlimit (-1.0f, 1.0f, position * stereoSpread);

        for (auto* layer : { &mainLayer, &subLayer, &octLayer })
        {
            (*layer)[(size_t) i].detuneCents = detune;
            (*layer)[(size_t) i].pan = pan;
        }
    }
}

void BellVoice::setUpMainLayer (float fundamental, float brightnessOffset, float firstPitchRatio) noexcept
{
    const auto sr = (float) sampleRate;
    PartialTable amplitudes {};

    for (int k = 0; k < numBellPartials; ++k)
        amplitudes[(size_t) k] = velocityGain * amplitudeLaw (k, brightnessOffset);

    for (int j = 0; j < unisonCount; ++j)
    {
        auto& slot = mainLayer[(size_t) j];
        const auto slotFundamental = fundamental * std::exp2 (slot.detuneCents / 1200.0f);

        for (int k = 0; k < numBellPartials; ++k)
        {
            auto& partial = slot.partials[(size_t) k];
            partial.phase = 0.0f;
            partial.frequency = partialFrequency (k, slotFundamental, inharmonicity);
            partial.phaseIncrement = partial.frequency / sr;
            partial.nyquistGain = firstPitchRatio * partial.phaseIncrement < 0.5f ? 1.0f : 0.0f;
            partial.amplitude = amplitudes[(size_t) k] * spreadFactor (bellCurveRandom());
            partial.active = partial.amplitude > partialSilenceLevel;
            setUpBloom (partial, k);
            setUpShimmer (partial, k);
        }
    }
}

void BellVoice::copyIntoOctaveLayer (BellLayer& layer, float fundamental, float firstPitchRatio) noexcept
{
    const auto sr = (float) sampleRate;

    for (int j = 0; j < unisonCount; ++j)
    {
        auto& slot = layer[(size_t) j];
        const auto slotFundamental = fundamental * std::exp2 (slot.detuneCents / 1200.0f);

        for (int k = 0; k < numBellPartials; ++k)
        {
            auto& partial = slot.partials[(size_t) k];
            partial = mainLayer[(size_t) j].partials[(size_t) k];

            // The main partial's bloom has lowered its amplitude to the start of its swell. The
            // copy swells on its own (below), so it starts from the full level: from the lowered
            // one it would swell only to that and stay a bloom depth too quiet for the whole note.
            if (partial.bloomProgress < 1.0f)
                partial.amplitude = partial.bloomTarget;

            // Each copy wanders a little off its main partial so the layers beat instead of fusing.
            partial.frequency = partialFrequency (k, slotFundamental, inharmonicity)
                              * std::exp2 (10.0f * bellCurveRandom() / 1200.0f);
            partial.phaseIncrement = partial.frequency / sr;
            partial.nyquistGain = firstPitchRatio * partial.phaseIncrement < 0.5f ? 1.0f : 0.0f;
            partial.amplitude *= spreadFactor (bellCurveRandom());
            setUpBloom (partial, k);
            setUpShimmer (partial, k);
        }
    }
}

void BellVoice::setUpStrike (float fundamental) noexcept
{
    const auto sr = (float) sampleRate;
    const auto mallet = malletHardness;

    strikeActive = true;
    strikeLevel = (0.5f * mallet + 0.5f) * velocityGain;

    float timeConstant, resonance;

    switch (strikeNoiseChar)
    {
        case 0:  timeConstant = 0.008f - 0.005f * mallet; resonance = 10.0f; break;   // Click
        case 1:  timeConstant = 0.03f - 0.015f * mallet;  resonance = 2.0f;  break;   // Thud
        default: timeConstant = 0.02f - 0.012f * mallet;  resonance = 5.0f;  break;   // Ping
    }

    strikeDecay = std::exp (-1.0f / (timeConstant * sr));

    // A band-pass of this form runs away at or above half the sample rate, and a partial up
    // there cannot be heard anyway: such a filter is left out of the click.
    const auto nyquist = (float) (sampleRate * 0.5);

    for (int j = 0; j < numStrikeFilters; ++j)
    {
        auto& filter = strikeFilters[(size_t) j];
        const auto cutoff = partialFrequency (j, fundamental, inharmonicity);

        filter.reset();
        filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        filter.setResonance (resonance);

        strikeFilterInRange[(size_t) j] = cutoff > 0.0f && cutoff < nyquist;

        if (strikeFilterInRange[(size_t) j])
            filter.setCutoffFrequency (cutoff);

        strikeWeights[(size_t) j] = (1.0f - 0.15f * (float) j) * (1.0f + 0.3f * (float) j * mallet);
    }

    impulseSamplesLeft = 2;
    impulseValue = 1.0f;
}

void BellVoice::startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition)
{
    const auto sr = (float) sampleRate;

    // A stolen or restarted note fades out alongside the new one instead of stopping dead.
    if (noteActive)
        renderFadeAhead();

    note = midiNoteNumber;

    auto curved = velocity;
    if (velocityCurve == 1)       curved = velocity * velocity;     // Exponential
    else if (velocityCurve == 2)  curved = std::sqrt (velocity);    // Logarithmic
    const auto lifted = softestCurvedVelocity + (1.0f - softestCurvedVelocity) * curved;
    velocityGain = velocity > 0.0f ? lifted * lifted : 0.0f;
    silenceLevel = silenceThreshold * velocityGain;
    partialSilenceLevel = partialSilenceThreshold * velocityGain;

    noteActive = true;
    releasing = false;
    releaseLevel = 1.0f;
    releaseFactor = 1.0f;
    sampleCount = 0;
    shimmerRamp = 0.0f;
    quietSampleCount = 0;
    peakLevel = 0.0f;
    endFadePosition = endFadeLength = 0;
    gainTarget = currentGain = decibelsToGain (outputGain);
    gainStepsLeft = 0;

    if (humanize > 0.0f)
    {
        strikeHumanize = juce::jlimit (0.8f, 1.2f, 1.0f + 0.05f * humanize * bellCurveRandom());
        malletHumanize = juce::jlimit (0.7f, 1.3f, 1.0f + 0.1f * humanize * bellCurveRandom());
        onsetHumanize  = juce::jlimit (0.5f, 1.5f, 1.0f + 0.2f * humanize * bellCurveRandom());
    }
    else
    {
        strikeHumanize = malletHumanize = onsetHumanize = 1.0f;
    }

    airStates.fill (0.0f);
    airSampleCount = 0;

    // The note starts at its tuned pitch bent by where the channel's wheel stands now; the
    // partials keep the unbent pitch and the bend stays a ratio that the wheel moves.
    startBend (currentPitchWheelPosition);

    const auto noteHz = tuningEngine != nullptr ? tuningEngine->getUnbentFrequencyForNote (note)
                                                : 440.0 * std::pow (2.0, (note - 69) / 12.0);

    // A scale from a file, a preset or a stored state can put a note at any frequency, up to
    // infinity; a partial there would turn its phase into NaN. Such a note sounds as silence.
    constexpr double highestFundamentalHz = 1.0e6;
    const auto fundamental = noteHz >= 0.0 && noteHz <= highestFundamentalHz ? (float) noteHz : 0.0f;
    const auto bentFundamental = fundamental * bendRatio;   // what sounds at the start

    const auto& preset = materialPresetFor (material);

    for (int k = 0; k < numBellPartials; ++k)
    {
        const auto index = (size_t) k;
        const auto kf = (float) k;
        const auto partialHz = partialFrequency (k, bentFundamental, inharmonicity);

        strikeStageFactors[index] = std::exp (-1.0f / (strikeStageMultipliers[index] * strikeTime / 1000.0f
                                                       * preset.decayScale * sr));

        // Low acoustic brightness shortens the body of the upper partials, to about a third at k = 7.
        bodyStageFactors[index] = std::exp (-1.0f / ((1.0f - (kf / 8.0f) * (1.0f - acousticBrightness) * 0.75f)
                                                     * bodyTime / 1000.0f * bodyTimeFactors[index]
                                                     * preset.decayScale * sr));

        // Air and material losses grow with the square of frequency; brilliance holds them back.
        auto tailSeconds = preset.decayScale * (1.0f + 2.0f * humSustain / 100.0f)
                         / (2.0e-8f * (1.0f - brilliance / 100.0f) * partialHz * partialHz + 0.5f);

        if (k < 2)
            tailSeconds *= (1.0f - 0.8f * damping) * 2.0f + 1.0f;   // the hum and fundamental ring on

        tailStageFactors[index] = std::exp (-1.0f / (sr * tailSeconds));
    }

    pitchEnvLevel = 1.0f;
    pitchEnvFactor = pitchEnvTime > 0.0f ? std::exp (-1.0f / (pitchEnvTime / 1000.0f * sr)) : 0.0f;

    setUpUnisonSpread();

    const auto onsetMs = (50.0f - 50.0f * juce::jlimit (0.0f, 1.0f, malletHardness * malletHumanize)) * onsetHumanize;
    onsetLength = onsetMs > 0.0f ? (int) (onsetMs / 1000.0f * sr) : 0;
    onsetPosition = 0;

    auto glideLevel = pitchEnvLevel;
    const auto firstPitchRatio = nextPitchRatio (glideLevel) * bendRatio;

    setUpMainLayer (fundamental, preset.brightnessOffset, firstPitchRatio);

    if (octaveBlendSub > 0.0f)
        copyIntoOctaveLayer (subLayer, 0.5f * fundamental, firstPitchRatio);

    if (octaveBlendOct > 0.0f)
        copyIntoOctaveLayer (octLayer, 2.0f * fundamental, firstPitchRatio);

    setUpStrike (bentFundamental);
}

void BellVoice::controllerMoved (int, int) {}

//==============================================================================
void BellVoice::stopNote (float, bool allowTailOff)
{
    const auto seconds = allowTailOff ? 3.0f - 2.5f * damping : 0.05f;
    releaseFactor = std::exp (-1.0f / (seconds * (float) sampleRate));
    releasing = true;

    if (tuningEngine != nullptr)
        tuningEngine->clearNoteBend (note);
}

namespace
{
    /** The wheel position 0..16383 as a bend of -1..1, 0 at the centre 8192. */
    float wheelPositionToBend (int position) noexcept
    {
        return juce::jlimit (-1.0f, 1.0f, (float) (position - 8192) / 8192.0f);
    }
}

void BellVoice::pitchWheelMoved (int newPitchWheelValue)
{
    if (! noteActive)
        return;

    // The renderer glides to the new bend when it next runs (followWheel).
    wheelBend = wheelPositionToBend (newPitchWheelValue);

    if (tuningEngine != nullptr)
        tuningEngine->setNoteBend (note, wheelBend);
}

float BellVoice::bendRangeSemitones() const noexcept
{
    // A damaged stored state can leave the engine a range that is no number; the wheel then bends
    // by the default range rather than turning every partial's phase into NaN.
    const auto range = tuningEngine != nullptr ? tuningEngine->pitchBendRange.load (std::memory_order_relaxed)
                                               : defaultBendRangeSemitones;
    return range >= 1.0f && range <= 48.0f ? range : defaultBendRangeSemitones;
}

void BellVoice::startBend (int pitchWheelPosition) noexcept
{
    wheelBend = wheelPositionToBend (pitchWheelPosition);
    targetWheelBend = wheelBend;
    targetBendRange = bendRangeSemitones();
    bendRatio = bendTarget = std::exp2 (wheelBend * targetBendRange / 12.0f);   // exactly 1 at the centre
    bendStep = 0.0f;
    bendStepsLeft = 0;

    // The editor lists the sounding notes with their bent frequencies from the tuning engine; a
    // bend that an earlier note on this key left there does not belong to this one.
    if (tuningEngine != nullptr)
    {
        if (juce::exactlyEqual (wheelBend, 0.0f))
            tuningEngine->clearNoteBend (note);
        else
            tuningEngine->setNoteBend (note, wheelBend);
    }
}

void BellVoice::followWheel() noexcept
{
    // The range is a tuning setting that may change while a note sounds; the bend follows it too.
    const auto range = bendRangeSemitones();

    if (juce::exactlyEqual (wheelBend, targetWheelBend) && juce::exactlyEqual (range, targetBendRange))
        return;

    targetWheelBend = wheelBend;
    targetBendRange = range;
    bendTarget = std::exp2 (wheelBend * range / 12.0f);
    bendStepsLeft = std::max (1, (int) (bendGlideSeconds * (float) sampleRate));
    bendStep = (bendTarget - bendRatio) / (float) bendStepsLeft;
}

float BellVoice::nextBendRatio() noexcept
{
    if (bendStepsLeft > 0)
    {
        --bendStepsLeft;
        bendRatio = bendStepsLeft == 0 ? bendTarget : bendRatio + bendStep;
    }

    return bendRatio;
}

float BellVoice::nyquistFadeStep() const noexcept
{
    return 1.0f / (nyquistFadeSeconds * (float) sampleRate);
}

void BellVoice::fadeOutNow() noexcept
{
    // A fade already under way is at most as long, and restarting it would step the level up.
    if (noteActive && endFadeLength == 0)
    {
        endFadeLength = endFadeSamples;
        endFadePosition = 0;
    }
}

void BellVoice::endNote()
{
    // While a stolen note's fade is rendered ahead the synthesiser has already given the voice
    // its new note, which must stay.
    if (! renderingAhead)
        clearCurrentNote();

    noteActive = false;
}

void BellVoice::renderFadeAhead() noexcept
{
    // What is left of an earlier fade moves to the front; the note's own fade is added onto it.
    const auto remaining = std::max (0, fadeAheadLength - fadeAheadPosition);
    std::copy_n (fadeAheadLeft.begin() + fadeAheadPosition, remaining, fadeAheadLeft.begin());
    std::copy_n (fadeAheadRight.begin() + fadeAheadPosition, remaining, fadeAheadRight.begin());
    std::fill (fadeAheadLeft.begin() + remaining, fadeAheadLeft.end(), 0.0f);
    std::fill (fadeAheadRight.begin() + remaining, fadeAheadRight.end(), 0.0f);
    fadeAheadPosition = 0;

    fadeOutNow();

    // The note ends by the fade's last sample; its output is added to whatever the voice renders next.
    float* channels[] { fadeAheadLeft.data(), fadeAheadRight.data() };
    juce::AudioBuffer<float> ahead (channels, 2, endFadeSamples);
    renderingAhead = true;
    renderNextBlock (ahead, 0, endFadeSamples);
    renderingAhead = false;

    fadeAheadLength = std::max (remaining, endFadeSamples);
}

void BellVoice::addFadeAhead (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    const auto count = std::min (numSamples, fadeAheadLength - fadeAheadPosition);

    if (renderingAhead || count <= 0)
        return;

    // As with the note itself, samples past the buffer's end are dropped but still used up.
    const auto fitting = std::min (count, outputBuffer.getNumSamples() - startSample);

    if (fitting > 0 && outputBuffer.getNumChannels() > 0)
    {
        juce::FloatVectorOperations::add (outputBuffer.getWritePointer (0, startSample),
                                          fadeAheadLeft.data() + fadeAheadPosition, fitting);

        if (outputBuffer.getNumChannels() > 1)
            juce::FloatVectorOperations::add (outputBuffer.getWritePointer (1, startSample),
                                              fadeAheadRight.data() + fadeAheadPosition, fitting);
    }

    fadeAheadPosition += count;
}

void BellVoice::followOutputGain() noexcept
{
    // A new setting starts a straight glide from where the gain is now; the host may send a
    // new one every block, and each restarts the glide, so automation comes out smooth.
    const auto target = decibelsToGain (outputGain);

    if (! juce::exactlyEqual (target, gainTarget))
    {
        gainTarget = target;
        gainStepsLeft = gainGlideSamples;
        gainStep = (target - currentGain) / (float) gainGlideSamples;
    }
}

float BellVoice::renderStrikeClick() noexcept
{
    if (! strikeActive)
        return 0.0f;

    auto excitation = 0.0f;

    if (impulseSamplesLeft > 0)
    {
        excitation = impulseValue;
        --impulseSamplesLeft;
    }

    auto sum = 0.0f;

    for (size_t j = 0; j < strikeFilters.size(); ++j)
        if (strikeFilterInRange[j])
            sum += strikeWeights[j] * strikeFilters[j].processSample (0, excitation);

    const auto click = strikeLevel * sum * 2.0f * attackLevel;
    strikeLevel *= strikeDecay;

    if (! (strikeLevel > silenceLevel))
        strikeActive = false;

    return click;
}

float BellVoice::nextPitchRatio (float& level) const noexcept
{
    if (pitchEnvelope > 0.0f && level > 0.0f)
    {
        // The full setting starts the note half a semitone flat. Most of a glide's length lies
        // where the power rounds to exactly 1: skip the call there.
        const auto exponent = -0.5f * pitchEnvelope * level / 12.0f;
        const auto ratio = std::abs (exponent) < powerOfTwoIsOneBelow ? 1.0f : std::exp2 (exponent);
        level *= pitchEnvFactor;
        return ratio;
    }

    return 1.0f;
}

float BellVoice::shimmerRampSeconds() const noexcept
{
    return (bodyTime + strikeTime) / 1000.0f;
}

float BellVoice::shimmerRampAfter (int samples) const noexcept
{
    return shimmerRampAt (samples, (float) sampleRate, shimmerRampSeconds());
}

bool BellVoice::renderLayerReference (BellLayer& layer, float blend, float pitchRatio, float seconds,
                                      float nyquistStep, float& left, float& right) noexcept
{
    const auto strikeEnd = strikeTime / 1000.0f;
    const auto bodyEnd = strikeTime / 1000.0f + bodyTime / 1000.0f;
    const auto shimmerOn = shimmer > 0.0f;
    auto anyActive = false;

    for (int j = 0; j < unisonCount; ++j)
    {
        auto& slot = layer[(size_t) j];
        auto slotSum = 0.0f;

        for (size_t k = 0; k < slot.partials.size(); ++k)
        {
            auto& partial = slot.partials[k];

            if (! partial.active)
                continue;

            auto rate = pitchRatio * partial.phaseIncrement;
            partial.nyquistGain = nextNyquistGain (partial.nyquistGain, rate, nyquistStep);

            if (shimmerOn && ! juce::exactlyEqual (partial.shimmerIncrement, 0.0f))
            {
                partial.shimmerPhase += partial.shimmerIncrement;
                if (partial.shimmerPhase >= 1.0f)
                    partial.shimmerPhase -= 1.0f;

                rate *= std::exp2 (std::sin (twoPi * partial.shimmerPhase) * partial.shimmerDepth
                                   * shimmerRamp * shimmer / 1200.0f);
            }

            partial.phase += rate;
            if (partial.phase >= 1.0f)
                partial.phase -= 1.0f;

            slotSum += std::sin (twoPi * partial.phase) * partial.amplitude * partial.nyquistGain;

            if (partial.bloomProgress < 1.0f)
            {
                partial.amplitude = partial.bloomStart + (partial.bloomTarget - partial.bloomStart)
                                                       * (1.0f - std::cos (pi * partial.bloomProgress)) / 2.0f;
                partial.bloomProgress += partial.bloomIncrement;

                if (partial.bloomProgress >= 1.0f)
                {
                    partial.amplitude = partial.bloomTarget;
                    partial.bloomProgress = 1.0f;
                }
            }

            // A swelling partial does not decay; once it has bloomed it joins the three stages.
            if (partial.bloomProgress >= 1.0f)
            {
                if (seconds < strikeEnd)       partial.amplitude *= strikeStageFactors[k];
                else if (seconds < bodyEnd)    partial.amplitude *= bodyStageFactors[k];
                else                           partial.amplitude *= tailStageFactors[k];
            }

            // A swelling partial may start below the threshold; it is not retired before it has grown.
            if (partial.amplitude > partialSilenceLevel || partial.bloomProgress < 1.0f)
                anyActive = true;
            else
                partial.active = false;
        }

        left  += panGain (slot.pan, -1.0f) * slotSum * blend;
        right += panGain (slot.pan, 1.0f) * slotSum * blend;
    }

    return anyActive;
}

float BellVoice::airCoefficient (float progress) const noexcept
{
    // The cutoff falls fast at first and then settles, as high partials die in a hall.
    const auto cutoff = juce::jlimit (400.0f, 18000.0f,
                                      18000.0f - 17200.0f * airAbsorption * (1.0f - (1.0f - progress) * (1.0f - progress)));
    return 1.0f - std::exp (-twoPi * cutoff / (float) sampleRate);
}

BellVoice::TailBlock BellVoice::makeTailBlock() const noexcept
{
    TailBlock block;

    // More slots and layers add up to more level: scale back so the mix stays even.
    block.normalisation = 0.2f / std::sqrt ((float) unisonCount) / (1.0f + octaveBlendSub + octaveBlendOct);
    block.gain = currentGain;
    block.gainStep = gainStep;
    block.gainStepsLeft = gainStepsLeft;
    block.drive = 2.0f * nonlinearEffects + 1.0f;
    block.settledAirCoefficient = airAbsorption > 0.0f ? airCoefficient (1.0f) : 0.0f;
    block.sampleCount = sampleCount;
    block.onsetPosition = onsetPosition;
    block.airSampleCount = airSampleCount;
    block.quietSampleCount = quietSampleCount;
    block.endFadePosition = endFadePosition;
    block.endFadeLength = endFadeLength;
    block.releaseLevel = releaseLevel;
    block.peakLevel = peakLevel;
    block.quietThreshold = std::max (peakLevel * quietDistance, quietFloor);
    block.airStates = airStates;
    return block;
}

void BellVoice::keepTail (const TailBlock& block) noexcept
{
    sampleCount = block.sampleCount;
    onsetPosition = block.onsetPosition;
    airSampleCount = block.airSampleCount;
    quietSampleCount = block.quietSampleCount;
    endFadePosition = block.endFadePosition;
    endFadeLength = block.endFadeLength;
    releaseLevel = block.releaseLevel;
    peakLevel = block.peakLevel;
    currentGain = block.gain;
    gainStepsLeft = block.gainStepsLeft;
    airStates = block.airStates;
}

BellVoice::SampleEnd BellVoice::finishSample (TailBlock& block, float& left, float& right, float click,
                                              bool anyPartialActive) noexcept
{
    ++block.sampleCount;

    left  += 0.3f * click;
    right += 0.3f * click;

    const auto inOnset = block.onsetPosition < onsetLength;

    if (inOnset)
    {
        const auto fade = (1.0f - std::cos (pi * (float) block.onsetPosition / (float) onsetLength)) / 2.0f;
        left *= fade;
        right *= fade;
        ++block.onsetPosition;
    }

    if (releasing)
    {
        left *= block.releaseLevel;
        right *= block.releaseLevel;
        block.releaseLevel *= releaseFactor;

        if (block.releaseLevel < silenceThreshold)
        {
            endNote();
            return SampleEnd::beforeSample;
        }
    }

    // The end fade: half a cosine from 1 down to nearly 0 on its last sample, after which the note is over.
    auto fadeEnds = false;

    if (block.endFadeLength > 0)
    {
        const auto fade = (1.0f + std::cos (pi * (float) block.endFadePosition / (float) block.endFadeLength)) / 2.0f;
        left *= fade;
        right *= fade;
        fadeEnds = ++block.endFadePosition >= block.endFadeLength;
    }

    if (nonlinearEffects > 0.0f)
    {
        left = std::tanh (block.drive * left) / block.drive;
        right = std::tanh (block.drive * right) / block.drive;
    }

    left *= block.normalisation;
    right *= block.normalisation;

    if (airAbsorption > 0.0f)
    {
        // The progress only grows with the count while the settings hold still, so once it has
        // reached 1 the coefficient stays at its settled value to the end of the block.
        auto a = block.settledAirCoefficient;

        if (! block.airSettled)
        {
            const auto progress = juce::jlimit (0.0f, 1.0f, (float) block.airSampleCount / ((float) sampleRate * airAbsorptionTime));
            block.airSettled = progress >= 1.0f;
            a = airCoefficient (progress);
        }

        ++block.airSampleCount;

        auto& states = block.airStates;
        states[0] += a * (left - states[0]);
        states[1] += a * (states[0] - states[1]);
        states[2] += a * (right - states[2]);
        states[3] += a * (states[2] - states[3]);
        left = states[1];
        right = states[3];
    }

    if (block.gainStepsLeft > 0)
        block.gain = --block.gainStepsLeft > 0 ? block.gain + block.gainStep : gainTarget;

    left *= block.gain;
    right *= block.gain;

    if (fadeEnds || (! anyPartialActive && ! strikeActive && ! releasing))
    {
        endNote();
        return SampleEnd::afterSample;
    }

    // The quiet rule waits for the onset to finish: a soft mallet's fade-in starts far below the note's peak.
    if (! highFidelity && ! inOnset && block.endFadeLength == 0)
    {
        const auto level = std::max (std::abs (left), std::abs (right));

        if (level > block.peakLevel)
        {
            block.peakLevel = level;
            block.quietThreshold = std::max (level * quietDistance, quietFloor);
        }

        if (countQuietSample (block, level))
        {
            block.endFadeLength = endFadeSamples;
            block.endFadePosition = 0;
        }
    }

    return SampleEnd::none;
}

bool BellVoice::countQuietSample (TailBlock& block, float level) const noexcept
{
    // A waveform passes below the quiet level at each zero crossing: counting without a
    // branch on it spares a mispredicted jump at every crossing.
    const auto quiet = level < block.quietThreshold;
    block.quietSampleCount = (block.quietSampleCount + 1) * (int) quiet;
    return block.quietSampleCount >= quietWindowSamples;
}

bool BellVoice::tailIsSteady (const TailBlock& block) const noexcept
{
    // Once the click and the onset are over, with no release, fade, gain glide, drive or air, a
    // sample's tail is only its two gains and the end checks; none of that changes within a run.
    return ! strikeActive && block.onsetPosition >= onsetLength && ! releasing && block.endFadeLength == 0
        && block.gainStepsLeft == 0 && ! (nonlinearEffects > 0.0f) && ! (airAbsorption > 0.0f);
}

void BellVoice::markQuietSamples (TailBlock& block, std::uint8_t* quiet, int numSamples, bool finished) noexcept
{
    // The levels of the samples as the tail finishes them: either already finished in place, or
    // (when the end fade may start within the run) worked out here without touching the run.
    const auto silentClick = 0.3f * 0.0f;
    std::array<float, laneRunLength> levels;

    if (finished)
    {
        for (int i = 0; i < numSamples; ++i)
            levels[(size_t) i] = std::max (std::abs (runLeft[(size_t) i]), std::abs (runRight[(size_t) i]));
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto index = (size_t) i;
            const auto left = (runLeft[index] + silentClick) * block.normalisation * block.gain;
            const auto right = (runRight[index] + silentClick) * block.normalisation * block.gain;
            levels[index] = std::max (std::abs (left), std::abs (right));
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = levels[(size_t) i];

        if (level > block.peakLevel)
        {
            block.peakLevel = level;
            block.quietThreshold = std::max (level * quietDistance, quietFloor);
        }

        quiet[i] = level < block.quietThreshold ? 1 : 0;
    }
}

int BellVoice::finishSteadyRun (TailBlock& block, int numSamples) noexcept
{
    // The same steps as finishSample in the same order (the silent click is still added, so a
    // negative zero turns positive just as it does there), a whole run at a time.
    const auto silentClick = 0.3f * 0.0f;
    const auto finishInPlace = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto index = (size_t) i;
            runLeft[index] = (runLeft[index] + silentClick) * block.normalisation * block.gain;
            runRight[index] = (runRight[index] + silentClick) * block.normalisation * block.gain;
        }
    };

    // The partials' end comes first within a sample, then the quiet rule.
    const auto partialsEnd = (int) (std::find (runAnyActive.begin(), runAnyActive.begin() + numSamples, (std::uint8_t) 0)
                                    - runAnyActive.begin());
    auto ended = partialsEnd < numSamples;
    auto finished = ended ? partialsEnd + 1 : numSamples;
    const auto numCounted = std::min (partialsEnd, numSamples);

    // Only a run in which the quiet count could reach its window may hand samples on to the
    // per-sample tail, and those must stay unfinished; every other run is finished at once.
    const auto fadeMayStart = ! highFidelity && block.quietSampleCount + numCounted >= quietWindowSamples;

    std::array<std::uint8_t, laneRunLength> quiet;   // only the first numCounted are read

    if (fadeMayStart)
    {
        markQuietSamples (block, quiet.data(), numCounted, false);
    }
    else if (highFidelity)
    {
        finishInPlace (numSamples);
    }
    else
    {
        // Past the onset a note seldom grows louder: the run is marked against the threshold it
        // starts with, and marked again only where the peak rose.
        finishInPlace (numSamples);

        const auto threshold = block.quietThreshold;
        auto runPeak = 0.0f;

        for (int i = 0; i < numCounted; ++i)
        {
            const auto level = std::max (std::abs (runLeft[(size_t) i]), std::abs (runRight[(size_t) i]));
            runPeak = std::max (runPeak, level);
            quiet[(size_t) i] = level < threshold ? 1 : 0;
        }

        if (runPeak > block.peakLevel)
            markQuietSamples (block, quiet.data(), numCounted, true);
    }

    if (! highFidelity)
    {
        // Eight samples at a time while the count cannot reach the end within them: the count is
        // then either eight more or the quiet samples after the last loud one.
        auto count = block.quietSampleCount;
        auto i = 0;

        for (; i + 8 <= numCounted && count + 8 < quietWindowSamples; i += 8)
        {
            std::uint64_t flags;
            std::memcpy (&flags, quiet.data() + i, sizeof (flags));

            if (flags == 0x0101010101010101ULL)
            {
                count += 8;
            }
            else
            {
                count = 0;

                for (auto k = i + 7; quiet[(size_t) k] != 0; --k)
                    ++count;
            }
        }

        for (; i < numCounted; ++i)
        {
            count = (count + 1) & -(int) quiet[(size_t) i];

            if (count >= quietWindowSamples)
            {
                // The end fade starts after this sample; the per-sample tail takes the rest of the run.
                block.endFadeLength = endFadeSamples;
                block.endFadePosition = 0;
                ended = false;
                finished = i + 1;
                break;
            }
        }

        block.quietSampleCount = count;
    }

    if (fadeMayStart)
        finishInPlace (finished);

    block.sampleCount += finished;

    if (ended)
        endNote();

    return finished;
}

void BellVoice::addRunToBuffer (juce::AudioBuffer<float>& outputBuffer, int position, int numSamples) const noexcept
{
    // A buffer shorter than the block, or without channels, takes what fits.
    const auto count = std::min (numSamples, outputBuffer.getNumSamples() - position);

    if (count <= 0 || outputBuffer.getNumChannels() < 1)
        return;

    juce::FloatVectorOperations::add (outputBuffer.getWritePointer (0, position), runLeft.data(), count);

    if (outputBuffer.getNumChannels() > 1)
        juce::FloatVectorOperations::add (outputBuffer.getWritePointer (1, position), runRight.data(), count);
}

void BellVoice::renderNextBlockReference (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    addFadeAhead (outputBuffer, startSample, numSamples);

    if (! noteActive || numSamples <= 0)
        return;

    const auto sr = (float) sampleRate;
    followOutputGain();
    const auto nyquistStep = nyquistFadeStep();
    auto tail = makeTailBlock();
    followWheel();

    for (int i = 0; i < numSamples; ++i)
    {
        auto left = 0.0f, right = 0.0f;

        const auto click = renderStrikeClick();
        const auto pitchRatio = nextPitchRatio (pitchEnvLevel) * nextBendRatio();
        const auto seconds = (float) tail.sampleCount / sr;
        auto anyPartialActive = renderLayerReference (mainLayer, 1.0f, pitchRatio, seconds, nyquistStep, left, right);

        if (octaveBlendSub > 0.0f)
            anyPartialActive = renderLayerReference (subLayer, octaveBlendSub, pitchRatio, seconds, nyquistStep, left, right)
                            || anyPartialActive;

        if (octaveBlendOct > 0.0f)
            anyPartialActive = renderLayerReference (octLayer, octaveBlendOct, pitchRatio, seconds, nyquistStep, left, right)
                            || anyPartialActive;

        const auto end = finishSample (tail, left, right, click, anyPartialActive);
        const auto position = startSample + i;
        shimmerRamp = shimmerRampAfter (tail.sampleCount);

        if (end != SampleEnd::beforeSample && position < outputBuffer.getNumSamples() && outputBuffer.getNumChannels() > 0)
        {
            outputBuffer.addSample (0, position, left);

            if (outputBuffer.getNumChannels() > 1)
                outputBuffer.addSample (1, position, right);
        }

        if (end != SampleEnd::none)
            break;
    }

    keepTail (tail);
}

//==============================================================================
BellLayer& BellVoice::layerAt (int layerIndex) noexcept
{
    return layerIndex == 0 ? mainLayer : (layerIndex == 1 ? subLayer : octLayer);
}

float BellVoice::layerBlend (int layerIndex) const noexcept
{
    return layerIndex == 0 ? 1.0f : (layerIndex == 1 ? octaveBlendSub : octaveBlendOct);
}

void BellVoice::loadLanes (int layerIndex) noexcept
{
    const auto& layer = layerAt (layerIndex);
    auto& lanes = layerLanes[(size_t) layerIndex];

    for (int j = 0; j < unisonCount; ++j)
    {
        for (int k = 0; k < numBellPartials; ++k)
        {
            const auto& partial = layer[(size_t) j].partials[(size_t) k];
            const auto lane = (size_t) (j * numBellPartials + k);

            lanes.phase[lane] = partial.phase;
            lanes.phaseIncrement[lane] = partial.phaseIncrement;
            lanes.amplitude[lane] = partial.amplitude;
            lanes.active[lane] = partial.active ? 1.0f : 0.0f;
            lanes.bloomProgress[lane] = partial.bloomProgress;
            lanes.bloomIncrement[lane] = partial.bloomIncrement;
            lanes.bloomStart[lane] = partial.bloomStart;
            lanes.bloomTarget[lane] = partial.bloomTarget;
            lanes.shimmerPhase[lane] = partial.shimmerPhase;
            lanes.shimmerIncrement[lane] = partial.shimmerIncrement;
            lanes.shimmerDepth[lane] = partial.shimmerDepth;
            lanes.nyquistGain[lane] = partial.nyquistGain;
        }
    }
}

void BellVoice::storeLanes (int layerIndex) noexcept
{
    auto& layer = layerAt (layerIndex);
    const auto& lanes = layerLanes[(size_t) layerIndex];

    for (int j = 0; j < unisonCount; ++j)
    {
        for (int k = 0; k < numBellPartials; ++k)
        {
            auto& partial = layer[(size_t) j].partials[(size_t) k];
            const auto lane = (size_t) (j * numBellPartials + k);

            partial.phase = lanes.phase[lane];
            partial.amplitude = lanes.amplitude[lane];
            partial.active = lanes.active[lane] > 0.0f;
            partial.bloomProgress = lanes.bloomProgress[lane];
            partial.shimmerPhase = lanes.shimmerPhase[lane];
            partial.nyquistGain = lanes.nyquistGain[lane];
        }
    }
}

void BellVoice::prepareLaneRun (int numSamples) noexcept
{
    const auto sr = (float) sampleRate;
    const auto strikeEnd = strikeTime / 1000.0f;
    const auto bodyEnd = strikeTime / 1000.0f + bodyTime / 1000.0f;
    const auto count = (size_t) numSamples;

    // Without a glide and with the wheel's bend at rest every sample's ratio is the bend's and
    // the glide's level holds.
    auto level = pitchEnvLevel;

    if ((pitchEnvelope > 0.0f && level > 0.0f) || bendStepsLeft > 0)
    {
        for (size_t i = 0; i < count; ++i)
        {
            runPitchRatios[i] = nextPitchRatio (level) * nextBendRatio();
            runPitchLevels[i] = level;
        }

        runHighestPitchRatio = *std::max_element (runPitchRatios.begin(), runPitchRatios.begin() + numSamples);
    }
    else
    {
        std::fill_n (runPitchRatios.begin(), count, bendRatio);
        std::fill_n (runPitchLevels.begin(), count, level);
        runHighestPitchRatio = bendRatio;
    }

    // Within a run the settings hold still, so the ramp and the stage only grow with the sample
    // count. A ramp that is 1 after the first sample stays so; one below 1 is worked out for
    // every sample, which also gives 1 from where it gets there.
    const auto firstRamp = shimmerRampAfter (sampleCount + 1);

    if (firstRamp < 1.0f)
    {
        const auto rampSeconds = shimmerRampSeconds();
        const auto firstSample = sampleCount + 1;
        auto* ramps = runShimmerRamps.data();

        for (int i = 0; i < numSamples; ++i)
            ramps[i] = shimmerRampAt (firstSample + i, sr, rampSeconds);
    }
    else
    {
        std::fill_n (runShimmerRamps.begin(), count, firstRamp);
    }

    // The exponent's scale may round differently from the per-sample product; that stays far
    // below the power's own rounding, which the shimmer tests bound.
    const auto shimmerPerCent = shimmer / 1200.0f;
    runShimmerScales[0] = shimmerRamp * shimmerPerCent;

    for (size_t i = 1; i < count; ++i)
        runShimmerScales[i] = runShimmerRamps[i - 1] * shimmerPerCent;

    const auto stageAt = [&] (int i) -> std::uint8_t
    {
        const auto seconds = (float) (sampleCount + i) / sr;
        return seconds < strikeEnd ? 0 : (seconds < bodyEnd ? 1 : 2);
    };

    // A run that starts and ends in the same stage is in it throughout.
    const auto firstStage = stageAt (0);

    if (sr > 0.0f && firstStage == stageAt (numSamples - 1))
    {
        std::fill_n (runStages.begin(), count, firstStage);
    }
    else
    {
        auto stage = firstStage;

        for (size_t i = 0; i < count; ++i)
        {
            if (stage < 2)
                stage = stageAt ((int) i);

            runStages[i] = stage;
        }
    }

    std::fill_n (runLeft.begin(), count, 0.0f);
    std::fill_n (runRight.begin(), count, 0.0f);
    std::fill_n (runAnyActive.begin(), count, (std::uint8_t) 0);
}

void BellVoice::renderLayerLanes (int layerIndex, int numSamples) noexcept
{
    auto& lanes = layerLanes[(size_t) layerIndex];
    const auto& layer = layerAt (layerIndex);
    const auto blend = layerBlend (layerIndex);

    auto largestDepth = 0.0f;
    for (int lane = 0; lane < unisonCount * numBellPartials; ++lane)
        largestDepth = std::max (largestDepth, std::abs (lanes.shimmerDepth[(size_t) lane]));

    BellLaneBlock block;
    block.numSamples = numSamples;
    block.pitchRatios = runPitchRatios.data();
    block.highestPitchRatio = runHighestPitchRatio;
    block.nyquistFadeStep = nyquistFadeStep();
    block.shimmerScales = runShimmerScales.data();
    block.stages = runStages.data();
    block.stageFactors = { strikeStageFactors.data(), bodyStageFactors.data(), tailStageFactors.data() };
    block.shimmerOn = shimmer > 0.0f;
    block.smallShimmerExponent = largestDepth * std::abs (shimmer) / 1200.0f <= smallShimmerExponentBound;
    block.slotSums = runSlotSums.data();
    block.slotStride = laneRunLength;
    block.anyActive = runAnyActive.data();
    block.silenceThreshold = partialSilenceLevel;

    std::fill_n (runSlotSums.begin(), unisonCount * laneRunLength, 0.0f);   // the kernel adds into the rendered slots only
    renderBellPartialLanes (lanes, unisonCount, block);

    for (int j = 0; j < unisonCount; ++j)
    {
        const auto pan = layer[(size_t) j].pan;
        const auto leftGain = panGain (pan, -1.0f), rightGain = panGain (pan, 1.0f);
        const auto* sums = runSlotSums.data() + j * laneRunLength;

        for (int i = 0; i < numSamples; ++i)
        {
            runLeft[(size_t) i]  += leftGain * sums[i] * blend;
            runRight[(size_t) i] += rightGain * sums[i] * blend;
        }
    }
}

bool BellVoice::layerRenders (int layerIndex) const noexcept
{
    return layerIndex == 0 || layerBlend (layerIndex) > 0.0f;
}

void BellVoice::renderLayers (int numSamples) noexcept
{
    for (int layerIndex = 0; layerIndex < 3; ++layerIndex)
    {
        if (layerRenders (layerIndex))
        {
            loadLanes (layerIndex);
            renderLayerLanes (layerIndex, numSamples);
        }
    }
}

void BellVoice::storeLayers() noexcept
{
    for (int layerIndex = 0; layerIndex < 3; ++layerIndex)
        if (layerRenders (layerIndex))
            storeLanes (layerIndex);
}

BellVoice::SampleEnd BellVoice::finishRun (TailBlock& tail, int numSamples, int& last) noexcept
{
    auto first = 0;

    if (tailIsSteady (tail))
    {
        first = finishSteadyRun (tail, numSamples);

        if (! noteActive)
        {
            last = first - 1;
            return SampleEnd::afterSample;
        }
    }

    // Each finished sample goes back into the run's own arrays.
    for (int i = first; i < numSamples; ++i)
    {
        const auto index = (size_t) i;
        const auto click = renderStrikeClick();
        auto left = runLeft[index], right = runRight[index];
        const auto end = finishSample (tail, left, right, click, runAnyActive[index] != 0);
        runLeft[index] = left;
        runRight[index] = right;

        if (end != SampleEnd::none)
        {
            last = i;
            return end;
        }
    }

    last = numSamples - 1;
    return SampleEnd::none;
}

void BellVoice::renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples)
{
    addFadeAhead (outputBuffer, startSample, numSamples);

    if (! noteActive || numSamples <= 0)
        return;

    followOutputGain();
    auto tail = makeTailBlock();
    followWheel();

    for (int done = 0; done < numSamples;)
    {
        const auto runLength = std::min (laneRunLength, numSamples - done);
        prepareLaneRun (runLength);
        renderLayers (runLength);

        auto last = 0;   // the run's last sample, or the note's
        const auto end = finishRun (tail, runLength, last);

        keepTail (tail);
        pitchEnvLevel = runPitchLevels[(size_t) last];
        shimmerRamp = runShimmerRamps[(size_t) last];
        addRunToBuffer (outputBuffer, startSample + done, end == SampleEnd::beforeSample ? last : last + 1);

        // A note that ended inside the run: its partials ran on past its last sample, so run them
        // again from the run's start up to it, and they stop where the per-sample renderer stops them.
        if (end != SampleEnd::none && last + 1 < runLength)
            renderLayers (last + 1);

        storeLayers();

        if (end != SampleEnd::none)
            return;

        done += runLength;
    }
}
