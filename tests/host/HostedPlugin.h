#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace zelvane
{

// Loads the built Zelvane.vst3 through JUCE's VST3 hosting, as a DAW would.
struct HostedPlugin
{
    static juce::File bundle() { return juce::File (ZELVANE_VST3_BUNDLE); }

    static juce::PluginDescription describe()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, bundle().getFullPathName());
        return found.isEmpty() ? juce::PluginDescription {} : *found.getFirst();
    }

    static std::unique_ptr<juce::AudioPluginInstance> create (double sampleRate = 48000.0, int blockSize = 512)
    {
        juce::VST3PluginFormat format;
        juce::String error;
        auto instance = format.createInstanceFromDescription (describe(), sampleRate, blockSize, error);
        return instance;
    }

    /** The plug-in's own parameters, without the MIDI controller and bypass parameters that JUCE's VST3
        wrapper adds for hosts. */
    static juce::Array<juce::AudioProcessorParameter*> ownParameters (juce::AudioPluginInstance& instance)
    {
        juce::Array<juce::AudioProcessorParameter*> own;

        for (auto* parameter : instance.getParameters())
        {
            const auto name = parameter->getName (128);
            if (! name.startsWith ("MIDI CC ") && name != "Bypass" && ! name.startsWith ("Program"))
                own.add (parameter);
        }

        return own;
    }
};

} // namespace zelvane
