#include "synth/VoiceOutputStage.h"

#include <algorithm>
#include <cstring>

namespace zelvane
{

namespace
{
// As long as the quiet rule's window at 44.1 kHz, 1024 samples, at any rate.
constexpr double quietWindowSeconds = 1024.0 / 44100.0;

// A note that ends before it has died away (quiet rule, stolen voice, All Sound Off) fades
// out over this time instead of stepping to zero.
constexpr double endFadeSeconds = 0.005;

// The output gain glides to a new setting over this time, so a jump does not click.
constexpr double gainGlideSeconds = 0.03;

/** A steady run's sample as VoiceOutputStage::finishSample finishes it: the silent click is still added,
    so that a negative zero turns positive just as it does there. */
float finishedSteadySample (float x, float normalisation, float gain) noexcept
{
    return (x + 0.3f * 0.0f) * normalisation * gain;
}

/** Adds a steady run's samples, finished, into the output and marks those below the threshold as
    quiet; returns whether any lies above the peak. Written so that the compiler turns it into
    vector steps: the arrays do not overlap, and no step depends on the one before. */
bool finishAndMarkQuiet (const float* __restrict left, const float* __restrict right, float* __restrict outputLeft,
                         float* __restrict outputRight, std::uint8_t* __restrict quiet, int numSamples,
                         float normalisation, float gain, float threshold, float peak) noexcept
{
    auto rose = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = finishedSteadySample (left[i], normalisation, gain);
        const auto r = finishedSteadySample (right[i], normalisation, gain);
        outputLeft[i] += l;
        outputRight[i] += r;
        const auto level = std::max (std::abs (l), std::abs (r));
        quiet[i] = (std::uint8_t) (level < threshold);
        rose |= (int) (level > peak);
    }

    return rose != 0;
}

/** The air filter's two one-pole stages at one coefficient through a run, as VoiceOutputStage::finishSample
    takes them between the two gains. */
void filterSteadySamples (std::array<float, 4>& states, const float* left, const float* right, float* filteredLeft,
                          float* filteredRight, int numSamples, float normalisation, float gain, float a) noexcept
{
    auto s0 = states[0], s1 = states[1], s2 = states[2], s3 = states[3];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = finishedSteadySample (left[i], normalisation, 1.0f);
        const auto r = finishedSteadySample (right[i], normalisation, 1.0f);
        s0 += a * (l - s0);
        s1 += a * (s0 - s1);
        s2 += a * (r - s2);
        s3 += a * (s2 - s3);
        filteredLeft[i] = s1 * gain;
        filteredRight[i] = s3 * gain;
    }

    states = { s0, s1, s2, s3 };
}

float decibelsToGain (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}

int samplesIn (double seconds, double sampleRate) noexcept
{
    return std::max (1, (int) std::lround (seconds * sampleRate));
}
}

//==============================================================================
void BellStrikeClick::prepare (double sampleRate)
{
    for (auto& filter : filters)
    {
        filter.prepare ({ sampleRate, 512, 1 });
        filter.reset();
    }
}

void BellStrikeClick::start (const BellStrike& strike, float newSilenceLevel) noexcept
{
    active = true;
    level = strike.level;
    decay = strike.decay;
    silenceLevel = newSilenceLevel;

    for (size_t j = 0; j < filters.size(); ++j)
    {
        auto& filter = filters[j];
        filter.reset();
        filter.setType (juce::dsp::StateVariableTPTFilterType::bandpass);
        filter.setResonance (strike.resonance);

        inRange[j] = strike.inRange[j];

        if (inRange[j])
            filter.setCutoffFrequency (strike.cutoffs[j]);

        weights[j] = strike.weights[j];
    }

    impulseSamplesLeft = 2;
    impulseValue = 1.0f;
}

//==============================================================================
void VoiceOutputStage::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    quietWindowSamples = samplesIn (quietWindowSeconds, newSampleRate);
    endFadeSamples = std::min (maxEndFadeSamples, samplesIn (endFadeSeconds, newSampleRate));
    gainGlideSamples = samplesIn (gainGlideSeconds, newSampleRate);
    click.prepare (newSampleRate);
    drive.prepare (newSampleRate);
}

