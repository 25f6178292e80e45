#pragma once

// A voice's output stage: what happens to a note's partial sum on its way out of the voice,
// sample by sample. The strike click is added, then the onset fade, the release, the end fade,
// the drive, the level normalisation, the air filter and the output gain follow, and the quiet
// rule decides when a faded note is over. Both renderers finish their samples here. (The
// plug-in's own output stage, after all the voices, is the processor's.)
//
//     outputStage.startNote (note, outputGain);
//     auto block = outputStage.beginBlock (settings, note);   // once per block
//     const auto click = outputStage.nextClick();             // per sample, before the partials' sum
//     const auto end = outputStage.finishSample (block, left, right, click, anyPartialActive);
//     outputStage.endBlock (block);

#include <juce_dsp/juce_dsp.h>

#include "synth/BellDrive.h"
#include "synth/BellNote.h"

#include <array>
#include <cstdint>

namespace zelvane
{

/** The strike click: four band-passes tuned to the lowest partials, rung by a two-sample impulse
    and faded by the click's own decay. */
class BellStrikeClick
{
public:
    /** Readies the filters for the rate. Not while rendering. */
    void prepare (double sampleRate);

    /** Tunes and rings the filters for a new note; silenceLevel is where the click stops sounding. */
    void start (const BellStrike& strike, float silenceLevel) noexcept;

    /** The click's next sample, 0 once it has died away. */
    float next (float attackLevel) noexcept
    {
        if (! active)
            return 0.0f;

        auto excitation = 0.0f;

        if (impulseSamplesLeft > 0)
        {
            excitation = impulseValue;
            --impulseSamplesLeft;
        }

        auto sum = 0.0f;

        for (size_t j = 0; j < filters.size(); ++j)
            if (inRange[j])
                sum += weights[j] * filters[j].processSample (0, excitation);

        const auto click = level * sum * 2.0f * attackLevel;
        level *= decay;

        if (! (level > silenceLevel))
            active = false;

        return click;
    }

    bool isActive() const noexcept { return active; }
    float getLevel() const noexcept { return level; }
    float getDecay() const noexcept { return decay; }
    int getImpulseSamplesLeft() const noexcept { return impulseSamplesLeft; }
    float getWeight (int j) const noexcept { return weights[(size_t) j]; }
    bool isFilterInRange (int j) const noexcept { return inRange[(size_t) j]; }
    const juce::dsp::StateVariableTPTFilter<float>& getFilter (int j) const { return filters[(size_t) j]; }

private:
    std::array<juce::dsp::StateVariableTPTFilter<float>, numStrikeFilters> filters;
    std::array<bool, numStrikeFilters> inRange { true, true, true, true };
    std::array<float, numStrikeFilters> weights { 1.0f, 1.0f, 1.0f, 1.0f };
    int impulseSamplesLeft = 0;
    float impulseValue = 1.0f;
    float level = 0.0f;
    float decay = 0.0f;
    float silenceLevel = 0.0f;
    bool active = false;
};

class VoiceOutputStage
{
public:
    /** The longest run of samples that finishSteadyRun takes. */
    static constexpr int maxRunLength = 512;

    /** The longest end fade, in samples (at any rate); a stolen note's fade fits in this much. */
    static constexpr int maxEndFadeSamples = 2048;

    /** The counters, glides and filter states that run on from sample to sample through a note.
        The stage keeps them between blocks; a block works on a copy of them (see Block). */
    struct RunningState
    {
        int sampleCount = 0, onsetPosition = 0, airSampleCount = 0, quietSampleCount = 0;
        int endFadePosition = 0, endFadeLength = 0; // the fade that ends a note; length 0 = none
        float releaseLevel = 1.0f;
        float peakLevel = 0.0f;            // the note's loudest output sample since its onset
        float gain = 1.0f;                 // the output gain where its glide stands
        int gainStepsLeft = 0;             // samples until the gain's glide reaches its target
        BellGlide normalisationGlide;      // the normalisation's glide when the note's layers change
        BellGlide airMix;                  // 0 dry .. 1 through the air filter; glides when the air is switched
        std::array<float, 4> airStates {}; // left stage 1, left stage 2, right stage 1, right stage 2
    };

