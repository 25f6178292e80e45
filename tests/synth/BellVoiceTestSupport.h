#pragma once

// Shared fixtures for the bell voice tests: a probe that reads the voice's note state,
// the full parameter set with the host's defaults, and a harness that plays one voice.

#include "synth/BellSound.h"
#include "synth/BellVoice.h"
#include "tuning/TuningEngine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zelvane
{

/** The voice's note state read through short names, for checks that the output alone cannot make. */
struct BellVoiceProbe
{
    explicit BellVoiceProbe (BellVoice& v) : voice (v) {}

    const BellNote& state() const { return voice.getNoteState(); }
    const VoiceOutputStage& outputStage() const { return voice.getOutputStage(); }
    const BellStrikeClick& click() const { return outputStage().getClick(); }

    const BellLayer& mainLayer() const { return state().mainLayer; }
    const BellLayer& subLayer() const { return state().subLayer; }
    const BellLayer& octLayer() const { return state().octLayer; }
    const BellPartial& partial (int slot, int k) const { return mainLayer()[(size_t) slot].partials[(size_t) k]; }

    float velocityGain() const { return state().velocityGain; }
    float strikeHumanize() const { return state().strikeHumanize; }
    float malletHumanize() const { return state().malletHumanize; }
    float onsetHumanize() const { return state().onsetHumanize; }
    const PartialTable& strikeStageFactors() const { return state().strikeStageFactors; }
    const PartialTable& bodyStageFactors() const { return state().bodyStageFactors; }
    const PartialTable& tailStageFactors() const { return state().tailStageFactors; }
    int onsetLength() const { return state().onsetLength; }
    float pitchEnvLevel() const { return state().pitchEnvLevel; }
    float pitchEnvFactor() const { return state().pitchEnvFactor; }
    float bendRatio() const { return state().bend.value; }
    float shimmerRamp() const { return state().shimmerRamp; }

    const juce::dsp::StateVariableTPTFilter<float>& strikeFilter (int j) const { return click().getFilter (j); }
    bool strikeFilterInRange (int j) const { return click().isFilterInRange (j); }
    float strikeWeight (int j) const { return click().getWeight (j); }
    float strikeLevel() const { return click().getLevel(); }
    float strikeDecay() const { return click().getDecay(); }
    bool strikeActive() const { return click().isActive(); }
    int impulseSamplesLeft() const { return click().getImpulseSamplesLeft(); }

    bool noteActive() const { return voice.isSounding(); }
    const TuningEngine* tuningEngine() const { return voice.tuningEngine; }
    bool releasing() const { return outputStage().isReleasing(); }
    float releaseLevel() const { return outputStage().getReleaseLevel(); }
    float releaseFactor() const { return outputStage().getReleaseFactor(); }
    int sampleCount() const { return outputStage().getSampleCount(); }
    int quietSampleCount() const { return outputStage().getQuietSampleCount(); }
    int airSampleCount() const { return outputStage().getAirSampleCount(); }
    int endFadeLength() const { return outputStage().getEndFadeLength(); }
    int quietWindowSamples() const { return outputStage().getQuietWindowSamples(); }
    float currentGain() const { return outputStage().getCurrentGain(); }

    /** The 38 sound-parameter fields in the order the processor writes them; flags and choices as numbers. */
    std::array<float, 38> parameterBlock() const
    {
        const auto& v = voice.settings;
        return { v.inharmonicity, v.damping, v.overtoneBrightness, v.acousticBrightness, v.airAbsorption,
                 v.airAbsorptionTime, v.strikePosition, v.malletHardness, v.material, v.bloomSpeed, v.bloomAmount,
                 v.bloomFineEnabled ? 1.0f : 0.0f, v.bloomSpeedLow, v.bloomSpeedMid, v.bloomSpeedHigh,
                 v.bloomAmountLow, v.bloomAmountMid, v.bloomAmountHigh, v.shimmer, (float) v.unisonCount,
                 v.unisonDetune, v.octaveBlendSub, v.octaveBlendOct, v.stereoSpread, v.partialTuning,
                 v.pitchEnvelope, v.pitchEnvTime, (float) v.velocityCurve, v.nonlinearEffects,
                 (float) v.strikeNoiseChar, v.attackLevel, v.outputGain, v.strikeTime, v.brilliance, v.bodyTime,
                 v.humSustain, v.humanize, v.highFidelity ? 1.0f : 0.0f };
    }

    /** Lets a test hear a note without its onset fade. */
    void removeOnsetFade() { voice.noteState.onsetLength = 0; }

    BellVoice& voice;
};

/** A random source for tests: every draw from one seeded generator, and the draws counted. */
struct SeededBellRandom final : BellRandomSource
{
    explicit SeededBellRandom (juce::int64 seed) : generator (seed) {}

    float nextBellCurve() override
    {
        ++bellCurveDraws;
        return bellCurveRandom (generator);
    }
    int nextShimmerStep() override
    {
        ++shimmerDraws;
        return generator.nextInt (32768);
    }

    juce::Random generator;
    int bellCurveDraws = 0, shimmerDraws = 0;
};

/** The velocity gain for a curved velocity c: c lifted so that it starts at 0.0316 (about
    -60 dB once squared), then squared; velocity 0 is silent. */
inline double expectedVelocityGain (double curved)
{
    constexpr double softest = 0.0316;
    const auto lifted = softest + (1.0 - softest) * curved;
    return curved > 0.0 ? lifted * lifted : 0.0;
}

/** Every sound parameter of the voice, starting from the host's defaults. */
struct VoiceSettings : BellSettings
{
    /** Settings whose note start and rendering depend on no random draw. */
    static VoiceSettings plain()
    {
        VoiceSettings s;
        s.humanize = 0.0f;
        s.shimmer = 0.0f;
        return s;
    }

    void applyTo (BellVoice& voice) const { voice.setParameters (*this); }
};

/** One prepared voice with its sound, optionally tied to a tuning engine. Every note starts
    from the same random draws (the voice's own generators seeded anew), so two harnesses with
    the same settings render the same samples. */
struct VoiceHarness
{
    static constexpr juce::int64 seed = 20261217; // the bell-curve values'
    static constexpr juce::int64 shimmerSeed = 1; // the shimmer steps'
    static constexpr double defaultRate = 44100.0;

    explicit VoiceHarness (const VoiceSettings& s = VoiceSettings::plain(), double rate = defaultRate,
                           TuningEngine* engine = nullptr)
        : settings (s), voice (engine)
    {
        voice.prepare (rate);
        settings.applyTo (voice);
    }

    void start (int note = 69, float velocity = 1.0f)
    {
        voice.getOwnRandomSource().setSeeds (seed, shimmerSeed);
        voice.startNote (note, velocity, sound.get(), 8192);
    }

    /** Renders numSamples into a fresh buffer of the given channel count. */
    juce::AudioBuffer<float> render (int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        voice.renderNextBlock (buffer, 0, numSamples);
        return buffer;
    }

    /** Renders one sample at a time until the note ends or maxSamples have passed; returns the count. */
    int renderUntilEnd (int maxSamples, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        int rendered = 0;

        while (probe.noteActive() && rendered < maxSamples)
        {
            buffer.clear();
            voice.renderNextBlock (buffer, 0, blockSize);
            rendered += blockSize;
        }

        return probe.sampleCount();
    }

    VoiceSettings settings;
    BellVoice voice;
    BellVoiceProbe probe { voice };
    juce::SynthesiserSound::Ptr sound { new BellSound() };
};

/** The left channel of a note rendered in blocks until it ends or maxSamples have passed,
    with samples after its end left at 0. */
inline std::vector<float> renderLeftUntilEnd (VoiceHarness& harness, int maxSamples, int blockSize = 512)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, blockSize);

    while (harness.probe.noteActive() && (int) left.size() < maxSamples)
    {
        buffer.clear();
        harness.voice.renderNextBlock (buffer, 0, blockSize);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    return left;
}

inline float peakOf (const std::vector<float>& samples)
{
    auto peak = 0.0f;
    for (auto x : samples)
        peak = std::max (peak, std::abs (x));
    return peak;
}

/** Magnitude of one frequency in a signal (Goertzel), with a Hann window over the range. */
inline double toneMagnitude (const float* samples, int numSamples, double frequency, double sampleRate)
{
    const auto w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    double re = 0.0, im = 0.0;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * n / (numSamples - 1));
        re += window * samples[n] * std::cos (w * n);
        im -= window * samples[n] * std::sin (w * n);
    }

    return std::sqrt (re * re + im * im);
}

} // namespace zelvane