void VoiceOutputStage::startNote (const BellNote& note, float outputGain) noexcept
{
    releasing = false;
    running.releaseLevel = 1.0f;
    releaseFactor = 1.0f;
    running.sampleCount = 0;
    running.quietSampleCount = 0;
    running.peakLevel = 0.0f;
    running.endFadePosition = running.endFadeLength = 0;
    gainTarget = running.gain = decibelsToGain (outputGain);
    running.gainStepsLeft = 0;
    running.airStates.fill (0.0f);
    running.airSampleCount = 0;
    onsetLength = note.onsetLength;
    running.onsetPosition = 0;
    click.start (note.strike, note.silenceLevel);
    noteJustStarted = true;
    drive.reset();
    driveEngaged = false;
    drainLeft = engageFadePosition = engageFadeLength = 0;
}

void VoiceOutputStage::startRelease (float seconds) noexcept
{
    releaseFactor = std::exp (-1.0f / (seconds * (float) sampleRate));
    releasing = true;
}

void VoiceOutputStage::startEndFade() noexcept
{
    if (running.endFadeLength == 0)
    {
        running.endFadeLength = endFadeInputSamples();
        running.endFadePosition = 0;
    }
}

void VoiceOutputStage::clearEnd() noexcept
{
    releasing = false;
    running.endFadeLength = running.endFadePosition = 0;
    drainLeft = 0;
}

VoiceOutputStage::Block VoiceOutputStage::beginBlock (const BellSettings& newSettings, const BellNote& note) noexcept
{
    settings = newSettings;
    onsetLength = note.onsetLength;

    // The drive at a raised rate stays on to the note's end once it has come on: switching it
    // off would skip what its pipeline holds. Nonlinear 0 never starts it.
    if (! driveEngaged && settings.nonlinearEffects > 0.0f && drive.oversamples())
    {
        driveEngaged = true;
        drive.reset();
        engageFadePosition = 0;
        engageFadeLength = running.sampleCount > 0 ? endFadeSamples : 0;
    }

    // A new setting starts a straight glide from where the gain is now; the host may send a
    // new one every block, and each restarts the glide, so automation comes out smooth.
    const auto target = decibelsToGain (settings.outputGain);

    if (! juce::exactlyEqual (target, gainTarget))
    {
        gainTarget = target;
        running.gainStepsLeft = gainGlideSamples;
        gainStep = (target - running.gain) / (float) gainGlideSamples;
    }

    // More slots and layers add up to more level: scale back so the mix stays even. A layer's
    // blend glides when it changes, and so does this. The note's own slots and layers count:
    // what it did not start it never plays, nor is its level divided down for it. The air filter
    // fades in and out.
    const auto subBlend = note.subLayerHeld ? settings.octaveBlendSub : 0.0f;
    const auto octBlend = note.octLayerHeld ? settings.octaveBlendOct : 0.0f;
    const auto normalisationTarget = 0.2f / std::sqrt ((float) note.unisonCount) / (1.0f + subBlend + octBlend);
    const auto airOn = settings.airAbsorption > 0.0f;

    if (airOn)
        airAmount = settings.airAbsorption;

    if (noteJustStarted)
    {
        noteJustStarted = false;
        running.normalisationGlide.startAt (normalisationTarget);
        running.airMix.startAt (airOn ? 1.0f : 0.0f);
    }
    else
    {
        running.normalisationGlide.follow (normalisationTarget, gainGlideSamples);

        // A filter that was off starts from rest, not from what it last held.
        if (airOn && ! (running.airMix.value > 0.0f))
            running.airStates.fill (0.0f);

        running.airMix.follow (airOn ? 1.0f : 0.0f, gainGlideSamples);
    }

    Block block;
    static_cast<RunningState&> (block) = running;
    block.normalisation = running.normalisationGlide.value;
    block.airOn = airOn || running.airMix.value > 0.0f;
    block.gainStep = gainStep;
    block.drive = 2.0f * settings.nonlinearEffects + 1.0f;
    block.settledAirCoefficient = block.airOn ? airCoefficient (1.0f) : 0.0f;
    // The progress only grows with the count while the settings hold still.
    block.airSettled = block.airOn && airProgress (running.airSampleCount) >= 1.0f;
    block.quietThreshold = std::max (running.peakLevel * quietDistance, quietFloor);
    return block;
}

void VoiceOutputStage::endBlock (const Block& block) noexcept
{
    running = block;
}

