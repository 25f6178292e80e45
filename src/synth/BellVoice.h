#pragma once

// One voice of the bell synthesiser: a struck bell made of sine partials in up to four
// detuned unison slots and three layers (main, sub-octave, octave), plus a short
// band-passed strike click.
//
//     auto* voice = new BellVoice();
//     voice->tuningEngine = &engine;              // pitch source; 12-TET from 440 Hz without it
//     voice->prepare (sampleRate);
//     synth.addVoice (voice);                     // then setParameters (...) before every block

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "synth/BellPartialKernel.h"
#include "synth/BellTables.h"

#include <array>

class TuningEngine;

/** Below this magnitude, x rounds 2^x to exactly 1 in single precision: its distance from 1,
    about 0.69 x, is under half a unit in the last place on either side of 1. */
constexpr float powerOfTwoIsOneBelow = 0x1p-26f;

/** A value clustered around 0 within about +-1.73 (three uniform draws summed), drawn from the
    calling thread's own generator. */
float bellCurveRandom();

/** The same distribution, drawn from the given generator. */
float bellCurveRandom (juce::Random& generator);

/** The calling thread's generator behind bellCurveRandom(); it seeds itself randomly on first use. */
juce::Random& bellCurveRandomGenerator();

/** One sine partial of a bell. A new partial is all zeros, and so inactive. */
struct BellPartial
{
    float phase = 0.0f;             // 0..1, one wrap per sample
    float phaseIncrement = 0.0f;    // cycles per sample
    float amplitude = 0.0f;
    float frequency = 0.0f;         // Hz at the note's tuned pitch, before the wheel's bend
    bool active = false;            // skipped by the renderer once its amplitude has decayed 100 dB below its note's velocity gain
                                    // (a partial that is still swelling stays)
    float bloomProgress = 0.0f;     // 1 = no bloom, or bloom finished
    float bloomIncrement = 0.0f;
    float bloomStart = 0.0f;
    float bloomTarget = 0.0f;
    float shimmerPhase = 0.0f;
    float shimmerIncrement = 0.0f;  // 0 = no shimmer
    float shimmerDepth = 0.0f;
    float nyquistGain = 0.0f;       // 0..1: fades the partial out while it sits at or above half the sample rate
};

/** The partials of one unison copy of the bell, with its detune and stereo position. */
struct UnisonSlot
{
    std::array<BellPartial, numBellPartials> partials {};
    float detuneCents = 0.0f;
    float pan = 0.0f;               // -1 full left .. +1 full right
};

using BellLayer = std::array<UnisonSlot, maxUnisonSlots>;

class BellVoice : public juce::SynthesiserVoice
{
public:
    BellVoice();
    ~BellVoice() override;

    bool canPlaySound (juce::SynthesiserSound* sound) override;

    /** Builds the partials, decay stages and strike click of a new note; a sounding voice starts over. */
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound* sound,
                    int currentPitchWheelPosition) override;

    /** Starts the release: a tail shaped by damping, or a 50 ms fade without tail-off. */
    void stopNote (float velocity, bool allowTailOff) override;

    /** Fades the note out within a few milliseconds and ends it, whatever its release
        (MIDI All Sound Off). A later stopNote does not slow the fade. */
    void fadeOutNow() noexcept;

    /** Bends the sounding note to the wheel (over a few milliseconds) and stores the wheel
        position as the note's bend in the tuning engine, where the editor reads it. */
    void pitchWheelMoved (int newPitchWheelValue) override;

    void controllerMoved (int controllerNumber, int newControllerValue) override;

    using juce::SynthesiserVoice::renderNextBlock;

    /** Adds the note into the buffer and frees the voice when the note has ended. The partials
        are rendered many at a time; the result follows renderNextBlockReference. */
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;

    /** The same note rendered one sample and one partial at a time with the C library's sine and
        power. This is the renderer that defines the sound; the fast one is measured against it. */
    void renderNextBlockReference (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples);

    /** Sets the voice's sample rate and readies the strike filters for it. Not while rendering. */
    void prepare (double newSampleRate);

    /** Takes the sound parameters (raw values, in the order of the fields below); the unison
        count is held to 1..4. Called before every block. */
    void setParameters (float newInharmonicity, float newDamping, float newOvertoneBrightness,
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
                        float newBrilliance, float newBodyTime, float newHumSustain, float newHumanize);

    /** The plug-in's tuning engine; null means 12-TET from A4 = 440 Hz. */
    TuningEngine* tuningEngine = nullptr;

    /** When set, a note plays until it has died away instead of fading out once it has stayed
        far below its own peak for a moment. */
    bool highFidelity = false;

