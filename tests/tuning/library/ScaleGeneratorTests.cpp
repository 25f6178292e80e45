/*
 * Table-driven checks of the three scale generators (equal division, harmonic series and generator
 * stack) and of normalizeScale. Each GeneratorCase builds its scale through a lambda. The single
 * parameterised test first applies the structural rules in expectCompleteScale, then compares
 * every degree with the expected list within the case's tolerance. The cases with extreme
 * arguments pin the clamping the generators apply. The standalone tests fix the order of the
 * clamps and how normalizeScale folds, sorts and drops values.
 */
#include "tuning/ScaleGenerators.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <functional>

namespace zelvane
{

namespace
{
struct GeneratorCase
{
    const char* description;
    // Held as a function so that each generator runs inside its own test instance, and a failure
    // is reported against that case.
    std::function<ScaleIntervals()> generate;
    std::vector<double> expected;
    // Absolute per-degree tolerance for EXPECT_NEAR; 0.0 demands exact values, as the multiplesOf
    // cases do.
    double tolerance;
};

void PrintTo (const GeneratorCase& c, std::ostream* os)
{
    *os << c.description;
}

// Builds count values 0, step, 2*step and so on; multiplesOf (100.0, 13) gives 0 through 1200,
// which is twelve degrees plus the period.
std::vector<double> multiplesOf (double step, int count)
{
    std::vector<double> values;

    for (int i = 0; i < count; ++i)
        values.push_back (i * step);

    return values;
}

// What every generator result promises to the engine: 0 first, the period last, ascending,
// and no two degrees before the period closer than 0.1 cent.
void expectCompleteScale (const ScaleIntervals& scale)
{
    // ASSERT stops the check here, because front() and the spacing loop below need at least a
    // first degree and a period.
    ASSERT_GE (scale.size(), 2u);
    EXPECT_EQ (scale.front(), 0.0);
    // EXPECT_EQ treats -0.0 as equal to 0.0, so the sign bit is checked on its own.
    EXPECT_FALSE (std::signbit (scale.front()));

    for (size_t i = 1; i < scale.size(); ++i)
    {
        EXPECT_TRUE (std::isfinite (scale[i])) << "index " << i;
        EXPECT_GT (scale[i], scale[i - 1]) << "index " << i;

        // The last step, into the period, is exempt from the 0.1 cent spacing;
        // AppendsThePeriodWithoutComparingIt relies on this with 1199.95 beside 1200.
        if (i + 1 < scale.size())
        {
            EXPECT_GE (scale[i] - scale[i - 1], 0.1) << "index " << i;
        }
    }
}

class ScaleGenerator : public ::testing::TestWithParam<GeneratorCase>
{
};

// The generator-stack expectations match degrees taken alternately up and down from 0, each folded
// into the period. For example, three of 701.955 give 0, 701.955 and -701.955, and the last folds
// to 498.045. With generator 5000 in period 5000, the generator is limited to 4999 and the period
// to 2400, so plus and minus 199 and 398 fold to 199, 398, 2201 and 2002.
const GeneratorCase generatorCases[] {
    // Equal divisions
    { "edo 1 of 5000 clamps to 2 of 2400", []
      { return makeEqualDivisionScale (1, 5000.0); },
      { 0, 1200, 2400 },
      0.0 },
    { "edo 12 of 1200", []
      { return makeEqualDivisionScale (12, 1200.0); },
      multiplesOf (100.0, 13), 0.0 },
    { "edo 100 of 50 clamps to 72 of 100", []
      { return makeEqualDivisionScale (100, 50.0); },
      multiplesOf (100.0 / 72, 73), 0.0 },
    { "edo of negative extremes", []
      { return makeEqualDivisionScale (INT_MIN, -1.0e300); },
      { 0, 50, 100 },
      0.0 },
    { "edo of huge extremes", []
      { return makeEqualDivisionScale (INT_MAX, 1.0e300); },
      multiplesOf (2400.0 / 72, 73), 0.0 },
    { "edo of non-octave period", []
      { return makeEqualDivisionScale (13, 1901.955); },
      multiplesOf (1901.955 / 13, 14), 0.0 },

    // Harmonic series
    { "harmonics 8 to 16 drop the folded 16th", []
      { return makeHarmonicSeriesScale (8, 16); },
      { 0, 203.910, 386.314, 551.318, 701.955, 840.528, 968.826, 1088.269, 1200 },
      0.001 },
    { "harmonics 40 to 10 work as 32 to 33", []
      { return makeHarmonicSeriesScale (40, 10); },
      { 0, 53.273, 1200 },
      0.001 },
    { "harmonics of extreme integers work as 1 to 2", []
      { return makeHarmonicSeriesScale (INT_MIN, INT_MIN); },
      { 0, 1200 },
      0.0 },
    { "harmonics 4 to 8", []
      { return makeHarmonicSeriesScale (4, 8); },
      { 0, 386.314, 701.955, 968.826, 1200 },
      0.001 },

    // Generator stacks
    { "fifths of 700 make 12-TET", []
      { return makeGeneratorScale (700.0, 1200.0, 12); },
      multiplesOf (100.0, 13), 1e-9 },
    { "three of a pure fifth", []
      { return makeGeneratorScale (701.955, 1200.0, 3); },
      { 0, 498.045, 701.955, 1200 },
      1e-9 },
    { "generator limited by the period as passed", []
      { return makeGeneratorScale (5000.0, 5000.0, 5); },
      { 0, 199, 398, 2002, 2201, 2400 },
      1e-9 },
    { "generator just under the period is cut to period - 1", []
      { return makeGeneratorScale (1199.95, 1200.0, 3); },
      { 0, 1, 1199, 1200 },
      1e-9 },
    { "a degree just under the period stays beside it", []
      { return makeGeneratorScale (600.04, 1200.0, 5); },
      { 0, 599.96, 1199.92, 1200 },
      1e-9 },
    { "count below 3 gives 3 values", []
      { return makeGeneratorScale (700.0, 1200.0, INT_MIN); },
      { 0, 500, 700, 1200 },
      1e-9 },
    { "negative extremes give a generator of 1 in a period of 100", []
      { return makeGeneratorScale (-1.0e308, -1.0e308, 4); },
      { 0, 1, 2, 99, 100 },
      0.0 },
    { "huge generator folds by whole periods at once", []
      { return makeGeneratorScale (1.0e300, 1.0e300, 3); },
      { 0, 960, 1440, 2400 },
      0.0 },
    { "a stack beyond the double range stays exact modulo the period", []
      { return makeGeneratorScale (1.0e308, 1.0e308, 31); },
      { 0, 64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1440, 1504, 1568, 1632, 1696, 1760, 1824, 1888, 1952, 2016, 2080, 2144, 2208, 2272, 2336, 2400 },
      0.0 },
};
}

TEST_P (ScaleGenerator, GivesTheExpectedCompleteScale)
{
    const auto& c = GetParam();
    const auto scale = c.generate();

    expectCompleteScale (scale);

    ASSERT_EQ (scale.size(), c.expected.size());

    for (size_t i = 0; i < scale.size(); ++i)
        EXPECT_NEAR (scale[i], c.expected[i], c.tolerance) << "index " << i;
}

// The test name is the description with every non-alphanumeric character removed, because
// googletest parameter names accept only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Table, ScaleGenerator, ::testing::ValuesIn (generatorCases),
                          [] (const auto& testInfo)
                          {
                              std::string name;
                              for (const char* p = testInfo.param.description; *p != 0; ++p)
                                  if (std::isalnum ((unsigned char) *p))
                                      name += *p;
                              return name;
                          });

