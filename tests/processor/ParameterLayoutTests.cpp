#include <gtest/gtest.h>

#include "ExpectedParameters.h"
#include "ParameterHost.h"
#include "processor/ZelvaneAudioProcessor.h"

namespace
{
class ParameterLayout : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (const char* id) { return *processor.parameters.getParameter (id); }

    ParameterHost processor { ZelvaneAudioProcessor::createParameterLayout() };
};
} // namespace

TEST_F (ParameterLayout, PublishesFortyFiveParametersInHostOrderWithNamesLabelsAndDefaults)
{
    const auto& parameters = processor.getParameters();
    ASSERT_EQ (parameters.size(), 45);

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (parameter, nullptr);

        EXPECT_EQ (parameter->getParameterID(), expected.id);
        EXPECT_STREQ (ZelvaneAudioProcessor::parameterIDs[i], expected.id);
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
    struct Case
    {
        const char* id;
        float start, end, interval, skew;
    };

    for (const auto& c : { Case { "airAbsorptionTime", 0.1f, 10.0f, 0.1f, 0.5f },
                           Case { "unisonDetune", 0.0f, 50.0f, 0.1f, 1.0f },
                           Case { "partialTuning", -100.0f, 100.0f, 0.1f, 1.0f },
                           Case { "pitchEnvTime", 5.0f, 200.0f, 1.0f, 0.5f },
                           Case { "strikeTime", 5.0f, 100.0f, 0.1f, 1.0f },
                           Case { "brilliance", 0.0f, 100.0f, 0.1f, 1.0f },
                           Case { "bodyTime", 100.0f, 5000.0f, 1.0f, 1.0f },
                           Case { "lpFilterCutoff", 200.0f, 20000.0f, 1.0f, 0.3f },
                           Case { "tuning_masterTune", 400.0f, 480.0f, 0.1f, 1.0f },
                           Case { "tuning_octaveStretch", 0.95f, 1.25f, 0.001f, 1.0f },
                           Case { "tuning_pitchBendRange", 1.0f, 48.0f, 1.0f, 1.0f },
                           Case { "outputGain", -24.0f, 12.0f, 0.1f, 1.0f },
                           Case { "shimmer", 0.0f, 1.0f, 0.01f, 1.0f } })
    {
        SCOPED_TRACE (c.id);
        const auto& range = parameter (c.id).getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, c.start);
        EXPECT_FLOAT_EQ (range.end, c.end);
        EXPECT_FLOAT_EQ (range.interval, c.interval);
        EXPECT_FLOAT_EQ (range.skew, c.skew);
        EXPECT_FALSE (range.symmetricSkew);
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
        tested.setValueNotifyingHost (tested.convertTo0to1 (c.value));
        EXPECT_NEAR (processor.parameters.getRawParameterValue (c.id)->load(), c.snapped, 1.0e-5);
    }
}