private:
    friend struct BellVoiceProbe;

    float partialFrequency (int k, float base, float x) const noexcept;
    float amplitudeLaw (int k, float brightnessOffset) const noexcept;
    void setUpBloom (BellPartial& partial, int k) const noexcept;
    void setUpShimmer (BellPartial& partial, int k) const noexcept;
    void setUpUnisonSpread() noexcept;
    void setUpMainLayer (float fundamental, float brightnessOffset, float firstPitchRatio) noexcept;
    void copyIntoOctaveLayer (BellLayer& layer, float fundamental, float firstPitchRatio) noexcept;
    void setUpStrike (float fundamental) noexcept;
    float renderStrikeClick() noexcept;
    float nextPitchRatio (float& level) const noexcept;
    float bendRangeSemitones() const noexcept;
    void startBend (int pitchWheelPosition) noexcept;
    void followWheel() noexcept;
    float nextBendRatio() noexcept;
    float nyquistFadeStep() const noexcept;
    float shimmerRampSeconds() const noexcept;
    float shimmerRampAfter (int samples) const noexcept;
    bool renderLayerReference (BellLayer& layer, float blend, float pitchRatio, float seconds, float nyquistStep,
                               float& left, float& right) noexcept;

    /** The tail's values for one block, held in a local so that they can stay in registers through
        the samples: the settings' constants (settings change between blocks, never within one) and
        copies of the running counters, which go back to the members with keepTail(). */
    struct TailBlock
    {
        float normalisation = 1.0f, gain = 1.0f, drive = 1.0f;
        float gainStep = 0.0f;                // the output gain's glide per sample
        int gainStepsLeft = 0;                // samples until the glide reaches its target
        float settledAirCoefficient = 0.0f;   // the air filter's coefficient once its cutoff has settled
        bool airSettled = false;              // the cutoff has settled within this block
        int sampleCount = 0, onsetPosition = 0, airSampleCount = 0, quietSampleCount = 0;
        int endFadePosition = 0, endFadeLength = 0;
        float releaseLevel = 1.0f, peakLevel = 0.0f;
        float quietThreshold = 0.0f;          // the quiet rule's level: 60 dB below the peak
        std::array<float, 4> airStates {};
    };

    /** What became of a sample in the tail: the note sounds on, or ends with this sample in the
        output, or ended (at the release's end) before it was written. */
    enum class SampleEnd : std::uint8_t { none, afterSample, beforeSample };

    TailBlock makeTailBlock() const noexcept;
    void keepTail (const TailBlock& block) noexcept;
    float airCoefficient (float progress) const noexcept;
    void followOutputGain() noexcept;
    bool countQuietSample (TailBlock& block, float level) const noexcept;
    void renderFadeAhead() noexcept;
    void addFadeAhead (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;
    SampleEnd finishSample (TailBlock& block, float& left, float& right, float click, bool anyPartialActive) noexcept;
    bool tailIsSteady (const TailBlock& block) const noexcept;
    /** The tail of a whole run where tailIsSteady holds; returns how many samples it finished:
        all of them, or up to the note's last when noteActive has turned false, or up to the
        sample where the quiet rule began the end fade (the rest need the per-sample tail). */
    int finishSteadyRun (TailBlock& block, int numSamples) noexcept;
    /** Marks the steady run's quiet samples (first numSamples) and follows the peak through them;
        finished tells whether the run's samples have had their tail already. */
    void markQuietSamples (TailBlock& block, std::uint8_t* quiet, int numSamples, bool finished) noexcept;
    /** Finishes a run's samples in place; last becomes the run's last sample, or the note's when
        the note ended in the run (see SampleEnd). */
    SampleEnd finishRun (TailBlock& tail, int numSamples, int& last) noexcept;
    void renderLayers (int numSamples) noexcept;   // loads each sounding layer's lanes and renders them
    void storeLayers() noexcept;
    void addRunToBuffer (juce::AudioBuffer<float>& outputBuffer, int position, int numSamples) const noexcept;
    BellLayer& layerAt (int layerIndex) noexcept;
    float layerBlend (int layerIndex) const noexcept;
    bool layerRenders (int layerIndex) const noexcept;
    void prepareLaneRun (int numSamples) noexcept;
    void renderLayerLanes (int layerIndex, int numSamples) noexcept;
    void loadLanes (int layerIndex) noexcept;
    void storeLanes (int layerIndex) noexcept;
    void endNote();

    // Strike resonator
    std::array<juce::dsp::StateVariableTPTFilter<float>, numStrikeFilters> strikeFilters;
    std::array<bool, numStrikeFilters> strikeFilterInRange { true, true, true, true };
    std::array<float, numStrikeFilters> strikeWeights { 1.0f, 1.0f, 1.0f, 1.0f };
    int impulseSamplesLeft = 0;
    float impulseValue = 1.0f;
    float strikeLevel = 0.0f;
    float strikeDecay = 0.0f;
    bool strikeActive = false;

    // Layers
    BellLayer mainLayer {}, subLayer {}, octLayer {};

    // Working copies for the vector renderer: each rendered layer lane by lane, and the per-sample
    // values of one run of at most laneRunLength samples.
    static constexpr int laneRunLength = 256;
    std::array<BellPartialLanes, 3> layerLanes {};
    std::array<float, laneRunLength> runPitchRatios {}, runPitchLevels {}, runShimmerRamps {}, runShimmerScales {};
    float runHighestPitchRatio = 1.0f;
    std::array<float, laneRunLength> runLeft {}, runRight {};
    std::array<std::uint8_t, laneRunLength> runStages {}, runAnyActive {};
    std::array<float, maxUnisonSlots * laneRunLength> runSlotSums {};

    // Note state
    int note = 0;
    bool noteActive = false;
    bool releasing = false;
    float velocityGain = 0.0f;
    float strikeHumanize = 1.0f, malletHumanize = 1.0f, onsetHumanize = 1.0f;
    float releaseLevel = 1.0f, releaseFactor = 1.0f;
    float pitchEnvLevel = 0.0f, pitchEnvFactor = 0.0f;

    // Pitch wheel: the channel's wheel as -1..1, and the ratio it bends every partial by, which
    // glides in a straight line to its target when the wheel or the bend range moves.
    float wheelBend = 0.0f;
    float bendRatio = 1.0f, bendTarget = 1.0f, bendStep = 0.0f;
    int bendStepsLeft = 0;
    float targetWheelBend = 0.0f, targetBendRange = 0.0f;   // what bendTarget was worked out from
    int sampleCount = 0;
    float shimmerRamp = 0.0f;
    PartialTable strikeStageFactors {}, bodyStageFactors {}, tailStageFactors {};
    int onsetLength = 0, onsetPosition = 0;
    std::array<float, 4> airStates {};   // left stage 1, left stage 2, right stage 1, right stage 2
    int airSampleCount = 0;
    int quietSampleCount = 0;
    float peakLevel = 0.0f;              // the note's loudest output sample since its onset
    float silenceLevel = 0.0f;           // the click at or below this no longer sounds
    float partialSilenceLevel = 0.0f;    // nor a partial at or below this
    int endFadePosition = 0, endFadeLength = 0;   // the fade that ends a note; length 0 = none
    float currentGain = 1.0f, gainTarget = 1.0f, gainStep = 0.0f;
    int gainStepsLeft = 0;
    double sampleRate = 44100.0;

    // Lengths that are times, in samples at the voice's rate
    int quietWindowSamples = 1024, endFadeSamples = 220, gainGlideSamples = 1323;


    // Sound parameters, named after their host parameters
    float inharmonicity = 0.5f;
    float damping = 0.7f;
    float overtoneBrightness = 0.5f;
    float acousticBrightness = 0.7f;
    float airAbsorption = 0.0f;
    float airAbsorptionTime = 2.0f;     // seconds
    float strikePosition = 0.5f;
    float malletHardness = 0.5f;
    float material = 0.0f;              // choice index
    float bloomSpeed = 0.0f;
    float bloomAmount = 0.0f;
    bool bloomFineEnabled = false;
    float bloomSpeedLow = 0.5f, bloomSpeedMid = 0.5f, bloomSpeedHigh = 0.5f;
    float bloomAmountLow = 0.0f, bloomAmountMid = 0.0f, bloomAmountHigh = 0.0f;
    float shimmer = 0.2f;
    int unisonCount = 1;
    float unisonDetune = 10.0f;         // cents
    float octaveBlendSub = 0.0f;
    float octaveBlendOct = 0.0f;
    float stereoSpread = 0.5f;
    float partialTuning = 0.0f;         // cents
    float pitchEnvelope = 0.0f;
    float pitchEnvTime = 50.0f;         // ms
    int velocityCurve = 0;              // Linear, Exponential, Logarithmic
    float nonlinearEffects = 0.0f;
    int strikeNoiseChar = 0;            // Click, Thud, Ping
    float attackLevel = 0.5f;
    float outputGain = 0.0f;            // dB
    float strikeTime = 30.0f;           // ms
    float brilliance = 50.0f;           // 0..100
    float bodyTime = 1500.0f;           // ms
    float humSustain = 50.0f;           // 0..100
    float humanize = 0.3f;

    // A note that is stolen or restarted fades out over endFadeSamples while the new one starts:
    // its fade is rendered ahead into these and added to the output alongside the new note. Kept
    // last, away from the fields that every sample reads.
    static constexpr int fadeAheadCapacity = 2048;
    int fadeAheadLength = 0, fadeAheadPosition = 0;
    bool renderingAhead = false;
    std::array<float, fadeAheadCapacity> fadeAheadLeft {}, fadeAheadRight {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BellVoice)
};