TEST (ScaleGenerators, EqualDivisionStepsAreIndexTimesStep)
{
    const auto scale = makeEqualDivisionScale (19, 1200.0);
    const auto step = 1200.0 / 19;

    ASSERT_EQ (scale.size(), 20u);

    // Exact equality, not a tolerance: degree i must equal i times the step, so a step accumulated
    // by repeated addition, which can round differently, would fail here.
    for (size_t i = 0; i < scale.size(); ++i)
        EXPECT_EQ (scale[i], (double) i * step) << "index " << i;
}

TEST (ScaleGenerators, GeneratorCountIsLimitedToThirtyOne)
{
    // 31 values of a near-100-cent generator in a period of about 2067 cents: none collide,
    // so the result has the full 31 degrees plus the period.
    const auto scale = makeGeneratorScale (100.0 + 1.0 / 64, 3100.0 / 1.5, INT_MAX);
    EXPECT_EQ (scale.size(), 32u);
    // The period 3100 / 1.5 is not a whole number of cents, and the last degree must still equal
    // it exactly.
    EXPECT_EQ (scale.back(), 3100.0 / 1.5);
}

TEST (ScaleGenerators, GeneratorIsClampedAgainstThePeriodBeforeThePeriodIsClamped)
{
    // Period 50 as passed limits the generator to 49; only then does the period become 100.
    const auto scale = makeGeneratorScale (70.0, 50.0, 3);
    const std::vector<double> expected { 0, 49, 51, 100 };
    // The generator is limited to 49, and 0, 49 and -49 are then folded into the period of 100,
    // where -49 becomes 51.
    EXPECT_EQ (scale, expected);
}

