/*
 * Checks the parameter layout that ZelvaneAudioProcessor::createParameterLayout builds, hosted in
 * a ParameterHost, against the expectedParameters table. It covers host order, ids, names, labels,
 * defaults, the mix of parameter kinds, range shape, normalisation, value text and snapping. gtest
 * builds a fresh fixture for each test, so values set in one test never reach another. The last
 * test ties ParameterHandle indices to host order, to parameterCatalogue and to the slots of a
 * ParameterSnapshot.
 */
#include <gtest/gtest.h>

#include "ExpectedParameters.h"
#include "ParameterHost.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <cmath>

namespace zelvane
{

namespace
{
class ParameterLayout : public ::testing::Test
{
protected:
    // Dereferences the tree's lookup directly, so every id passed in must name a parameter that
    // exists in the layout.
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

    ParameterHost processor { ZelvaneAudioProcessor::createParameterLayout() };
};
} // namespace

TEST_F (ParameterLayout, PublishesFortyFiveParametersInHostOrderWithNamesLabelsAndDefaults)
{
    const auto& parameters = processor.getParameters();
    // The loop below indexes host order with the same i it uses for expectedParameters, so this
    // assert stops the test before that indexing can run past a wrong-sized list.
    ASSERT_EQ (parameters.size(), 45);

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        // getParameters yields base-class pointers, so the cast both reaches the ranged interface
        // and proves the parameter is ranged; a failing ASSERT ends the whole test, not just this
        // iteration.
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        // The static parameterIDs array must list the same ids in the same host order as the
        // layout.
        EXPECT_STREQ (ZelvaneAudioProcessor::parameterIDs[i], expected.id);
        // The limit of 100 characters is high enough that no expected name is shortened.
        EXPECT_EQ (parameter->getName (100), expected.name);
        EXPECT_EQ (parameter->getLabel(), expected.label);
        EXPECT_EQ (parameter->getVersionHint(), 1);
        EXPECT_NEAR (parameter->getDefaultValue(), expected.normalisedDefault, 1.0e-6);
        EXPECT_EQ (parameter->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE (parameter->isAutomatable());
        EXPECT_FALSE (parameter->isMetaParameter());
    }
}

TEST_F (ParameterLayout, UsesTheFourParameterKindsInTheirCounts)
{
    int floats = 0, ints = 0, bools = 0, choices = 0;

    for (auto* parameter : processor.getParameters())
    {
        // A successful cast adds 1 and a null adds 0; the expected counts 37 + 1 + 3 + 4 sum to
        // 45, so every parameter is exactly one of the four kinds.
        floats += dynamic_cast<juce::AudioParameterFloat*> (parameter) != nullptr;
        ints += dynamic_cast<juce::AudioParameterInt*> (parameter) != nullptr;
        bools += dynamic_cast<juce::AudioParameterBool*> (parameter) != nullptr;
        choices += dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr;
    }

    EXPECT_EQ (floats, 37);
    EXPECT_EQ (ints, 1);
    EXPECT_EQ (bools, 3);
    EXPECT_EQ (choices, 4);
}

TEST_F (ParameterLayout, RangesKeepTheirIntervalAndSkew)
{
    for (const auto& expected : expectedParameters)
    {
        SCOPED_TRACE (expected.id);
        const auto& range = parameter (expected.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, (float) expected.range.min);
        EXPECT_FLOAT_EQ (range.end, (float) expected.range.max);
        EXPECT_FLOAT_EQ (range.interval, (float) expected.range.interval);
        EXPECT_FLOAT_EQ (range.skew, (float) expected.range.skew);
        // Requiring an asymmetric skew means the skew curve runs from start to end rather than
        // outward from the middle.
        EXPECT_FALSE (range.symmetricSkew);
    }
}

TEST_F (ParameterLayout, NormalisedValuesMapThroughTheSkewOntoTheGrid)
{
    for (const auto& expected : expectedParameters)
    {
        const auto [min, max, interval, skew] = expected.range;
        auto& tested = parameter (expected.id);

        for (const auto normalised : { 0.0, 0.3, 0.7, 1.0 })
        {
            SCOPED_TRACE (juce::String (expected.id) + " at " + juce::String (normalised));
            // Recomputes the skewed mapping by hand and then snaps to the nearest interval step
            // from min before clamping. For example, with min 0, max 10, interval 1 and skew 0.5,
            // normalised 0.3 gives 10 * 0.09 = 0.9, which snaps to 1.
            const auto unsnapped = min + (max - min) * std::pow (normalised, 1.0 / skew);
            const auto real = juce::jlimit (min, max, min + interval * std::floor ((unsnapped - min) / interval + 0.5));

            // The tolerance scales with the step, so coarse and fine grids are held to the same
            // relative accuracy.
            EXPECT_NEAR (tested.convertFrom0to1 ((float) normalised), real, interval * 1.0e-3);
            // The round trip starts from the snapped value, not from the normalised input, because
            // snapping moves the value off the input's curve point.
            EXPECT_NEAR (tested.convertTo0to1 ((float) real), std::pow ((real - min) / (max - min), skew), 1.0e-5);
        }
    }
}

TEST_F (ParameterLayout, ValueTextsRoundHalvesToEvenAndPickTheirUnit)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };

    // The cases cover the unit switch at each boundary. Times below 1 s show whole ms and from 1 s
    // show seconds with one decimal, and frequencies switch from Hz to kHz at 1000. The list also
    // includes the bloom speed mid-points, choice names, an int and a bool.
    for (const auto& c : { Case { "airAbsorptionTime", 0.1f, "100 ms" }, Case { "airAbsorptionTime", 0.9f, "900 ms" },
                           Case { "airAbsorptionTime", 1.0f, "1.0 s" }, Case { "airAbsorptionTime", 2.0f, "2.0 s" },
                           Case { "airAbsorptionTime", 10.0f, "10.0 s" },
                           Case { "bloomSpeed", 0.5f, "212 ms" }, Case { "bloomSpeedMid", 0.5f, "212 ms" },
                           Case { "bloomSpeedLow", 0.5f, "132 ms" }, Case { "bloomSpeedHigh", 0.5f, "425 ms" },
                           Case { "bloomSpeed", 0.0f, "25 ms" }, Case { "bloomSpeedLow", 0.0f, "15 ms" },
                           Case { "bloomSpeedHigh", 0.0f, "50 ms" }, Case { "bloomSpeed", 1.0f, "400 ms" },
                           Case { "bloomSpeedLow", 1.0f, "250 ms" }, Case { "bloomSpeedHigh", 1.0f, "800 ms" },
                           Case { "lpFilterCutoff", 200.0f, "200 Hz" }, Case { "lpFilterCutoff", 999.0f, "999 Hz" },
                           Case { "lpFilterCutoff", 1000.0f, "1.0 kHz" }, Case { "lpFilterCutoff", 20000.0f, "20.0 kHz" },
                           Case { "material", 2.0f, "Steel" }, Case { "material", 4.0f, "Cast Iron" },
                           Case { "strikeNoiseChar", 2.0f, "Ping" }, Case { "velocityCurve", 2.0f, "Logarithmic" },
                           Case { "tuning_temperamentPreset", 3.0f, "Meantone (1/4)" },
                           Case { "tuning_temperamentPreset", 10.0f, "Custom" },
                           Case { "unisonCount", 4.0f, "4" }, Case { "bloomFineEnabled", 1.0f, "On" } })
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto& tested = parameter (c.id);
        // getText takes a normalised value, so the plain value is converted first.
        EXPECT_EQ (tested.getText (tested.convertTo0to1 (c.value), 0), c.text);
    }
}

