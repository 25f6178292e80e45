// The partial kernel against a per-sample model of the same steps, lane by lane, in the order the
// per-sample renderer takes them. The cases aim at the kernel's shortcuts for steady runs (one decay
// stage, no lane falling silent, swells whose targets stay above the silence level, no shimmer
// wrap): each shortcut taken where it does not hold makes one of them fail.

#include "synth/BellPartialKernel.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cmath>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace zelvane
{

namespace
{
// A float sine argument: the phase in cycles times this gives radians, as the per-sample model and
// the bounds below use it.
constexpr double twoPi = 6.283185307179586;
// 2^-24, the largest relative error of one single-precision rounding to nearest; the bounds below
// count roundings in units of it.
constexpr double ulpOfOne = 1.0 / 16777216.0;
// A lane whose amplitude is at or below this, with no swell under way, stops being active; the
// kernel gets the same value as its silence threshold.
constexpr float silence = 1.0e-5f;
// The length of every per-sample vector and of each output buffer, and each slot's stride in the
// slot sums, so samples past a block's end are there to be checked.
constexpr int maxSamples = 512;

/** A block's inputs: the lanes and every per-sample value the kernel reads. */
struct KernelInput
{
    BellPartialLanes lanes;
    int numSlots = 2;
    int numSamples = 64;
    bool shimmerOn = false;
    // A ratio of 1 on every sample: no glide unless a case sets one.
    std::vector<float> pitchRatios = std::vector<float> (maxSamples, 1.0f);
    // With a depth of 5, this scale keeps the exponent of exp2 within ±5/1200, a rate change of at
    // most 5 cents.
    std::vector<float> shimmerScales = std::vector<float> (maxSamples, 1.0f / 1200.0f);
    // Every sample uses the decay factors of stage 1 unless a case changes the stages.
    std::vector<std::uint8_t> stages = std::vector<std::uint8_t> (maxSamples, 1);
    // One factor per partial for each stage; a sample's stage value picks the table.
    std::array<PartialTable, 3> stageFactors {};
    // The Nyquist gain moves by this each sample, so a full fade from 1 to 0 takes 96 samples.
    float nyquistFadeStep = 1.0f / 96.0f;

    // Lanes run slot by slot: lane / numBellPartials is the slot and lane % numBellPartials the
    // partial.
    int numLanes() const { return numSlots * numBellPartials; }
    float factorOf (int lane, int stage = 1) const { return stageFactors[(size_t) stage][(size_t) (lane % numBellPartials)]; }

    /** Sets the lane's amplitude so that it falls silent on the given sample of the block
            (with the stage of the block's start). */
    void dieAt (int lane, int sample)
    {
        // After n+1 decay steps the amplitude is silence * f^(n + 0.5 - sample): just above
        // silence after sample-1, just below after sample, half a step clear of the threshold each
        // way. With f = 0.999 and sample 10 that is about 1.0106e-5. It holds only while the stage
        // stays as at the block's start and no swell is under way.
        lanes.amplitude[(size_t) lane] = (float) (silence / std::pow ((double) factorOf (lane, stages[0]), sample + 0.5));
    }
};

// Decay factors fall with the partial, so higher partials die sooner: stage 0 runs 0.99 down to
// 0.92, stage 1 0.999 to 0.929, stage 2 0.9999 to 0.9929.
KernelInput plainInput()
{
    KernelInput in;
    for (int k = 0; k < numBellPartials; ++k)
    {
        in.stageFactors[0][(size_t) k] = 0.99f - 0.01f * (float) k;
        in.stageFactors[1][(size_t) k] = 0.999f - 0.01f * (float) k;
        in.stageFactors[2][(size_t) k] = 0.9999f - 0.001f * (float) k;
    }

    // Every lane of a layer is filled, not only numLanes(), so a case that raises numSlots finds
    // its extra lanes ready.
    for (int lane = 0; lane < bellLanesPerLayer; ++lane)
    {
        const auto l = (size_t) lane;
        const auto k = lane % numBellPartials;
        // Start phases spread through the cycle, 0.137 apart from lane to lane.
        in.lanes.phase[l] = std::fmod (0.137f * (float) lane + 0.05f, 1.0f);
        in.lanes.phaseIncrement[l] = 0.002f + 0.0137f * (float) lane;
        // The amplitude falls as 1/(k+1) with the partial, from 0.5 for the first.
        in.lanes.amplitude[l] = 0.5f / (float) (k + 1);
        in.lanes.active[l] = 1.0f;
        // Progress 1 means no swell under way, so the decay factor applies from the first sample.
        in.lanes.bloomProgress[l] = 1.0f;
        in.lanes.nyquistGain[l] = 1.0f;
        in.lanes.shimmerPhase[l] = std::fmod (0.31f * (float) lane, 1.0f);
        // Partial 0 shimmers at 0.8 * 8 = 6.4 cycles per second at 48 kHz, each later partial 0.8
        // faster.
        in.lanes.shimmerIncrement[l] = (0.8f + 0.1f * (float) k) * 8.0f / 48000.0f;
        in.lanes.shimmerDepth[l] = 5.0f;
    }

    return in;
}

struct KernelResult
{
    BellPartialLanes lanes;
    // Slot-major: slot j's sum for sample i is at j * maxSamples + i.
    std::vector<float> slotSums = std::vector<float> ((size_t) (maxUnisonSlots * maxSamples), 0.0f);
    int activeLength = 0; // the samples after which a lane is still active
};

// The kernel's output for one slot: it goes to left and right by the slot's gains and the blend.
constexpr float rightGain = 0.5f, blend = 0.75f;

/** Renders the block once for each slot, with only that slot heard (the slots past the
        rendered ones have gains too, and must not be heard either); the slot's sums are left's
        outputs. Everything else comes from the first render; the others must agree with it. */
KernelResult renderWithKernel (const KernelInput& in)
{
    KernelResult out;

    // The per-sample values end with the block, so that a read past it shows in the address
    // sanitizer's builds.
    const auto count = (size_t) in.numSamples;
    const std::vector<float> pitchRatios (in.pitchRatios.begin(), in.pitchRatios.begin() + (long) count);
    const std::vector<float> shimmerScales (in.shimmerScales.begin(), in.shimmerScales.begin() + (long) count);
    const std::vector<std::uint8_t> stages (in.stages.begin(), in.stages.begin() + (long) count);

    // Bounds on |depth| and |scale| over the lanes and samples in use, for the small-exponent flag
    // below.
    auto largestDepth = 0.0f, largestScale = 0.0f;
    for (int lane = 0; lane < in.numLanes(); ++lane)
        largestDepth = std::max (largestDepth, std::abs (in.lanes.shimmerDepth[(size_t) lane]));
    for (int i = 0; i < in.numSamples; ++i)
        largestScale = std::max (largestScale, std::abs (in.shimmerScales[(size_t) i]));

    // Each render starts from the same input lanes, so every slot's render must end in the same
    // lane state.
    for (int slot = 0; slot < in.numSlots; ++slot)
    {
        auto lanes = in.lanes;
        // Zeroed buffers of the full length, so anything the kernel writes past the block shows.
        std::vector<float> left ((size_t) maxSamples, 0.0f), right ((size_t) maxSamples, 0.0f);

        BellLaneBlock block;
        block.numSamples = in.numSamples;
        block.pitchRatios = pitchRatios.data();
        block.highestPitchRatio = *std::max_element (pitchRatios.begin(), pitchRatios.end());
        block.nyquistFadeStep = in.nyquistFadeStep;
        block.shimmerScales = shimmerScales.data();
        block.stages = stages.data();
        block.stageFactors = { in.stageFactors[0].data(), in.stageFactors[1].data(), in.stageFactors[2].data() };
        block.shimmerOn = in.shimmerOn;
        // |sin| is at most 1, so the exponent stays within depth * scale; with the defaults 5/1200
        // ≈ 0.0042 sets the flag, deep shimmer's 5 * 0.01 = 0.05 clears it.
        block.smallShimmerExponent = largestDepth * largestScale <= 0.01f;
        block.left = left.data();
        block.right = right.data();
        block.blend = blend;
        block.silenceThreshold = silence;

        for (int j = 0; j < maxUnisonSlots; ++j)
        {
            // Slots past numSlots are heard too, so any output the kernel gave them would land in
            // left and spoil the one slot's sums.
            const auto heard = j == slot || j >= in.numSlots;
            block.leftGains[(size_t) j] = heard ? 1.0f : 0.0f;
            block.rightGains[(size_t) j] = heard ? rightGain : 0.0f;
        }

        // The kernel changes the lanes in place and returns the active length.
        const auto activeLength = renderBellPartialLanes (lanes, in.numSlots, block);

        for (int i = 0; i < maxSamples; ++i)
        {
            const auto at = (size_t) i;
            // Left carries the slot's sum times a gain of 1 times the blend; dividing by the blend
            // gives the sum back, up to the roundings allowed for at the end.
            out.slotSums[(size_t) (slot * maxSamples + i)] = left[at] / blend;

            // Right hears the same sums by its own gain (a power of two: exact); nothing lands past the block.
            EXPECT_EQ (right[at], rightGain * left[at]) << "slot " << slot << ", sample " << i;
            if (i >= in.numSamples)
            {
                EXPECT_EQ (left[at], 0.0f) << "slot " << slot << ", sample " << i;
            }
        }

        // The first slot's render is the reference; the others are compared with it byte for byte,
        // across the whole lane struct.
        if (slot == 0)
        {
            out.lanes = lanes;
            out.activeLength = activeLength;
        }
        else
        {
            EXPECT_EQ (activeLength, out.activeLength);
            EXPECT_EQ (std::memcmp (&lanes, &out.lanes, sizeof (lanes)), 0);
        }
    }

    return out;
}

/** The per-sample renderer's steps for one partial after another, in double-free single
        precision as it takes them (the sine and the power from the C library). */
KernelResult renderPerSample (const KernelInput& in)
{
    KernelResult out;
    out.lanes = in.lanes;
    auto& x = out.lanes;
    // One flag per sample: set when some lane is still active after that sample.
    std::vector<std::uint8_t> anyActive ((size_t) maxSamples, 0);

    for (int lane = 0; lane < in.numLanes(); ++lane)
    {
        const auto l = (size_t) lane;
        auto active = x.active[l] > 0.0f;

        // A lane that falls silent leaves the loop, so its state stays as on the sample it fell
        // silent and it adds nothing after.
        for (int i = 0; i < in.numSamples && active; ++i)
        {
            auto rate = in.pitchRatios[(size_t) i] * x.phaseIncrement[l];
            // The fade uses the rate before shimmer: toward 1 while under half a cycle per sample,
            // toward 0 at or above it, clamped. A gain of 0.5 at rate 1.0 reaches 0 after 48
            // samples.
            x.nyquistGain[l] = rate < 0.5f ? std::min (1.0f, x.nyquistGain[l] + in.nyquistFadeStep)
                                           : std::max (0.0f, x.nyquistGain[l] - in.nyquistFadeStep);

            // Written as two comparisons so a zero increment, as well as shimmer switched off,
            // leaves the shimmer phase and the rate alone.
            if (in.shimmerOn && (x.shimmerIncrement[l] < 0.0f || x.shimmerIncrement[l] > 0.0f))
            {
                x.shimmerPhase[l] += x.shimmerIncrement[l];
                if (x.shimmerPhase[l] >= 1.0f)
                    x.shimmerPhase[l] -= 1.0f;

                // The shimmer bends the rate by a power of two, from the phase after its step.
                rate *= std::exp2 (std::sin ((float) twoPi * x.shimmerPhase[l]) * x.shimmerDepth[l] * in.shimmerScales[(size_t) i]);
            }

            // Only one cycle is taken off, so a step of 2.25 from 0.05 leaves 1.3; the kernel must
            // match this too.
            x.phase[l] += rate;
            if (x.phase[l] >= 1.0f)
                x.phase[l] -= 1.0f;

            // The sample's output uses the advanced phase and the amplitude before this sample's
            // swell or decay step.
            out.slotSums[(size_t) (lane / numBellPartials * maxSamples + i)] += std::sin ((float) twoPi * x.phase[l]) * x.amplitude[l] * x.nyquistGain[l];

            // A raised-cosine swell from start to target, from the progress before its step:
            // progress 0.5 gives the midpoint.
            if (x.bloomProgress[l] < 1.0f)
            {
                x.amplitude[l] = x.bloomStart[l] + (x.bloomTarget[l] - x.bloomStart[l]) * (1.0f - std::cos ((float) twoPi / 2.0f * x.bloomProgress[l])) / 2.0f;
                x.bloomProgress[l] += x.bloomIncrement[l];

                // The swell's end snaps to exactly the target and progress 1.
                if (x.bloomProgress[l] >= 1.0f)
                {
                    x.amplitude[l] = x.bloomTarget[l];
                    x.bloomProgress[l] = 1.0f;
                }
            }

            // Checked after the snap, so the sample on which a swell ends also takes one decay
            // step.
            if (x.bloomProgress[l] >= 1.0f)
                x.amplitude[l] *= in.factorOf (lane, in.stages[(size_t) i]);

            // A lane under a swell stays active even below the silence level.
            active = x.amplitude[l] > silence || x.bloomProgress[l] < 1.0f;

            if (active)
                anyActive[(size_t) i] = 1;
        }

        x.active[l] = active ? 1.0f : 0.0f;
    }

    // A lane that falls silent stays so: the samples with an active lane after them come first.
    out.activeLength = (int) (std::find (anyActive.begin(), anyActive.end(), (std::uint8_t) 0) - anyActive.begin());
    EXPECT_TRUE (std::all_of (anyActive.begin() + out.activeLength, anyActive.end(), [] (auto a)
                              { return a == 0; }));
    return out;
}

// A named change applied to plainInput().
struct KernelCase
{
    std::string name;
    std::function<void (KernelInput&)> change;
};

// Lets the test framework print a case by its name in failure messages.
void PrintTo (const KernelCase& c, std::ostream* out) { *out << c.name; }

// Lane 3 (slot 0) falls silent at dyingAt and lane 12 (slot 1) on the block's last sample, for
// block lengths on either side of 32, 64 and 256.
KernelCase oddLength (int numSamples, int dyingAt, bool shimmerOn)
{
    return { "block of " + std::to_string (numSamples) + ", a lane silent at " + std::to_string (dyingAt)
                 + (shimmerOn ? ", with shimmer" : ""),
             [=] (KernelInput& in)
             {
                     in.numSamples = numSamples; in.shimmerOn = shimmerOn; in.dieAt (3, dyingAt); in.dieAt (12, numSamples - 1); } };
}

std::vector<KernelCase> kernelCases()
{
    return {
        oddLength (1, 0, false),
        oddLength (7, 5, true),
        oddLength (31, 30, false),
        oddLength (33, 32, true),
        oddLength (45, 40, false),
        oddLength (97, 70, true),
        oddLength (255, 200, false),
        oddLength (255, 254, true),
        { "lanes silent at the ends and starts of runs", [] (KernelInput& in)
          {
                  in.numSamples = 256; in.numSlots = 3;
                  // Odd lanes 1 to 19 across three slots fall silent at these samples, on each
                  // side of 32, 64 and 128 and at the block's end.
                  const int samples[] { 31, 32, 63, 64, 95, 127, 128, 200, 254, 255 };
                  for (int n = 0; n < 10; ++n) in.dieAt (2 * n + 1, samples[n]); } },
        { "lanes silent just after the block", [] (KernelInput& in)
          {
                  // Lanes 0, 9 and 10 stay just above silence to the block's end and fall silent
                  // only after it.
                  in.numSamples = 96; in.dieAt (0, 96); in.dieAt (9, 97); in.dieAt (10, 127); } },
        { "every lane falls silent", [] (KernelInput& in)
          {
                  in.numSamples = 200; in.numSlots = 1;
                  // Lane n dies at 10 + 13n, the last (lane 7) at 101, so the active length comes
                  // out 101 and the rest of the block has nothing active.
                  for (int lane = 0; lane < 8; ++lane) in.dieAt (lane, 10 + 13 * lane); } },
        { "lanes silent from the start keep their state", [] (KernelInput& in)
          {
                  in.numSlots = 3; in.numSamples = 100;
                  // All of slot 1 and lanes 0, 5 and 23 start inactive; the model never steps
                  // them, so the kernel must leave them untouched.
                  for (int lane : { 0, 5, 8, 9, 10, 11, 12, 13, 14, 15, 23 }) in.lanes.active[(size_t) lane] = 0.0f;
                  in.dieAt (1, 50); } },
        { "steps of a cycle per sample or more", [] (KernelInput& in)
          {
                  in.numSamples = 100;
                  // Steps of one cycle and more, 0.5 exactly (which counts as too fast and fades),
                  // 0.49 just under, and one just over 1; the gains start mid-fade at 0.5.
                  const float steps[] { 1.0f, 1.5f, 2.25f, 0.999f, 0.49f, 0.5f, 3.0f, 1.0f + 0x1p-20f };
                  for (int n = 0; n < 8; ++n) in.lanes.phaseIncrement[(size_t) (2 * n)] = steps[n];
                  for (int n = 0; n < 8; ++n) in.lanes.nyquistGain[(size_t) (2 * n)] = 0.5f; } },
        { "a glide across half the sample rate", [] (KernelInput& in)
          {
                  in.numSamples = 160; in.lanes.phaseIncrement[4] = 0.49f; in.lanes.phaseIncrement[13] = 0.51f;
                  in.lanes.nyquistGain[13] = 0.0f;
                  // The ratio climbs from 0.97: lane 13's rate passes 0.5 near sample 21, lane 4's
                  // near sample 101, and lane 13's gain starts from 0.
                  for (int i = 0; i < maxSamples; ++i) in.pitchRatios[(size_t) i] = 0.97f + 0.0005f * (float) i; } },
        { "the stage changes within a run", [] (KernelInput& in)
          {
                  in.numSamples = 128;
                  // Stage 0 for samples 0 to 19, stage 1 to 69, stage 2 after.
                  for (int i = 0; i < maxSamples; ++i) in.stages[(size_t) i] = i < 20 ? 0 : (i < 70 ? 1 : 2); } },
        { "a swell ends within the block", [] (KernelInput& in)
          {
                  in.numSamples = 128;
                  // Lanes 1, 6 and 11 are 90% through a swell from half to full amplitude; with
                  // steps of 1/50, 1/100 and 1/150 they finish after about 5, 10 and 15 samples.
                  for (int lane : { 1, 6, 11 })
                  {
                      const auto l = (size_t) lane;
                      in.lanes.bloomTarget[l] = in.lanes.amplitude[l];
                      in.lanes.bloomStart[l] = in.lanes.amplitude[l] = 0.5f * in.lanes.bloomTarget[l];
                      in.lanes.bloomProgress[l] = 0.9f;
                      in.lanes.bloomIncrement[l] = 1.0f / (40.0f + 10.0f * (float) lane);
                  } } },
        { "a swell from below the silence level", [] (KernelInput& in)
          {
                  in.numSamples = 64; in.numSlots = 1;
                  // Lane 2 swells from 1e-6, under the silence level, so only the swell keeps it
                  // active for about the 20 samples its remaining 0.2 takes.
                  in.lanes.bloomTarget[2] = 0.1f; in.lanes.bloomStart[2] = in.lanes.amplitude[2] = 1.0e-6f;
                  in.lanes.bloomProgress[2] = 0.8f; in.lanes.bloomIncrement[2] = 0.01f; } },
        { "swells over several runs, with shimmer", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 256; in.numSlots = 3;
                  // Every third lane is mid-swell from a fifth of its amplitude, its progress 0 to
                  // 0.3 by lane % 4.
                  for (int lane = 0; lane < in.numLanes(); lane += 3)
                  {
                      const auto l = (size_t) lane;
                      in.lanes.bloomTarget[l] = in.lanes.amplitude[l];
                      in.lanes.bloomStart[l] = in.lanes.amplitude[l] = 0.2f * in.lanes.bloomTarget[l];
                      in.lanes.bloomProgress[l] = 0.1f * (float) (lane % 4);
                      in.lanes.bloomIncrement[l] = 1.0f / (60.0f + 5.0f * (float) lane); // every swell ends within the block
                  }
                  in.dieAt (4, 150); } },
        { "swells ending on targets that fall silent within their runs", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 128;
                  const int swellEnds[] { 10, 45, 70 }; // the samples on which the swells reach their targets
                  const int lanes[] { 5, 9, 14 };
                  for (int n = 0; n < 3; ++n)
                  {
                      const auto l = (size_t) lanes[n];
                      in.lanes.bloomIncrement[l] = 1.0f / 64.0f;
                      // With steps of 1/64, progress from here reaches 1 on sample swellEnds[n].
                      in.lanes.bloomProgress[l] = 1.0f - (float) swellEnds[n] / 64.0f - 0.5f / 64.0f;
                      // A target of silence / f^9.5 with the decay on the swell's last sample
                      // makes the lane fall silent nine samples after the swell ends, lane 5 near
                      // sample 19.
                      in.lanes.bloomTarget[l] = (float) (silence / std::pow ((double) in.factorOf (lanes[n]), 9.5));
                      in.lanes.bloomStart[l] = in.lanes.amplitude[l] = 0.5f * in.lanes.bloomTarget[l];
                  } } },
        { "shimmer while a lane falls silent mid run", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 160; in.numSlots = 3;
                  // Lanes in all three slots fall silent at scattered samples with shimmer
                  // running.
                  in.dieAt (3, 17); in.dieAt (10, 40); in.dieAt (20, 63); in.dieAt (21, 100); } },
        { "shimmer phases wrapping within runs", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 128;
                  // Even lanes start near the wrap with increments 0.0007 to 0.0056, so most of
                  // them wrap within a few samples.
                  const float starts[] { 0.999f, 0.9995f, 0.99f, 0.98f, 0.9999f, 0.95f, 0.0f, 0.5f };
                  for (int n = 0; n < 8; ++n)
                  {
                      in.lanes.shimmerPhase[(size_t) (2 * n)] = starts[n];
                      in.lanes.shimmerIncrement[(size_t) (2 * n)] = 0.0007f * (float) (n + 1);
                  }
                  in.dieAt (4, 45); } },
        { "shimmer on some lanes only", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 77;
                  // Zero increments turn shimmer off for these lanes alone, though it is on for
                  // the block.
                  for (int lane : { 0, 3, 9, 14 }) in.lanes.shimmerIncrement[(size_t) lane] = 0.0f;
                  in.dieAt (3, 50); in.dieAt (9, 20); } },
        { "shimmer ramping up, with a glide", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 200;
                  for (int i = 0; i < maxSamples; ++i)
                  {
                      // The shimmer scale climbs from 0 by 1/200 cent per sample while the pitch
                      // falls 0.0001 per sample.
                      in.shimmerScales[(size_t) i] = (float) i / 200.0f / 1200.0f;
                      in.pitchRatios[(size_t) i] = 1.0f - 0.0001f * (float) i;
                  }
                  in.dieAt (7, 150); } },
        { "deep shimmer", [] (KernelInput& in)
          {
                  in.shimmerOn = true; in.numSamples = 96;
                  // A scale of 0.01 with depth 5 gives an exponent up to ±0.05.
                  for (int i = 0; i < maxSamples; ++i) in.shimmerScales[(size_t) i] = 0.01f;
                  in.dieAt (5, 33); } },
    };
}
}