    /** The stage's values for one block, held in a local so that they can stay in registers through
        the samples: a copy of the running state, which goes back to the stage whole with endBlock,
        and the settings' constants (settings change between blocks, never within one). */
    struct Block : RunningState
    {
        float normalisation = 1.0f, drive = 1.0f;
        bool airOn = false;                 // the air filter runs (it is on, or fading in or out)
        float gainStep = 0.0f;              // the output gain's glide per sample
        float settledAirCoefficient = 0.0f; // the air filter's coefficient once its cutoff has settled
        bool airSettled = false;            // the cutoff has settled (before or within this block)
        float quietThreshold = 0.0f;        // the quiet rule's level: 60 dB below the peak
    };

    /** What became of a sample in the output stage: the note sounds on, or ends with this sample in the
        output, or ended (at the release's end) before it was written. */
    enum class SampleEnd : std::uint8_t
    {
        none,
        afterSample,
        beforeSample
    };

    /** Sets the rate and the lengths that are times. Not while rendering. */
    void prepare (double sampleRate);

    /** Starts the output stage for a new note: its click, onset and gain; no release, no fade. */
    void startNote (const BellNote& note, float outputGain) noexcept;

    /** Starts the release: the level falls by a time constant of this many seconds. */
    void startRelease (float seconds) noexcept;

    /** Starts the end fade unless one is under way already (a restart would step the level up). */
    void startEndFade() noexcept;

    /** Drops the release and the end fade of a note that has been ended from outside. */
    void clearEnd() noexcept;

    /** Follows the output gain's setting and takes the block's constants; call endBlock after.
        The note gives the onset and the slots and layers that it started, which set the level. */
    Block beginBlock (const BellSettings& settings, const BellNote& note) noexcept;

    /** Keeps the block's running state. */
    void endBlock (const Block& block) noexcept;

    /** The strike click's next sample. */
    float nextClick() noexcept { return click.next (settings.attackLevel); }