TEST (NormalizeScale, ReducesValuesOfAnySizeIntoOnePeriod)
{
    struct Case
    {
        std::vector<double> values;
        double period;
        std::vector<double> expected;
    };
    // No 0 is forced into the result: the third case folds -0.25 to 1199.75 and 1200.25 to 0.25,
    // and keeps 1199.9 only 0.15 above 1199.75. In the first case, -1200, -2400 and 2400 all fold
    // to 0 and merge into one degree.
    const Case cases[] {
        { { -1200, -2400, 2400, 3600.5, 0 }, 1200, { 0, 0.5, 1200 } },
        { { 1.0e300, -1.0e300 }, 1200, { 240, 960, 1200 } },
        { { -0.25, 1200.25, 1199.9 }, 1200, { 0.25, 1199.75, 1199.9, 1200 } },
        { { -1.0e-20 }, 1200, { 0, 1200 } },
        { { 700, 100, 300 }, 1200, { 100, 300, 700, 1200 } },
        { {}, 1200, { 1200 } },
    };

    for (const auto& c : cases)
    {
        const auto scale = normalizeScale (c.values, c.period);
        ASSERT_EQ (scale.size(), c.expected.size());

        for (size_t i = 0; i < scale.size(); ++i)
        {
            EXPECT_NEAR (scale[i], c.expected[i], 1e-9) << "index " << i;
            // The -1.0e-20 case must fold to a positive zero, not to -0.0 and not up to the
            // period.
            EXPECT_FALSE (std::signbit (scale[i])) << "index " << i;
            EXPECT_LE (scale[i], c.period);
        }
    }
}

TEST (NormalizeScale, DropsValuesCloserThanATenthOfACentToTheLastKept)
{
    // Compared with the last kept value, not the neighbour: 0.12 survives although it lies
    // only 0.06 above 0.06, while 0.06 and 0.18 go.
    const auto scale = normalizeScale ({ 0.24, 0.06, 0.18, 0.12, 0.0 }, 1200.0);
    // Sorted, the input is 0, 0.06, 0.12, 0.18 and 0.24. Each value is kept only when it lies at
    // least 0.1 above the last one kept.
    const std::vector<double> expected { 0.0, 0.12, 0.24, 1200.0 };
    EXPECT_EQ (scale, expected);

    // Exactly 0.1 above the last kept value is not a duplicate.
    const auto exactTenth = normalizeScale ({ 0.0, 0.1, 0.05 }, 1200.0);
    const std::vector<double> keepsATenth { 0.0, 0.1, 1200.0 };
    EXPECT_EQ (exactTenth, keepsATenth);
}

TEST (NormalizeScale, AppendsThePeriodWithoutComparingIt)
{
    const auto scale = normalizeScale ({ 0.0, 1199.95 }, 1200.0);
    const std::vector<double> expected { 0.0, 1199.95, 1200.0 };
    EXPECT_EQ (scale, expected);
}

} // namespace zelvane
