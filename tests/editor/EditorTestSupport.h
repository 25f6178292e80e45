#pragma once

#include "../presets/PresetTestSupport.h"
#include "editor/EditorNativeFunctions.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <gtest/gtest.h>

#include <map>

namespace zelvane
{

/** A sound that every note on every channel plays. */
struct AnyNoteSound : public juce::SynthesiserSound
{
    bool appliesToNote (int) override { return true; }
    bool appliesToChannel (int) override { return true; }
};

/** A voice that records the note events the synthesiser hands it. */
class RecordingVoice : public juce::SynthesiserVoice
{
public:
    bool canPlaySound (juce::SynthesiserSound*) override { return true; }

    void startNote (int note, float velocity, juce::SynthesiserSound*, int) override
    {
        startedNote = note;
        startVelocity = velocity;
    }

    void stopNote (float velocity, bool allowTailOff) override
    {
        stopVelocity = velocity;
        stoppedWithTailOff = allowTailOff;
        ++stopCount;
        clearCurrentNote();
    }

    void pitchWheelMoved (int) override {}
    void controllerMoved (int, int) override {}
    void renderNextBlock (juce::AudioBuffer<float>&, int, int) override {}

    int startedNote = -1;
    float startVelocity = -1.0f;
    float stopVelocity = -1.0f;
    bool stoppedWithTailOff = false;
    int stopCount = 0;
};

/** A processor in a scratch home with its native functions, called by name exactly as the
    web view calls them. */
struct NativeFunctionHost
{
    NativeFunctionHost()
    {
        for (auto& [name, function] : functions.makeNativeFunctions())
            functionsByName[name.toString()] = function;
    }

    /** Calls a function by name and returns its reply, checking that it replied exactly once. */
    juce::var call (const juce::String& name, const juce::Array<juce::var>& args = {})
    {
        const auto found = functionsByName.find (name);

        if (found == functionsByName.end())
        {
            ADD_FAILURE() << "no native function " << name;
            return {};
        }

        int replies = 0;
        juce::var reply;
        found->second (args, [&] (juce::var value)
                       { ++replies; reply = value; });
        EXPECT_EQ (replies, 1) << name;
        return reply;
    }

    TuningEngine& engine() { return processor.getTuningEngine(); }
    PresetManager& presets() { return processor.getPresetManager(); }

    ScratchHome home;
    ZelvaneAudioProcessor processor;
    std::shared_ptr<juce::FileChooser> presetChooser, tuningFileChooser;
    EditorNativeFunctions functions { processor, presetChooser, tuningFileChooser };
    std::map<juce::String, EditorNativeFunctions::NativeFunction> functionsByName;
};

/** A test with a NativeFunctionHost of its own. */
class NativeFunctionTest : public ::testing::Test,
                           protected NativeFunctionHost
{
};

/** "[v0,v1,...]" with six decimals, built independently of the code under test. */
inline juce::String scaleText (std::initializer_list<const char*> values)
{
    juce::StringArray texts;

    for (auto* value : values)
        texts.add (value);

    return "[" + texts.joinIntoString (",") + "]";
}

} // namespace zelvane
