// Preset files as "Load Preset" and the preset browser read them: any bytes in a .json file
// must load or be refused without harm. A refused file changes nothing; a loaded one names the
// current preset after the file and leaves every parameter inside its range.

#include "FuzzSupport.h"
#include "presets/PresetManager.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <cmath>

namespace
{
/** The parameter tree of the plug-in on a bare processor: the preset manager needs nothing more. */
class ParameterTreeHost : public juce::AudioProcessor
{
public:
    ParameterTreeHost()
        : AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
          parameters (*this, nullptr, "Parameters", ZelvaneAudioProcessor::createParameterLayout())
    {
        initialState = parameters.copyState();
    }

    const juce::String getName() const override { return "Zelvane"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree initialState;
};

struct PresetsUnderTest
{
    ParameterTreeHost host;
    PresetManager presets { &host.parameters, "Zelvane", "Default" };
    juce::var appliedCustomState;
    int customStateCalls = 0;

    PresetsUnderTest()
    {
        presets.setCustomStateCallbacks ([] { return juce::var(); },
                                         [this] (const juce::var& state) { appliedCustomState = state; ++customStateCalls; });
    }

    std::vector<float> values() const
    {
        std::vector<float> result;
        for (auto* parameter : host.getParameters())
            result.push_back (parameter->getValue());
        return result;
    }
};

PresetsUnderTest* underTest = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseFuzzing();
    static PresetsUnderTest shared;
    underTest = &shared;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& presets = underTest->presets;
    underTest->host.parameters.replaceState (underTest->host.initialState.createCopy());
    presets.currentPresetName = "Default";
    underTest->customStateCalls = 0;

    const auto before = underTest->values();
    const auto file = writeScratchFile (data, size, ".json");

    if (presets.loadPresetFromFile (file))
    {
        FUZZ_CHECK (presets.currentPresetName == file.getFileNameWithoutExtension());
        FUZZ_CHECK (underTest->customStateCalls <= 1);
    }
    else
    {
        FUZZ_CHECK (presets.currentPresetName == "Default");
        FUZZ_CHECK (underTest->values() == before);
        FUZZ_CHECK (underTest->customStateCalls == 0);
    }

    for (const auto value : underTest->values())
        FUZZ_CHECK (value >= 0.0f && value <= 1.0f);

    // A preset made from whatever was loaded is an object with every parameter.
    const auto made = presets.createPresetJSON();
    FUZZ_CHECK (made.getProperty ("parameters", {}).getDynamicObject() != nullptr);
    FUZZ_CHECK (made["parameters"].getDynamicObject()->getProperties().size() == ZelvaneAudioProcessor::numParameters);
    return 0;
}
