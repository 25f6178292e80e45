// Preset files are outside input too: malformed UTF-8 anywhere in one must not make the JSON
// reader walk past the end of its text, and no number in one may reach the host unclamped.

#include "../presets/PresetTestSupport.h"

#include <string>
#include <utility>
#include <vector>

namespace zelvane
{

namespace
{
class OutsidePresetText : public ::testing::Test
{
protected:
    /** Loads a preset file holding exactly these bytes. */
    bool loadPresetBytes (const std::string& bytes)
    {
        const juce::TemporaryFile temporary (".json");
        EXPECT_TRUE (temporary.getFile().replaceWithData (bytes.data(), bytes.size()));
        return presets.loadPresetFromFile (temporary.getFile());
    }

    const ScratchHome home;
    ParameterHost host { ZelvaneAudioProcessor::createParameterLayout() };
    PresetManager presets { &host.parameters, "Zelvane", "Default" };
};
} // namespace

TEST_F (OutsidePresetText, PresetFileWithMalformedUtf8StillAppliesItsParameters)
{
    ASSERT_TRUE (loadPresetBytes ("{\"parameters\": {\"damping\": 0.25}, \"plugin\": \"\xca\xfb\xde\x64\"}"));
    EXPECT_NEAR (host.parameters.getParameter ("damping")->getValue(), 0.25f, 1.0e-6f);
}

TEST_F (OutsidePresetText, PresetFileEndingInsideAMultiByteCharacterIsRefused)
{
    EXPECT_FALSE (loadPresetBytes ("{\"parameters\": {\"damping\": 0.25}, \"plugin\": \"\xdf"));
    EXPECT_EQ (presets.getCurrentPresetName(), "Default");
}

TEST_F (OutsidePresetText, TheHostHearsTheValueTheParameterHolds)
{
    // The VST3 controller, and so the host, learns of a change through the processor's listeners.
    struct HostSide : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { heard.push_back ({ index, value }); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::vector<std::pair<int, float>> heard;
    };

    struct Case
    {
        const char* stored;
        bool heard;  // a value that is not a finite number is not applied at all
        float holds; // the normalised value afterwards (the parameter starts at 0.5)
    };

    const Case cases[] {
        { "5", true, 1.0f },
        { "-3", true, 0.0f },
        { "1e300", true, 1.0f }, // finite as a double, infinite once narrowed to float
        { "-1e300", true, 0.0f },
        { "1e999", false, 0.5f },
        { "\"nan\"", false, 0.5f },
        { "0.25", true, 0.25f },
    };

    auto* damping = host.parameters.getParameter ("damping");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        damping->setValueNotifyingHost (0.5f);

        HostSide hostSide;
        host.addListener (&hostSide);
        const auto loaded = loadPresetBytes (std::string ("{\"parameters\": {\"damping\": ") + c.stored + "}}");
        host.removeListener (&hostSide);

        EXPECT_TRUE (loaded);
        EXPECT_FLOAT_EQ (damping->getValue(), c.holds);
        ASSERT_EQ (hostSide.heard.size(), c.heard ? 1u : 0u);

        if (c.heard)
        {
            EXPECT_EQ (hostSide.heard[0].first, damping->getParameterIndex());
            EXPECT_FLOAT_EQ (hostSide.heard[0].second, damping->getValue());
        }
    }
}

} // namespace zelvane
