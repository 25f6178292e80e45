/*
 * Runs the output stage on each block: soft clip, then a one-pole low-pass, then a reverb whose
 * mix follows the settings. prepare sets fixed reverb parameters and must come before process.
 * applyReverb rewrites the wet and dry levels each block, then splits the block at every All Sound
 * Off so the reverb tail starts fading from that sample.
 */
#include "processor/OutputStage.h"

namespace zelvane
{

void OutputStage::prepare (const juce::dsp::ProcessSpec& spec)
{
    lowPass.prepare (spec.sampleRate);

    reverbParameters.roomSize = 0.7f;
    reverbParameters.damping = 0.4f;
    reverbParameters.wetLevel = 0.3f;
    reverbParameters.dryLevel = 0.7f;
    reverbParameters.width = 1.0f;
    reverbParameters.freezeMode = 0.0f;
    reverb.prepare (spec.sampleRate, reverbParameters);
}

void OutputStage::reset() noexcept
{
    lowPass.reset();
    reverb.reset();
}

void OutputStage::process (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, const Settings& settings) noexcept
{
    applySoftClip (buffer);
    lowPass.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), buffer.getNumSamples(),
                     settings.lowPassEnabled, settings.lowPassCutoffHz);
    applyReverb (buffer, midi, settings.reverbMix);
}

float OutputStage::softClip (float x) noexcept
{
    constexpr float knee = 0.9f;
    constexpr float headroom = 1.0f - knee; // 0.100000024 in single precision

    const auto magnitude = std::abs (x);

    // The negated test also returns NaN unchanged, since every comparison with NaN is false.
    if (! (magnitude > knee))
        return x;

    const float sign = x > 0.0f ? 1.0f : -1.0f;
    // For x = 1.0: (1.0 - 0.9) / 0.1 is about 1, tanh(1) is about 0.762, so the result is 0.9 +
    // 0.0762, about 0.976.
    return sign * (knee + headroom * std::tanh ((magnitude - knee) / headroom));
}

float OutputStage::onePoleLowPassCoefficient (float cutoffHz, double sampleRate) noexcept
{
    constexpr float twoPi = 6.283185307179586f;
    // For 1000 Hz at 48000 Hz: exp(-0.1309) is about 0.877, so each sample closes about 12% of the
    // gap to the input.
    return std::exp (-twoPi * cutoffHz / static_cast<float> (sampleRate));
}

void OutputStage::applySoftClip (juce::AudioBuffer<float>& buffer) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            samples[i] = softClip (samples[i]);
    }
}

void OutputStage::applyReverb (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, float mix) noexcept
{
    reverbParameters.wetLevel = mix;
    // A mix of 0.3 gives a dry level of 0.85; a mix of 1 gives 0.5.
    reverbParameters.dryLevel = 1.0f - 0.5f * mix;
    reverb.setParameters (reverbParameters);

    // The reverb is mono or stereo; a block with any other channel count leaves it unchanged.
    const auto numChannels = buffer.getNumChannels();
    if (numChannels != 1 && numChannels != 2)
        return;

    // All Sound Off is the panic message: the reverb fades out from where it comes, as the voices do.
    const auto numSamples = buffer.getNumSamples();
    auto done = 0;

    for (const auto metadata : midi)
    {
        // Any control-change status (0xB0 to 0xBF) whose controller is 120, on any channel.
        if (metadata.numBytes >= 3 && (metadata.data[0] & 0xF0) == 0xB0 && metadata.data[1] == 120)
        {
            // The clamp keeps at between done and numSamples, so a late or out-of-order event
            // yields a zero-length piece, never a negative count.
            const auto at = juce::jlimit (done, numSamples, metadata.samplePosition);
            reverb.process (buffer, done, at - done);
            reverb.fadeOutNow();
            done = at;
        }
    }

    // The rest after the last All Sound Off, or the whole block when there was none.
    reverb.process (buffer, done, numSamples - done);
}

} // namespace zelvane
