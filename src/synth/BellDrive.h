#pragma once

// The drive's shaper, tanh(k x) / k, run at a multiple of the sample rate where the rate is too low
// for it: the shaper's harmonics and intermodulation products of the upper partials reach past
// half the sample rate and would fold back as inharmonic tones. Below 88.2 kHz the note's two
// channels are interpolated to at least that rate, shaped there, low-passed below the base rate's
// half and decimated again; from 88.2 kHz on the shaper runs on the samples as they are.
//
//     drive.prepare (sampleRate);               // designs the filters; not while rendering
//     drive.reset();                            // silence in the pipeline, at a note's start
//     drive.process (left, right, k, true);     // one sample; the output lags getLatency() samples
//
// Oversampling costs two filters and the shaper at the higher rate per sample; an antiderivative
// form would cost less, but it low-passes and delays the sound at every rate (also where nothing
// folds back) and, at first order, leaves products of the upper partials above the limit.

#include <array>

namespace zelvane
{

/** The filters' and histories' storage; the vector code works on it directly. */
struct BellDriveState
{
    static constexpr int maxFactor = 4;
    static constexpr int tapsPerPhase = 48;                  // a multiple of the widest vector
    static constexpr int maxTaps = maxFactor * tapsPerPhase; // of the filter at the raised rate

    int factor = 1;

    // The interpolation filter split into its phases, each in history order (oldest sample
    // first) and scaled by the factor; the decimation filter in history order.
    alignas (64) std::array<std::array<float, tapsPerPhase>, maxFactor> phaseTaps {};
    alignas (64) std::array<float, maxTaps> taps {};

    // Each history is stored twice in a row, so that its last samples always lie side by side.
    alignas (64) std::array<std::array<float, 2 * tapsPerPhase>, 2> input {};
    alignas (64) std::array<std::array<float, 2 * maxTaps>, 2> raised {};
    int inputPosition = 0, raisedPosition = 0;
};

class BellDrive
{
public:
    /** Picks the factor for the rate and designs the filters. Not while rendering. */
    void prepare (double sampleRate);

    /** Empties the pipeline. */
    void reset() noexcept;

    /** True when the shaper runs at a raised rate (with filters and a delay). */
    bool oversamples() const noexcept { return state.factor > 1; }

    int getFactor() const noexcept { return state.factor; }

    /** How many samples the output lags the input when the shaper runs at a raised rate. */
    int getLatency() const noexcept { return oversamples() ? BellDriveState::tapsPerPhase - 1 : 0; }

    /** Samples after the last input until the output has died away completely. */
    int getRingSamples() const noexcept { return oversamples() ? 2 * BellDriveState::tapsPerPhase : 0; }

    /** Drives one sample of both channels: tanh(k x) / k when shape is set, else the signal
        passes (through the filters, when the rate is raised). */
    void process (float& left, float& right, float k, bool shape) noexcept;

private:
    BellDriveState state;
};

} // namespace zelvane
