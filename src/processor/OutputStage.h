#pragma once

// The plug-in's output stage after the voices, with the framework's processor contract:
//
//     OutputStage stage;
//     stage.prepare ({ sampleRate, (juce::uint32) maxBlockSize, 2 });  // message thread, before playing
//     stage.process (buffer, midi, { lowPassOn, cutoffHz, reverbMix }); // audio thread, every block
//     stage.reset();                                                     // empties it, keeps the rate

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace zelvane
{

/** What follows the voices, in this order: a soft clip on every channel, the optional one-pole
    low-pass on the first two, then the reverb on a mono or stereo block (a block of any other
    channel count leaves the reverb as it is). It owns all of its state; process allocates
    nothing and takes no lock. */
class OutputStage
{
public:
    /** One block's settings, taken from the host parameters at its start. */
    struct Settings
    {
        bool lowPassEnabled = false;
        float lowPassCutoffHz = 20000.0f;
        float reverbMix = 0.3f;
    };

    /** Sets the rate, takes the reverb's fixed settings and empties the stage; the first block
        after this takes its settings without a glide. */
    void prepare (const juce::dsp::ProcessSpec& spec);

    /** Runs one block in place. All Sound Off (controller 120) in the block fades the reverb out
        from its sample on, as the voices fade. */
    void process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const Settings& settings) noexcept;

    /** Empties the filter and the reverb and ends any fade; the rate stays. */
    void reset() noexcept;

    /** The reverb's settings of the last block (those of prepare before the first). */
    const juce::Reverb::Parameters& getReverbParameters() const noexcept { return reverbParameters; }

    /** Passes |x| <= 0.9 unchanged; above that bends towards +/-1.0, meeting the line at 0.9 with slope 1. */
    static float softClip (float x) noexcept;

    /** The one-pole low-pass's feedback factor a = exp(-2 pi fc / fs); each sample moves the output
        by (1 - a) of the way to the input. */
    static float onePoleLowPassCoefficient (float cutoffHz, double sampleRate) noexcept;

    /** How long the stage takes over a change of a setting that acts on sounding audio: as long
        as the voices' Output glide, so a knob turned while notes ring glides instead of clicking. */
    static constexpr double glideSeconds = 0.03;

    /** How long the reverb's fades take (All Sound Off, and a tail that has fallen far below hearing):
        as long as the voices' own end fade, so a panic silences voices and reverb together. */
    static constexpr double reverbFadeSeconds = 0.005;

    /** The gain of a fade that falls from 1 to 0 over `length` samples: a raised cosine, the shape the
        voices end a note with. */
    static float fallingFadeGain (int position, int length) noexcept
    {
        constexpr float pi = 3.14159265358979f;
        return position >= length ? 0.0f : (1.0f + std::cos (pi * (float) position / (float) length)) / 2.0f;
    }

    /** The optional one-pole low-pass on the first two channels. Switching it on or off crossfades
        between the plain and the filtered signal, and a cutoff change glides: neither steps the
        output of notes that ring through it. The filter follows the signal while it is off, so that
        switching it on takes up the signal as it is now instead of a state left from long ago. */
    class LowPass
    {
    public:
        /** Empties the filter; the first block after this takes its settings without a glide. */
        void prepare (double newSampleRate) noexcept
        {
            sampleRate = newSampleRate;
            step.reset (newSampleRate, glideSeconds);
            wet.reset (newSampleRate, glideSeconds);
            reset();
        }

        /** Empties the filter; the next block takes its settings without a glide. */
        void reset() noexcept
        {
            state = {};
            settled = false;
        }

        /** Filters channels 0 and 1 (those of them that exist) in place; further channels pass unchanged. */
        void process (float* const* channels, int numChannels, int numSamples, bool enabled, float cutoffHz) noexcept
        {
            const auto stepTarget = 1.0f - onePoleLowPassCoefficient (cutoffHz, sampleRate);
            const auto wetTarget = enabled ? 1.0f : 0.0f;

            if (settled)
            {
                step.setTargetValue (stepTarget);
                wet.setTargetValue (wetTarget);
            }
            else
            {
                step.setCurrentAndTargetValue (stepTarget);
                wet.setCurrentAndTargetValue (wetTarget);
                settled = true;
            }

            const auto numFiltered = juce::jmin (2, numChannels);

            if (! step.isSmoothing() && ! wet.isSmoothing())
            {
                // Settled: fully on writes the filter's output, fully off only lets the filter follow.
                for (int channel = 0; channel < numFiltered; ++channel)
                    filterSettled (channels[channel], numSamples, state[(size_t) channel], stepTarget, enabled);
            }
            else
            {
                filterGliding (channels, numFiltered, numSamples);
            }

            // With denormals flushed, a decaying state can stall at the smallest normal number; a
            // state this far below any sound is let go, so that silence comes out as zeros.
            for (auto& y : state)
                if (std::abs (y) < forgottenState)
                    y = 0.0f;
        }

    private:
        static constexpr float forgottenState = 1.0e-20f; // -400 dBFS

        void filterGliding (float* const* channels, int numFiltered, int numSamples) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
            {
                const auto s = step.getNextValue();
                const auto w = wet.getNextValue();

                for (int channel = 0; channel < numFiltered; ++channel)
                {
                    auto& y = state[(size_t) channel];
                    auto& x = channels[channel][i];
                    y = y + s * (x - y);
                    x = x + w * (y - x);
                }
            }
        }

        static void filterSettled (float* samples, int numSamples, float& state, float s, bool write) noexcept
        {
            auto y = state;

            for (int i = 0; i < numSamples; ++i)
            {
                y = y + s * (samples[i] - y);

                if (write)
                    samples[i] = y;
            }

            state = y;
        }

        double sampleRate = 44100.0;
        std::array<float, 2> state {};
        juce::SmoothedValue<float> step; // 1 - a, the share of the way to the input per sample
        juce::SmoothedValue<float> wet;  // 0 plain, 1 filtered
        bool settled = false;
    };

    /** The output reverb, with its wet path kept apart from the dry path so that it alone can be faded:
        All Sound Off fades the reverb out within a few milliseconds and empties it, and a tail that
        has fallen far below hearing fades to true silence instead of ringing on as a faint steady
        tone. JUCE's reverb rounds its comb and all-pass memories to multiples of about 7.5e-9 (its
        guard against denormals adds and takes away 0.1), so a decaying tail settles into a small
        cycle that never dies: about -107 dBFS at full mix, -117 dBFS at the default mix.

        The dry path is the reverb's own: its gain glides over the same 10 ms as JUCE's does, and the
        sum is formed in the same order, so that until a fade the output is JUCE's reverb sample for
        sample. */
    class Reverb
    {
    public:
        /** A tail counts as far below hearing when its peak stays below this level at full mix (scaled
            down with the mix) for holdSeconds while nothing comes in. The reverb's tail falls by
            20 dB a second or more, so a real tail is that much lower still when its fade starts. */
        static constexpr float quietWetPeak = 3.1622776e-5f; // -90 dBFS
        static constexpr double holdSeconds = 1.0;

        /** Input up to this level counts as silence (-160 dBFS). */
        static constexpr float silentInput = 1.0e-8f;

        /** Sets the rate and the settings, taken at once without glides, and empties the reverb. */
        void prepare (double sampleRate, const juce::Reverb::Parameters& parameters)
        {
            setParameters (parameters);
            dryGain.reset (sampleRate, dryGlideSeconds);
            dryGain.setCurrentAndTargetValue (dryScale * parameters.dryLevel);
            reverb.setSampleRate (sampleRate); // after the settings, so that it takes them at once

            fadeSamples = std::max (1, (int) std::lround (reverbFadeSeconds * sampleRate));
            holdSamples = juce::roundToInt (holdSeconds * sampleRate);
            reset();
        }

        /** Empties the reverb and ends any fade. */
        void reset() noexcept
        {
            reverb.reset();
            fade = Fade::none;
            fadePosition = 0;
            inputRampPosition = fadeSamples;
            quietSamples = 0;
            asleep = true;
        }

        /** The reverb's settings; their dry level is applied here, the rest by JUCE's reverb. */
        void setParameters (const juce::Reverb::Parameters& parameters) noexcept
        {
            auto wetOnly = parameters;
            wetOnly.dryLevel = 0.0f;
            reverb.setParameters (wetOnly);
            dryGain.setTargetValue (dryScale * parameters.dryLevel);
            wetLevel = parameters.wetLevel;
        }

        /** All Sound Off: the reverb fades out from the next sample processed and is then emptied.
            A fade under way goes on as it is. */
        void fadeOutNow() noexcept
        {
            if (fade != Fade::panic)
            {
                fade = Fade::panic;
                fadePosition = 0;
            }
        }

        /** Reverberates samples start .. start + numSamples of a one- or two-channel buffer in place. */
        void process (juce::AudioBuffer<float>& buffer, int start, int numSamples) noexcept
        {
            const auto numChannels = buffer.getNumChannels();
            jassert (numChannels == 1 || numChannels == 2);

            while (numSamples > 0)
            {
                // A chunk ends where a fade ends, so that the reverb is emptied at that very sample.
                auto count = juce::jmin (numSamples, maxChunk);

                if (fade != Fade::none)
                    count = juce::jmin (count, fadeSamples - fadePosition);

                float* samples[] { buffer.getWritePointer (0, start),
                                   buffer.getWritePointer (numChannels > 1 ? 1 : 0, start) };
                processChunk (samples, numChannels, count);

                start += count;
                numSamples -= count;
            }
        }

        /** True once the reverb has fallen silent and is not run until something comes in. */
        bool isAsleep() const noexcept { return asleep; }

    private:
        enum class Fade
        {
            none,
            panic, // All Sound Off
            quiet  // a tail far below hearing
        };

        void processChunk (float* const* samples, int numChannels, int count) noexcept
        {
            auto inputPeak = 0.0f;

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto range = juce::FloatVectorOperations::findMinAndMax (samples[channel], count);
                inputPeak = juce::jmax (inputPeak, range.getEnd(), -range.getStart());
            }

            const auto inputSilent = inputPeak <= silentInput;

            if (asleep && inputSilent)
            {
                // Nothing rings and nothing comes in (at most a remnant far below hearing, which the
                // output drops too): true silence.
                for (int channel = 0; channel < numChannels; ++channel)
                    std::fill_n (samples[channel], count, 0.0f);

                dryGain.skip (count);
                advanceFade (count, true);
                return;
            }

            asleep = false;

            // Something coming in ends a fade into silence: the tail it would have ended is far below
            // hearing, and the new sound must reach the reverb.
            if (fade == Fade::quiet && ! inputSilent)
            {
                fade = Fade::none;
                fadePosition = 0;
            }

            for (int channel = 0; channel < numChannels; ++channel)
                std::copy_n (samples[channel], count, wet[(size_t) channel].data());

            // A sound that goes on through All Sound Off enters the emptied reverb over a fade.
            for (int i = 0; inputRampPosition < fadeSamples && i < count; ++i, ++inputRampPosition)
                for (int channel = 0; channel < numChannels; ++channel)
                    wet[(size_t) channel][(size_t) i] *= 1.0f - fallingFadeGain (inputRampPosition, fadeSamples);

            if (numChannels == 2)
                reverb.processStereo (wet[0].data(), wet[1].data(), count);
            else
                reverb.processMono (wet[0].data(), count);

            // The sum in JUCE's order: the wet part, then the dry part added.
            auto wetPeak = 0.0f;

            for (int i = 0; i < count; ++i)
            {
                const auto gain = fade == Fade::none ? 1.0f : fallingFadeGain (fadePosition + i, fadeSamples);
                const auto dry = dryGain.getNextValue();

                for (int channel = 0; channel < numChannels; ++channel)
                {
                    const auto w = wet[(size_t) channel][(size_t) i] * gain;
                    wetPeak = juce::jmax (wetPeak, std::abs (w));
                    samples[channel][i] = w + samples[channel][i] * dry;
                }
            }

            if (fade != Fade::none)
            {
                advanceFade (count, inputSilent);
                return;
            }

            // A tail counts as far below hearing by its level at full mix; at a mix of 0 nothing of it
            // is heard, and it is left to ring on inside in case the mix is raised again.
            if (inputSilent && wetPeak < quietWetPeak * wetLevel)
                quietSamples += count;
            else
                quietSamples = 0;

            if (quietSamples >= holdSamples)
            {
                fade = Fade::quiet;
                fadePosition = 0;
            }
        }

        /** Moves a fade on; at its end the reverb is emptied and rests until something comes in. A
            sound still coming in when All Sound Off has emptied it (a note on another channel) enters
            it again over a fade, so that its reverb does not start with a step. */
        void advanceFade (int count, bool inputSilent) noexcept
        {
            if (fade == Fade::none)
                return;

            fadePosition += count;

            if (fadePosition < fadeSamples)
                return;

            reverb.reset();

            if (fade == Fade::panic && ! inputSilent)
                inputRampPosition = 0;

            fade = Fade::none;
            fadePosition = 0;
            quietSamples = 0;
            asleep = true;
        }

        // JUCE's reverb applies its dry level doubled, and its gains glide over 10 ms.
        static constexpr float dryScale = 2.0f;
        static constexpr double dryGlideSeconds = 0.01;

        static constexpr int maxChunk = 256;

        juce::Reverb reverb;
        juce::SmoothedValue<float> dryGain;
        float wetLevel = 0.0f;
        std::array<std::array<float, maxChunk>, 2> wet {};

        Fade fade = Fade::none;
        int fadePosition = 0, fadeSamples = 220, inputRampPosition = 220, quietSamples = 0, holdSamples = 44100;
        bool asleep = true;
    };

private:
    void applySoftClip (juce::AudioBuffer<float>& buffer) noexcept;
    void applyReverb (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float mix) noexcept;

    LowPass lowPass;
    Reverb reverb;
    juce::Reverb::Parameters reverbParameters;
};

} // namespace zelvane
