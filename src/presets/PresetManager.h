#pragma once

#include "FactoryPreset.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zelvane
{

/** Preset files and plug-in state texts longer than this are refused before they are read. The
    largest that Zelvane writes (a scale of maxScaleDegrees values with long decimals, a name of
    maxScaleNameLength quotes and a keyboard mapping of the largest map size with the longest
    entries) is under 1 MB, as a state and as a preset; a text several times that long comes from
    something else and would only keep the host waiting. */
constexpr int maxStoredTextBytes = 4 * 1024 * 1024;

/** The processor's preset store: the preset folder tree, the JSON preset files and the
    XML form of the plug-in state.

        PresetManager presets { &parameters, "Zelvane", "Default" };
        presets.savePreset ("My Bell");      // root/User/My Bell.json
        presets.loadPreset ("My Bell");      // factory folders are searched first

    Every path hangs from <profile>/Library/<pluginName>/Presets, computed afresh by each
    call. The tuning travels as an opaque value through the two custom-state callbacks.
    No lock of its own: use it from the message thread and the host's state calls only.
*/
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState* tree,
                   juce::String nameOfPlugin,
                   juce::String initialPresetName)
        : valueTreeState (tree),
          pluginName (std::move (nameOfPlugin)),
          currentPresetName (std::move (initialPresetName))
    {
    }

    PresetManager (const PresetManager&) = delete;
    PresetManager& operator= (const PresetManager&) = delete;

    /** Installs the functions that read and apply the tuning part of presets and state. */
    void setCustomStateCallbacks (std::function<juce::var()> getter,
                                  std::function<void (const juce::var&)> setter);

    /** <profile>/Library/<pluginName>/Presets. */
    juce::File getPresetsRootFolder() const;

    /** True when some category folder under "Factory" holds at least one ".json" file. */
    bool hasFactoryPresets() const;

    /** Writes each record as a factory preset file, then refreshes the name list. */
    void installFactoryPresets (const std::vector<FactoryPreset>& presets);

    /** Every factory and user preset name, user names not repeating an earlier one, sorted ignoring case. */
    juce::StringArray getAllPresetNames() const;

    /** Refills presetNames from the folders. */
    void refreshPresetList();

    /** Whether some category folder holds a preset file of that name. */
    bool isFactoryPreset (const juce::String& name) const;

    /** The current parameters (normalised) and tuning as a user preset object. */
    juce::var createPresetJSON() const;

    /** Sets parameters, then the custom state, from a preset object; false when it is not an object. */
    bool applyPresetJSON (const juce::var& preset);

    /** Writes the current sound to root/User/<name>.json; refuses empty, unsafe and factory names. */
    bool savePreset (const juce::String& name);

    /** Loads a preset by name, trying the factory folders before the user folder. */
    bool loadPreset (const juce::String& name);

    /** Loads one preset as getPresetsByCategory lists it; the category "User" means the user folder. */
    bool loadFactoryPreset (const juce::String& category, const juce::String& name);

    /** Loads a preset file from anywhere; the current name becomes the file's name. */
    bool loadPresetFromFile (const juce::File& file);

    /** Preset names by folder: one key per factory category with files, plus "User". */
    std::map<juce::String, juce::StringArray> getPresetsByCategory() const;

    /** The parameter tree as XML, with the "CustomState" child and the "currentPreset" attribute. */
    std::unique_ptr<juce::XmlElement> createStateXml() const;

    /** Hands a tuning read from a state to the custom-state setter; nothing without one. */
    void applyCustomState (const juce::var& state);

    /** The name of the preset last loaded, saved or restored with the state. */
    const juce::String& getCurrentPresetName() const noexcept { return currentPresetName; }

    /** Renames the current sound, as a restored state does. */
    void setCurrentPresetName (const juce::String& name) { currentPresetName = name; }

    /** The preset names as refreshPresetList (or a save, load or installation) last listed them;
        empty until then. */
    const juce::StringArray& getListedPresetNames() const noexcept { return presetNames; }

private:
    // The tests' way to the state below (tests/support/PresetManagerTestAccess.h).
    friend struct PresetManagerTestAccess;

    juce::AudioProcessorValueTreeState* valueTreeState;
    juce::String pluginName;
    juce::String currentPresetName;
    juce::StringArray presetNames;
    std::function<juce::var()> customStateGetter;
    std::function<void (const juce::var&)> customStateSetter;
};

} // namespace zelvane
