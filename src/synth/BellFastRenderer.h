#pragma once

// The product's renderer: the same note as renderBellNoteReference, with the partials rendered
// many at a time by the vector kernel (BellPartialKernel) in runs of up to 512 samples, and the
// output stage's work on steady runs done a run at a time, straight into the output.
//
//     BellFastRenderer renderer;   // working buffers only; the note and its output stage live outside
//     const auto ended = renderer.render (note, outputStage, settings, sampleRate, buffer, 0, numSamples);

#include <juce_audio_basics/juce_audio_basics.h>

#include "synth/BellNote.h"
#include "synth/BellPartialKernel.h"
#include "synth/VoiceOutputStage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace zelvane
{

class BellFastRenderer
{
public:
    /** Renders numSamples of the note through its output stage, adding them into the buffer from startSample
        on (samples past its end are dropped but still rendered), and stops at the note's end.
        Returns true when the note ended in this block. Allocates nothing. */
    bool render (BellNote& note, VoiceOutputStage& outputStage, const BellSettings& settings, double sampleRate,
                 juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) noexcept;

private:
    static constexpr int laneRunLength = VoiceOutputStage::maxRunLength;

    static BellLayer& layerAt (BellNote& note, int layerIndex) noexcept;
    static BellGlide& layerBlend (BellNote& note, int layerIndex) noexcept; // the sub (1) or octave (2) layer's
    static bool layerRenders (const BellNote& note, int layerIndex) noexcept;

    void prepareLaneRun (BellNote& note, const BellSettings& settings, double sampleRate, int sampleCount,
                         int numSamples) noexcept;
    void renderLayers (BellNote& note, const BellSettings& settings, double sampleRate, int numSamples) noexcept;
    void renderLayerLanes (BellNote& note, const BellSettings& settings, double sampleRate, int layerIndex,
                           int numSamples) noexcept;
    void loadLanes (BellNote& note, int unisonCount, int layerIndex) noexcept;
    void storeLanes (BellNote& note, int unisonCount, int layerIndex) noexcept;
    void storeLayers (BellNote& note) noexcept;
    /** Finishes a run's samples and adds them into the buffer from position on; last becomes the
        run's last sample, or the note's when the note ended in the run (see VoiceOutputStage::SampleEnd). */
    VoiceOutputStage::SampleEnd finishRun (VoiceOutputStage& outputStage, VoiceOutputStage::Block& block, juce::AudioBuffer<float>& outputBuffer,
                                           int position, int numSamples, int& last) noexcept;
    static void addToBuffer (juce::AudioBuffer<float>& outputBuffer, int position, const float* left, const float* right,
                             int numSamples) noexcept;

    /** A value that fills the first count entries of a run's array. A run whose value holds
        from the run before leaves the array as it is. */
    struct HeldValue
    {
        float value = 0.0f;
        int count = 0;

        void fill (float* values, float newValue, int numSamples) noexcept
        {
            if (numSamples <= count && std::memcmp (&value, &newValue, sizeof (float)) == 0)
                return;

            std::fill_n (values, numSamples, newValue);
            value = newValue;
            count = numSamples;
        }
    };

    // Each rendered layer lane by lane, and the per-sample values of one run.
    std::array<BellPartialLanes, 3> layerLanes {};
    std::array<float, laneRunLength> runPitchRatios {}, runPitchLevels {}, runShimmerRamps {}, runShimmerScales {};
    float runHighestPitchRatio = 1.0f;
    std::array<float, laneRunLength> runLeft {}, runRight {};           // the partials' sums
    std::array<float, laneRunLength> finishedLeft {}, finishedRight {}; // a steady run's samples that the buffer cannot take whole
    std::array<std::uint8_t, laneRunLength> runStages {};
    std::array<std::array<float, laneRunLength>, 3> runBlends {}; // per sample, for a layer whose blend glides
    std::array<bool, 3> runBlendGlides {};
    std::array<float, laneRunLength> glidingLeft {}, glidingRight {}; // such a layer's sums before its blend
    HeldValue heldPitchRatios, heldPitchLevels;                       // count 0 once the glide or the bend has written them
    int runActiveLength = 0;                                          // the samples of the run after which a partial is still active
};

} // namespace zelvane