/** Each case runs on every instruction set the kernel is compiled for that this CPU offers, not
    only the one a player's CPU would pick. */
class BellPartialKernel : public ::testing::TestWithParam<std::tuple<KernelCase, std::int64_t>>
{
protected:
    // Restricts Highway's dispatch to the target of this instance; 0 in TearDown restores the
    // normal choice.
    void SetUp() override { hwy::SetSupportedTargetsForTest (std::get<1> (GetParam())); }
    void TearDown() override { hwy::SetSupportedTargetsForTest (0); }
};

TEST_P (BellPartialKernel, FollowsThePerSampleSteps)
{
    auto in = plainInput();
    const auto& kernelCase = std::get<0> (GetParam());
    kernelCase.change (in);
    const auto name = kernelCase.name + " (" + hwy::TargetName (std::get<1> (GetParam())) + ")";

    const auto expected = renderPerSample (in);
    const auto actual = renderWithKernel (in);

    // A lane's drift per sample with shimmer: the power's and the shimmer sine's errors scaled by
    // its step, and a phase rounding (see the shimmer equivalence tests); none without.
    auto largestScale = 0.0f;
    for (int i = 0; i < in.numSamples; ++i)
        largestScale = std::max (largestScale, in.shimmerScales[(size_t) i]);

    std::vector<double> slotBounds ((size_t) in.numSlots, 0.0);

    for (int lane = 0; lane < in.numLanes(); ++lane)
    {
        const auto l = (size_t) lane;
        const auto& a = actual.lanes;
        const auto& b = expected.lanes;
        const auto where = name + ", lane " + std::to_string (lane);
        // The fastest the lane can step: its increment at the largest pitch ratio, raised by the
        // largest shimmer a depth of 5 gives.
        const auto step = (double) in.lanes.phaseIncrement[l] * std::exp2 (5.0 * largestScale)
                          * *std::max_element (in.pitchRatios.begin(), in.pitchRatios.end());
        // Per sample, four roundings of the step and one of the phase, over the block: 64 samples
        // at step 0.002 allow about 3.85e-6.
        const auto drift = in.shimmerOn ? in.numSamples * (step * 4.0 * ulpOfOne + ulpOfOne) : 0.0;
        // The largest amplitude the lane can have in the block: its start or a swell's target.
        const auto largestAmplitude = std::max (in.lanes.amplitude[l], in.lanes.bloomTarget[l]);
        // A phase error moves the sine by at most 2π times that error; forty roundings more are
        // allowed per lane for the sine and products.
        slotBounds[l / numBellPartials] += largestAmplitude * (twoPi * drift + 40.0 * ulpOfOne);

        EXPECT_EQ (a.active[l], b.active[l]) << where;
        EXPECT_EQ (a.amplitude[l], b.amplitude[l]) << where;
        EXPECT_EQ (a.bloomProgress[l], b.bloomProgress[l]) << where;
        EXPECT_EQ (a.nyquistGain[l], b.nyquistGain[l]) << where;
        EXPECT_EQ (a.shimmerPhase[l], b.shimmerPhase[l]) << where;

        // With shimmer the power and sine may round apart, so the phase only has to stay within
        // the drift.
        if (in.shimmerOn)
            EXPECT_LE (std::abs ((double) a.phase[l] - b.phase[l]), drift) << where;
        else
            EXPECT_EQ (a.phase[l], b.phase[l]) << where;

        // What the kernel only reads stays as it was.
        EXPECT_EQ (a.phaseIncrement[l], in.lanes.phaseIncrement[l]) << where;
        EXPECT_EQ (a.shimmerIncrement[l], in.lanes.shimmerIncrement[l]) << where;
    }

    EXPECT_EQ (actual.activeLength, expected.activeLength) << name;

    // The slot sums: a slot's sum is scaled by the blend on its way out and back, at most
    // two roundings more.
    for (int i = 0; i < in.numSamples; ++i)
    {
        for (int j = 0; j < in.numSlots; ++j)
        {
            const auto at = (size_t) (j * maxSamples + i);
            // The per-slot bound plus the two roundings of multiplying by the blend and dividing
            // it back out.
            const auto bound = slotBounds[(size_t) j] + 2.0 * std::abs (expected.slotSums[at]) * ulpOfOne;
            EXPECT_NEAR (actual.slotSums[at], expected.slotSums[at], bound) << name << ", slot " << j << ", sample " << i;
        }
    }
}

// Each case runs on each target both compiled and supported here; the names turn every character
// that is not alphanumeric into '_', since test names accept no others.
INSTANTIATE_TEST_SUITE_P (Lanes, BellPartialKernel,
                          ::testing::Combine (::testing::ValuesIn (kernelCases()), ::testing::ValuesIn (hwy::SupportedAndGeneratedTargets())),
                          [] (const ::testing::TestParamInfo<std::tuple<KernelCase, std::int64_t>>& caseInfo)
                          {
        auto name = std::get<0> (caseInfo.param).name + " " + hwy::TargetName (std::get<1> (caseInfo.param));
        for (auto& ch : name)
            if (! std::isalnum ((unsigned char) ch))
                ch = '_';
        return name; });

} // namespace zelvane
