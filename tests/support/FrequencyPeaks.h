#pragma once

// The peaks of a signal's spectrum, for tests that ask where a sound has energy: a Hann window,
// a plain radix-2 FFT and the local maxima of the magnitudes. Needs no module beyond the
// standard library, so both the unit tests and the host tests can use it.

#include <algorithm>
#include <cmath>
#include <complex>
#include <set>
#include <vector>

namespace zelvane
{

namespace spectrum
{
struct Peak
{
    double hz;
    double decibels; // relative to the spectrum's largest magnitude
};

/** The magnitudes of bins 0 .. n/2 of n samples (n a power of two) under a Hann window. */
inline std::vector<double> magnitudes (const float* samples, int n)
{
    std::vector<std::complex<double>> x ((size_t) n);
    constexpr double twoPi = 6.283185307179586476925;

    for (int i = 0; i < n; ++i)
        x[(size_t) i] = (0.5 - 0.5 * std::cos (twoPi * i / (n - 1))) * (double) samples[i];

    for (int i = 1, j = 0; i < n; ++i)
    {
        auto bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;

        if (i < j)
            std::swap (x[(size_t) i], x[(size_t) j]);
    }

    for (int length = 2; length <= n; length <<= 1)
    {
        const auto turn = std::polar (1.0, -twoPi / length);

        for (int start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);

            for (int k = 0; k < length / 2; ++k)
            {
                const auto a = x[(size_t) (start + k)];
                const auto b = x[(size_t) (start + k + length / 2)] * w;
                x[(size_t) (start + k)] = a + b;
                x[(size_t) (start + k + length / 2)] = a - b;
                w *= turn;
            }
        }
    }

    std::vector<double> result ((size_t) (n / 2 + 1));
    for (size_t k = 0; k < result.size(); ++k)
        result[k] = std::abs (x[k]);
    return result;
}

/** Every local maximum of the spectrum no more than floorDecibels below its largest one. */
inline std::vector<Peak> peaks (const float* samples, int n, double sampleRate, double floorDecibels = -60.0)
{
    const auto bins = magnitudes (samples, n);
    const auto largest = *std::max_element (bins.begin(), bins.end());
    std::vector<Peak> found;

    if (! (largest > 0.0))
        return found;

    const auto floor = largest * std::pow (10.0, floorDecibels / 20.0);

    for (size_t k = 1; k + 1 < bins.size(); ++k)
        if (bins[k] >= floor && bins[k] > bins[k - 1] && bins[k] >= bins[k + 1])
            found.push_back ({ (double) k * sampleRate / n, 20.0 * std::log10 (bins[k] / largest) });

    return found;
}

/** The peaks that lie further than the relative tolerance from every allowed frequency. */
inline std::vector<Peak> peaksAwayFrom (const std::vector<Peak>& found, const std::vector<double>& allowedHz,
                                        double relativeTolerance)
{
    std::vector<Peak> away;

    for (const auto& peak : found)
    {
        const auto near = std::any_of (allowedHz.begin(), allowedHz.end(), [&] (double hz)
                                       { return std::abs (peak.hz - hz) <= relativeTolerance * hz; });

        if (! near)
            away.push_back (peak);
    }

    return away;
}

/** Every sum of up to maxOrder of the frequencies, each taken with either sign and any of them
    repeated, that lies between 0 and limitHz: the harmonics and intermodulation products that a
    shaper without memory makes of a sum of those tones. Values within 0.1 Hz count once. */
inline std::vector<double> products (const std::vector<double>& hz, int maxOrder, double limitHz)
{
    auto largest = 0.0;
    for (const auto f : hz)
        largest = std::max (largest, std::abs (f));

    const auto bound = largest * maxOrder;
    std::set<long long> seen { 0 };
    std::vector<double> sums { 0.0 }, found;

    for (int order = 1; order <= maxOrder; ++order)
    {
        std::vector<double> next;

        for (const auto sum : sums)
            for (const auto f : hz)
                for (const auto value : { sum + f, sum - f })
                    if (std::abs (value) <= bound && seen.insert (std::llround (value * 10.0)).second)
                        next.push_back (value);

        for (const auto value : next)
            if (value > 0.0 && value < limitHz)
                found.push_back (value);

        sums.insert (sums.end(), next.begin(), next.end());
    }

    return found;
}
}

} // namespace zelvane
