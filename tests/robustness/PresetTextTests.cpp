// Preset files are outside input too: malformed UTF-8 anywhere in one must not make the JSON
// reader walk past the end of its text.

#include "../presets/PresetTestSupport.h"

#include <string>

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
    EXPECT_EQ (presets.currentPresetName, "Default");
}
