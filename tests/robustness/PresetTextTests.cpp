// Preset files are outside input too: malformed UTF-8 anywhere in one must not make the JSON
// reader walk past the end of its text.

#include "../presets/PresetTestSupport.h"

#include <string>

TEST (OutsidePresetText, PresetFileWithMalformedUtf8StillAppliesItsParameters)
{
    const ScratchHome home;
    ParameterHost host (ZelvaneAudioProcessor::createParameterLayout());
    PresetManager presets { &host.parameters, "Zelvane", "Default" };

    const juce::TemporaryFile temporary (".json");
    const std::string bytes = "{\"parameters\": {\"damping\": 0.25}, \"plugin\": \"\xca\xfb\xde\x64\"}";
    ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.data(), bytes.size()));

    ASSERT_TRUE (presets.loadPresetFromFile (temporary.getFile()));
    EXPECT_NEAR (host.parameters.getParameter ("damping")->getValue(), 0.25f, 1.0e-6f);
}

TEST (OutsidePresetText, PresetFileEndingInsideAMultiByteCharacterIsRefused)
{
    const ScratchHome home;
    ParameterHost host (ZelvaneAudioProcessor::createParameterLayout());
    PresetManager presets { &host.parameters, "Zelvane", "Default" };

    const juce::TemporaryFile temporary (".json");
    const std::string bytes = "{\"parameters\": {\"damping\": 0.25}, \"plugin\": \"\xdf";
    ASSERT_TRUE (temporary.getFile().replaceWithData (bytes.data(), bytes.size()));

    EXPECT_FALSE (presets.loadPresetFromFile (temporary.getFile()));
    EXPECT_EQ (presets.currentPresetName, "Default");
}
