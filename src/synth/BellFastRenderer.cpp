#include "synth/BellFastRenderer.h"

#include "synth/BellReferenceRenderer.h"

#include <algorithm>

namespace zelvane
{

namespace
{
// Above this bound on a shimmer exponent (in octaves) the short series for 2^x is not
// accurate enough and the kernel takes the general exponential.
constexpr float smallShimmerExponentBound = 0.01f;
}

BellLayer& BellFastRenderer::layerAt (BellNote& note, int layerIndex) noexcept
{
    return layerIndex == 0 ? note.mainLayer : (layerIndex == 1 ? note.subLayer : note.octLayer);
}

BellGlide& BellFastRenderer::layerBlend (BellNote& note, int layerIndex) noexcept
{
    return layerIndex == 1 ? note.subBlend : note.octBlend;
}

bool BellFastRenderer::layerRenders (const BellNote& note, int layerIndex) noexcept
{
    return layerIndex == 0 || (layerIndex == 1 ? note.subLayerHeld : note.octLayerHeld);
}

void BellFastRenderer::loadLanes (BellNote& note, int unisonCount, int layerIndex) noexcept
{
    const auto& layer = layerAt (note, layerIndex);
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

void BellFastRenderer::storeLanes (BellNote& note, int unisonCount, int layerIndex) noexcept
{
    auto& layer = layerAt (note, layerIndex);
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

void BellFastRenderer::prepareLaneRun (BellNote& note, const BellSettings& settings, double sampleRate, int sampleCount,
                                       int numSamples) noexcept
{
    const auto sr = (float) sampleRate;
    const auto strikeEnd = settings.strikeTime / 1000.0f;
    const auto bodyEnd = settings.strikeTime / 1000.0f + settings.bodyTime / 1000.0f;
    const auto count = (size_t) numSamples;

    // Without a glide and with the wheel's bend at rest every sample's ratio is the bend's and
    // the glide's level holds.
    auto level = note.pitchEnvLevel;

    if ((settings.pitchEnvelope > 0.0f && level > 0.0f) || note.bend.stepsLeft > 0)
    {
        for (size_t i = 0; i < count; ++i)
        {
            runPitchRatios[i] = nextPitchEnvelopeRatio (settings.pitchEnvelope, note.pitchEnvFactor, level) * note.bend.next();
            runPitchLevels[i] = level;
        }

        heldPitchRatios.count = heldPitchLevels.count = 0;

        runHighestPitchRatio = *std::max_element (runPitchRatios.begin(), runPitchRatios.begin() + numSamples);
    }
    else
    {
        heldPitchRatios.fill (runPitchRatios.data(), note.bend.value, numSamples);
        heldPitchLevels.fill (runPitchLevels.data(), level, numSamples);
        runHighestPitchRatio = note.bend.value;
    }

    // Within a run the settings hold still, so the ramp and the stage only grow with the sample
    // count. A ramp that is 1 after the first sample stays so; one below 1 is worked out for
    // every sample, which also gives 1 from where it gets there.
    const auto rampSeconds = shimmerRampSeconds (settings);
    const auto firstRamp = shimmerRampAt (sampleCount + 1, sr, rampSeconds);

    if (firstRamp < 1.0f)
    {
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
    const auto shimmerPerCent = settings.shimmer / 1200.0f;
    runShimmerScales[0] = note.shimmerRamp * shimmerPerCent;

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

    // A layer's blend that glides through the run takes a value per sample; one at rest, one for the run.
    for (int layerIndex = 1; layerIndex < 3; ++layerIndex)
    {
        auto& glide = layerBlend (note, layerIndex);
        auto& gliding = runBlendGlides[(size_t) layerIndex];
        gliding = layerRenders (note, layerIndex) && glide.stepsLeft > 0;

        if (gliding)
            for (size_t i = 0; i < count; ++i)
                runBlends[(size_t) layerIndex][i] = glide.next();
    }

    std::fill_n (runLeft.begin(), count, 0.0f);
    std::fill_n (runRight.begin(), count, 0.0f);
    runActiveLength = 0;
}

void BellFastRenderer::renderLayerLanes (BellNote& note, const BellSettings& settings, double sampleRate,
                                         int layerIndex, int numSamples) noexcept
{
    const auto unisonCount = note.unisonCount;
    auto& lanes = layerLanes[(size_t) layerIndex];
    const auto& layer = layerAt (note, layerIndex);
    const auto gliding = runBlendGlides[(size_t) layerIndex];

    auto largestDepth = 0.0f;
    for (int lane = 0; lane < unisonCount * numBellPartials; ++lane)
        largestDepth = std::max (largestDepth, std::abs (lanes.shimmerDepth[(size_t) lane]));

    BellLaneBlock block;
    block.numSamples = numSamples;
    block.pitchRatios = runPitchRatios.data();
    block.highestPitchRatio = runHighestPitchRatio;
    block.nyquistFadeStep = nyquistFadeStep (sampleRate);
    block.shimmerScales = runShimmerScales.data();
    block.stages = runStages.data();
    block.stageFactors = { note.strikeStageFactors.data(), note.bodyStageFactors.data(), note.tailStageFactors.data() };
    block.shimmerOn = settings.shimmer > 0.0f;
    block.smallShimmerExponent = largestDepth * std::abs (settings.shimmer) / 1200.0f <= smallShimmerExponentBound;
    // A gliding blend is applied sample by sample to the layer's own sums.
    block.left = gliding ? glidingLeft.data() : runLeft.data();
    block.right = gliding ? glidingRight.data() : runRight.data();
    block.blend = layerIndex == 0 ? 1.0f : (gliding ? 1.0f : layerBlend (note, layerIndex).value);

    if (gliding)
    {
        std::fill_n (glidingLeft.begin(), numSamples, 0.0f);
        std::fill_n (glidingRight.begin(), numSamples, 0.0f);
    }
    block.silenceThreshold = note.partialSilenceLevel;

    for (int j = 0; j < unisonCount; ++j)
    {
        const auto pan = layer[(size_t) j].pan;
        block.leftGains[(size_t) j] = panGain (pan, -1.0f);
        block.rightGains[(size_t) j] = panGain (pan, 1.0f);
    }

    runActiveLength = std::max (runActiveLength, renderBellPartialLanes (lanes, unisonCount, block));

    if (gliding)
    {
        const auto* blends = runBlends[(size_t) layerIndex].data();

        for (int i = 0; i < numSamples; ++i)
        {
            runLeft[(size_t) i] += glidingLeft[(size_t) i] * blends[i];
            runRight[(size_t) i] += glidingRight[(size_t) i] * blends[i];
        }
    }
}

void BellFastRenderer::renderLayers (BellNote& note, const BellSettings& settings, double sampleRate, int numSamples) noexcept
{
    for (int layerIndex = 0; layerIndex < 3; ++layerIndex)
    {
        if (layerRenders (note, layerIndex))
        {
            loadLanes (note, note.unisonCount, layerIndex);
            renderLayerLanes (note, settings, sampleRate, layerIndex, numSamples);
        }
    }
}

void BellFastRenderer::storeLayers (BellNote& note) noexcept
{
    for (int layerIndex = 0; layerIndex < 3; ++layerIndex)
        if (layerRenders (note, layerIndex))
            storeLanes (note, note.unisonCount, layerIndex);
}

VoiceOutputStage::SampleEnd BellFastRenderer::finishRun (VoiceOutputStage& outputStage, VoiceOutputStage::Block& block, juce::AudioBuffer<float>& outputBuffer,
                                                         int position, int numSamples, int& last) noexcept
{
    auto first = 0;

    if (outputStage.isSteady (block))
    {
        // A steady run goes straight into the buffer when the buffer takes it whole in two
        // channels, and otherwise through the renderer's own arrays.
        const auto direct = outputBuffer.getNumChannels() > 1 && position >= 0 && position + numSamples <= outputBuffer.getNumSamples();
        auto* left = direct ? outputBuffer.getWritePointer (0, position) : finishedLeft.data();
        auto* right = direct ? outputBuffer.getWritePointer (1, position) : finishedRight.data();

        if (! direct)
        {
            std::fill_n (finishedLeft.begin(), numSamples, 0.0f);
            std::fill_n (finishedRight.begin(), numSamples, 0.0f);
        }

        auto ended = false;
        first = outputStage.finishSteadyRun (block, runLeft.data(), runRight.data(), runActiveLength, left, right, numSamples, ended);

        if (! direct)
            addToBuffer (outputBuffer, position, finishedLeft.data(), finishedRight.data(), first);

        if (ended)
        {
            last = first - 1;
            return VoiceOutputStage::SampleEnd::afterSample;
        }
    }

    // Each finished sample goes back into the run's own arrays.
    auto end = VoiceOutputStage::SampleEnd::none;
    last = numSamples - 1;

    for (int i = first; i < numSamples; ++i)
    {
        const auto index = (size_t) i;
        const auto click = outputStage.nextClick();
        auto left = runLeft[index], right = runRight[index];
        end = outputStage.finishSample (block, left, right, click, i < runActiveLength);
        runLeft[index] = left;
        runRight[index] = right;

        if (end != VoiceOutputStage::SampleEnd::none)
        {
            last = i;
            break;
        }
    }

    const auto count = (end == VoiceOutputStage::SampleEnd::beforeSample ? last : last + 1) - first;
    addToBuffer (outputBuffer, position + first, runLeft.data() + first, runRight.data() + first, count);
    return end;
}

void BellFastRenderer::addToBuffer (juce::AudioBuffer<float>& outputBuffer, int position, const float* left,
                                    const float* right, int numSamples) noexcept
{
    // A buffer shorter than the block, or without channels, takes what fits.
    const auto count = std::min (numSamples, outputBuffer.getNumSamples() - position);

    if (count <= 0 || outputBuffer.getNumChannels() < 1)
        return;

    juce::FloatVectorOperations::add (outputBuffer.getWritePointer (0, position), left, count);

    if (outputBuffer.getNumChannels() > 1)
        juce::FloatVectorOperations::add (outputBuffer.getWritePointer (1, position), right, count);
}

bool BellFastRenderer::render (BellNote& note, VoiceOutputStage& outputStage, const BellSettings& settings, double sampleRate,
                               juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept
{
    auto block = outputStage.beginBlock (settings, note);

    for (int done = 0; done < numSamples;)
    {
        const auto runLength = std::min (laneRunLength, numSamples - done);
        prepareLaneRun (note, settings, sampleRate, block.sampleCount, runLength);
        renderLayers (note, settings, sampleRate, runLength);

        auto last = 0; // the run's last sample, or the note's
        const auto end = finishRun (outputStage, block, outputBuffer, startSample + done, runLength, last);

        outputStage.endBlock (block);
        note.pitchEnvLevel = runPitchLevels[(size_t) last];
        note.shimmerRamp = runShimmerRamps[(size_t) last];

        // A note that ended inside the run: its partials ran on past its last sample, so run them
        // again from the run's start up to it, and they stop where the per-sample renderer stops them.
        if (end != VoiceOutputStage::SampleEnd::none && last + 1 < runLength)
            renderLayers (note, settings, sampleRate, last + 1);

        storeLayers (note);

        if (end != VoiceOutputStage::SampleEnd::none)
            return true;

        done += runLength;
    }

    return false;
}

} // namespace zelvane