TEST_F (ParameterLayout, ChoicesIntsAndBoolsNormaliseEvenly)
{
    struct Case
    {
        const char* id;
        float value;
        float normalised;
    };

    // Choices, ints and bools split their span evenly. unisonCount at 2 gives 1/3, so its range is
    // 1 to 4. material at 2 gives 0.5, so it spans 0 to 4. velocityCurve at 1 gives 0.5, so it
    // spans 0 to 2. tuning_temperamentPreset at 5 gives 0.5, so it spans 0 to 10.
    for (const auto& c : { Case { "material", 2.0f, 0.5f }, Case { "material", 4.0f, 1.0f },
                           Case { "unisonCount", 4.0f, 1.0f }, Case { "unisonCount", 2.0f, 1.0f / 3.0f },
                           Case { "tuning_temperamentPreset", 10.0f, 1.0f },
                           Case { "tuning_temperamentPreset", 5.0f, 0.5f },
                           Case { "velocityCurve", 1.0f, 0.5f }, Case { "highFidelity", 1.0f, 1.0f } })
    {
        SCOPED_TRACE (c.id);
        EXPECT_NEAR (parameter (c.id).convertTo0to1 (c.value), c.normalised, 1.0e-6);
    }
}

TEST_F (ParameterLayout, ValuesBetweenGridPointsSnapToTheGrid)
{
    struct Case
    {
        const char* id;
        float value;
        float snapped;
    };

    for (const auto& c : { Case { "pitchEnvTime", 50.4f, 50.0f }, Case { "tuning_octaveStretch", 1.0004f, 1.0f },
                           Case { "bodyTime", 1234.6f, 1235.0f }, Case { "tuning_pitchBendRange", 2.4f, 2.0f } })
    {
        SCOPED_TRACE (c.id);
        auto& tested = parameter (c.id);
        // Setting through the normalised value makes the parameter convert back to a real value,
        // which snaps to the grid. The raw value read next is that snapped figure, not the
        // requested one: 50.4 becomes 50 and 1234.6 becomes 1235.
        tested.setValueNotifyingHost (tested.convertTo0to1 (c.value));
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.snapped, 1.0e-5);
    }
}

TEST_F (ParameterLayout, HandlesReachTheirOwnParameterInHostOrderAndInASnapshot)
{
    // Being constexpr, these handles are resolved from their ids at compile time.
    constexpr ParameterHandle handles[] { parameterHandle ("strikePosition"), parameterHandle ("lpFilterCutoff"),
                                          parameterHandle ("tuning_masterTune"), parameterHandle ("tuning_temperamentPreset"),
                                          parameterHandle ("outputGain") };

    // A snapshot whose every value differs, so that a handle reading the wrong place shows.
    ParameterSnapshot raw {};
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = 100.0f + (float) i;

    const auto& hostOrder = processor.getParameters();

    for (const auto& handle : handles)
    {
        SCOPED_TRACE (handle.id());
        ASSERT_GE (handle.index, 0);
        ASSERT_LT (handle.index, hostOrder.size());
        // Looks the handle's index up in host order and checks that it lands on the parameter with
        // the handle's own id.
        EXPECT_EQ (dynamic_cast<juce::RangedAudioParameter*> (hostOrder[handle.index])->getParameterID(), handle.id());
        // Comparing addresses shows that spec() returns the catalogue entry at the same index
        // itself.
        EXPECT_EQ (&handle.spec(), &parameterCatalogue[handle.index]);
        // Exact float equality holds because 100 + index is a small whole number that a float
        // stores exactly.
        EXPECT_EQ (handle.in (raw), 100.0f + (float) handle.index);
    }
}

} // namespace zelvane