void VoiceOutputStage::markQuietSamples (Block& block, const float* left, const float* right, std::uint8_t* quiet, int numSamples,
                                         float normalisation, float gain) const noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto level = std::max (std::abs (finishedSteadySample (left[i], normalisation, gain)),
                                     std::abs (finishedSteadySample (right[i], normalisation, gain)));

        if (level > block.peakLevel)
        {
            block.peakLevel = level;
            block.quietThreshold = std::max (level * quietDistance, quietFloor);
        }

        quiet[i] = level < block.quietThreshold ? 1 : 0;
    }
}

int VoiceOutputStage::finishSteadyRun (Block& block, const float* left, const float* right, int activeLength,
                                       float* outputLeft, float* outputRight, int numSamples, bool& ended) noexcept
{
    if (! (settings.airAbsorption > 0.0f))
        return finishSteadySums (block, left, right, activeLength, outputLeft, outputRight, numSamples, ended,
                                 block.normalisation, block.gain);

    // The air filter at its settled cutoff runs through the samples that may be finished first;
    // they then go on as a run without air (whose gains they have had already).
    const auto count = std::min (numSamples, std::max (0, activeLength) + 1);
    std::array<float, maxRunLength> filteredLeft, filteredRight;
    auto states = block.airStates;
    filterSteadySamples (states, left, right, filteredLeft.data(), filteredRight.data(), count, block.normalisation,
                         block.gain, block.settledAirCoefficient);

    const auto finished = finishSteadySums (block, filteredLeft.data(), filteredRight.data(), activeLength, outputLeft,
                                            outputRight, numSamples, ended, 1.0f, 1.0f);

    // A run that the end fade cuts short leaves the filter where its last finished sample left it.
    if (finished < count)
        filterSteadySamples (block.airStates, left, right, filteredLeft.data(), filteredRight.data(), finished,
                             block.normalisation, block.gain, block.settledAirCoefficient);
    else
        block.airStates = states;

    block.airSampleCount += finished;
    return finished;
}

int VoiceOutputStage::finishSteadySums (Block& block, const float* left, const float* right, int activeLength, float* outputLeft,
                                        float* outputRight, int numSamples, bool& ended, float normalisation, float gain) noexcept
{
    const auto addFinished = [=] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            outputLeft[i] += finishedSteadySample (left[i], normalisation, gain);
            outputRight[i] += finishedSteadySample (right[i], normalisation, gain);
        }
    };

    // The partials' end comes first within a sample, then the quiet rule.
    const auto numCounted = std::clamp (activeLength, 0, numSamples);
    ended = numCounted < numSamples;
    auto finished = ended ? numCounted + 1 : numSamples;

    // Only a run in which the quiet count could reach its window may hand samples on to the
    // per-sample path; every other run is finished at once.
    const auto fadeMayStart = ! settings.highFidelity && block.quietSampleCount + numCounted >= quietWindowSamples;

    std::array<std::uint8_t, maxRunLength> quiet; // only the first numCounted are read

    if (fadeMayStart)
    {
        markQuietSamples (block, left, right, quiet.data(), numCounted, normalisation, gain);
    }
    else if (settings.highFidelity)
    {
        addFinished (finished);
    }
    else
    {
        // Past the onset a note seldom grows louder: the run is marked against the threshold it
        // starts with while it is finished, and marked again only where the peak rose. (The
        // sample after the partials' end is marked too but never read; it may only ask for a
        // marking again that changes nothing.)
        const auto rose = finishAndMarkQuiet (left, right, outputLeft, outputRight, quiet.data(), finished, normalisation,
                                              gain, block.quietThreshold, block.peakLevel);

        if (rose)
            markQuietSamples (block, left, right, quiet.data(), numCounted, normalisation, gain);
    }

    if (! settings.highFidelity && ! fadeMayStart)
    {
        // The count cannot reach the window within the run: it goes on from the last loud sample,
        // or through the whole run if none was loud.
        auto afterLastLoud = numCounted;

        while (afterLastLoud > 0 && quiet[(size_t) (afterLastLoud - 1)] != 0)
            --afterLastLoud;

        block.quietSampleCount = afterLastLoud == 0 ? block.quietSampleCount + numCounted : numCounted - afterLastLoud;
    }
    else if (! settings.highFidelity)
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
                // The end fade starts after this sample; the per-sample path takes the rest of the run.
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
        addFinished (finished);

    block.sampleCount += finished;
    return finished;
}

} // namespace zelvane