    /** Finishes one sample of the partials' sum with the click; anyPartialActive tells whether a
        partial still sounds after it. */
    SampleEnd finishSample (Block& block, float& left, float& right, float clickSample, bool anyPartialActive) noexcept
    {
        ++block.sampleCount;

        if (block.normalisationGlide.stepsLeft > 0)
            block.normalisation = block.normalisationGlide.next();

        if (drainLeft > 0)
            return drainSample (block, left, right);

        // The partials without the click: the quiet rule's reference while the click sounds.
        const auto ringLeft = left, ringRight = right;
        left += 0.3f * clickSample;
        right += 0.3f * clickSample;

        const auto inOnset = block.onsetPosition < onsetLength;

        if (inOnset)
        {
            const auto fade = (1.0f - std::cos (pi * (float) block.onsetPosition / (float) onsetLength)) / 2.0f;
            left *= fade;
            right *= fade;
            ++block.onsetPosition;
        }

        auto releaseGain = 1.0f;

        if (releasing)
        {
            releaseGain = block.releaseLevel;
            left *= block.releaseLevel;
            right *= block.releaseLevel;
            block.releaseLevel *= releaseFactor;

            if (block.releaseLevel < releaseEndLevel)
            {
                if (! driveEngaged)
                    return SampleEnd::beforeSample;

                // What the drive still holds comes out before the note ends.
                drainLeft = drive.getRingSamples();
                return drainSample (block, left, right);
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

        if (driveEngaged)
            driveEngagedSample (block, left, right);
        else if (settings.nonlinearEffects > 0.0f)
            drive.process (left, right, block.drive, true);

        finishLevels (block, left, right);

        if (fadeEnds || (! anyPartialActive && ! click.isActive() && ! releasing))
        {
            if (! driveEngaged)
                return SampleEnd::afterSample;

            drainLeft = drive.getRingSamples();
            return SampleEnd::none;
        }

        // The quiet rule waits for the onset to finish: a soft mallet's fade-in starts far below the note's peak.
        if (! settings.highFidelity && ! inOnset && block.endFadeLength == 0)
        {
            const auto level = std::max (std::abs (left), std::abs (right));

            // The note's peak is that of its ringing partials: a loud strike click must not
            // shorten the ring. While the click sounds, the partials' own level is taken.
            const auto ringLevel = juce::exactlyEqual (clickSample, 0.0f)
                                       ? level
                                       : partialsLevel (block, std::max (std::abs (ringLeft), std::abs (ringRight)) * releaseGain);

            if (ringLevel > block.peakLevel)
            {
                block.peakLevel = ringLevel;
                block.quietThreshold = std::max (ringLevel * quietDistance, quietFloor);
            }

            if (countQuietSample (block, level))
            {
                block.endFadeLength = endFadeInputSamples();
                block.endFadePosition = 0;
            }
        }

        return SampleEnd::none;
    }

    /** True when a sample's way through the stage is only its two gains, the air filter at its settled cutoff and
        the end checks, which hold through a run: the click and the onset are over, with no
        release, fade, gain glide or drive. */
    bool isSteady (const Block& block) const noexcept
    {
        return ! click.isActive() && block.onsetPosition >= onsetLength && ! releasing && block.endFadeLength == 0
               && block.gainStepsLeft == 0 && block.normalisationGlide.stepsLeft == 0 && block.airMix.stepsLeft == 0
               && ! (settings.nonlinearEffects > 0.0f) && ! driveEngaged
               && (settings.airAbsorption > 0.0f ? block.airSettled : ! block.airOn); // not while the air fades out
    }

    /** The output stage for a run of samples where isSteady holds: left and right are the partials' sums,
        and their finished samples are added into outputLeft and outputRight; the partials stay
        active after the first activeLength samples only. Returns how many samples it finished:
        all of them, or up to the note's last when the partials ended in the run (ended is then
        set), or up to the sample where the quiet rule began the end fade (the rest need
        finishSample). */
    int finishSteadyRun (Block& block, const float* left, const float* right, int activeLength,
                         float* outputLeft, float* outputRight, int numSamples, bool& ended) noexcept;

    bool isReleasing() const noexcept { return releasing; }
    float getReleaseLevel() const noexcept { return running.releaseLevel; }
    float getReleaseFactor() const noexcept { return releaseFactor; }
    int getSampleCount() const noexcept { return running.sampleCount; }
    int getQuietSampleCount() const noexcept { return running.quietSampleCount; }
    int getAirSampleCount() const noexcept { return running.airSampleCount; }
    int getEndFadeLength() const noexcept { return running.endFadeLength; }
    int getEndFadeSamples() const noexcept { return endFadeSamples; }
    int getQuietWindowSamples() const noexcept { return quietWindowSamples; }
    float getCurrentGain() const noexcept { return running.gain; }
    int getGainGlideSamples() const noexcept { return gainGlideSamples; }
    /** How many samples the drive delays the note's sound; 0 where it runs at the rate itself. */
    int getDriveLatency() const noexcept { return driveEngaged ? drive.getLatency() : 0; }
    const BellStrikeClick& getClick() const noexcept { return click; }

private:
    static constexpr float pi = juce::MathConstants<float>::pi;

    // Below this level the release is over.
    static constexpr float releaseEndLevel = 0.001f;

    // Without highFidelity, a note whose output stays more than 60 dB below its own peak for
    // quietWindowSeconds is over and fades out: a faded tail costs as much to render as a loud
    // one. The floor ends notes that make no sound at all; any velocity's peak lies far above it.
    static constexpr float quietDistance = 0.001f;
    static constexpr float quietFloor = 1.0e-10f;

    /** The normalisation, the air filter and the output gain, which follow the drive. */
    void finishLevels (Block& block, float& left, float& right) noexcept
    {
        left *= block.normalisation;
        right *= block.normalisation;

        if (block.airOn)
        {
            // The progress only grows with the count while the settings hold still, so once it has
            // reached 1 the coefficient stays at its settled value to the end of the block.
            auto a = block.settledAirCoefficient;

            if (! block.airSettled)
            {
                const auto progress = airProgress (block.airSampleCount);
                block.airSettled = progress >= 1.0f;
                a = airCoefficient (progress);
            }

            ++block.airSampleCount;

            auto& states = block.airStates;
            states[0] += a * (left - states[0]);
            states[1] += a * (states[0] - states[1]);
            states[2] += a * (right - states[2]);
            states[3] += a * (states[2] - states[3]);

            if (block.airMix.stepsLeft > 0 || block.airMix.value < 1.0f)
            {
                // Switched on or off: a crossfade between the dry and the filtered signal.
                const auto mix = block.airMix.next();
                left += mix * (states[1] - left);
                right += mix * (states[3] - right);
            }
            else
            {
                left = states[1];
                right = states[3];
            }
        }

        if (block.gainStepsLeft > 0)
            block.gain = --block.gainStepsLeft > 0 ? block.gain + block.gainStep : gainTarget;

        left *= block.gain;
        right *= block.gain;
    }

    /** The drive at a raised rate. A note that sounded before the drive came on crosses over
        to it once the drive's pipeline has filled, instead of falling silent for its delay. */
    void driveEngagedSample (const Block& block, float& left, float& right) noexcept
    {
        const auto dryLeft = left, dryRight = right;
        drive.process (left, right, block.drive, settings.nonlinearEffects > 0.0f);

        if (engageFadeLength > 0)
        {
            const auto progress = juce::jlimit (0.0f, 1.0f, (float) (engageFadePosition - drive.getLatency()) / (float) engageFadeLength);
            const auto wet = (1.0f - std::cos (pi * progress)) / 2.0f;
            left = dryLeft + wet * (left - dryLeft);
            right = dryRight + wet * (right - dryRight);

            if (++engageFadePosition >= drive.getLatency() + engageFadeLength)
                engageFadeLength = 0;
        }
    }

    /** A sample after the note's last one, while the drive gives out what it still holds. */
    SampleEnd drainSample (Block& block, float& left, float& right) noexcept
    {
        left = right = 0.0f;
        drive.process (left, right, block.drive, settings.nonlinearEffects > 0.0f);
        finishLevels (block, left, right);
        return --drainLeft == 0 ? SampleEnd::afterSample : SampleEnd::none;
    }

    /** The end fade's length before the drive: with the drive at a raised rate the fade ends
        early enough for the drive's pipeline to empty, so the note still ends on time. */
    int endFadeInputSamples() const noexcept
    {
        return driveEngaged ? std::max (1, endFadeSamples - drive.getRingSamples()) : endFadeSamples;
    }

    float airCoefficient (float progress) const noexcept
    {
        // The cutoff falls fast at first and then settles, as high partials die in a hall.
        const auto cutoff = juce::jlimit (400.0f, 18000.0f,
                                          18000.0f - 17200.0f * airAmount * (1.0f - (1.0f - progress) * (1.0f - progress)));
        return 1.0f - std::exp (-juce::MathConstants<float>::twoPi * cutoff / (float) sampleRate);
    }

    /** A level of the partials' sum (after the release) as the output would carry it without the click. */
    float partialsLevel (const Block& block, float level) const noexcept
    {
        if (settings.nonlinearEffects > 0.0f)
            level = std::tanh (block.drive * level) / block.drive;

        return level * block.normalisation * block.gain;
    }

    bool countQuietSample (Block& block, float level) const noexcept
    {
        // A waveform passes below the quiet level at each zero crossing: counting without a
        // branch on it spares a mispredicted jump at every crossing.
        const auto quiet = level < block.quietThreshold;
        block.quietSampleCount = (block.quietSampleCount + 1) * (int) quiet;
        return block.quietSampleCount >= quietWindowSamples;
    }

    /** How far the air filter's cutoff has fallen after this many samples, 0..1. */
    float airProgress (int numAirSamples) const noexcept
    {
        return juce::jlimit (0.0f, 1.0f, (float) numAirSamples / ((float) sampleRate * settings.airAbsorptionTime));
    }

    /** Marks the steady run's quiet samples (first numSamples of the sums, finished with the two
        gains) and follows the peak through them. */
    void markQuietSamples (Block& block, const float* left, const float* right, std::uint8_t* quiet, int numSamples,
                           float normalisation, float gain) const noexcept;

    /** finishSteadyRun without the air filter, for sums that take the two gains given. */
    int finishSteadySums (Block& block, const float* left, const float* right, int activeLength, float* outputLeft,
                          float* outputRight, int numSamples, bool& ended, float normalisation, float gain) noexcept;

    BellStrikeClick click;
    BellDrive drive;
    bool driveEngaged = false;                        // the drive runs at a raised rate for this note
    int drainLeft = 0;                                // samples until a drained note ends; 0 = none
    int engageFadePosition = 0, engageFadeLength = 0; // the crossing over to the drive; length 0 = none
    BellSettings settings {};                         // the block's, taken by beginBlock
    int onsetLength = 0;
    bool releasing = false;
    float releaseFactor = 1.0f;
    RunningState running;
    float gainTarget = 1.0f, gainStep = 0.0f;
    float airAmount = 0.0f;       // the air setting the filter follows; held while the air fades out
    bool noteJustStarted = false; // the next block takes the settings at once, without glides
    double sampleRate = 44100.0;

    // Lengths that are times, in samples at the rate
    int quietWindowSamples = 1024, endFadeSamples = 220, gainGlideSamples = 1323;
};

} // namespace zelvane
