#pragma once

// The tuning panel's native functions that answer at once: the tuning engine's getters and
// setters, the three scale generators and the built-in tuning library. The file dialogs of the
// panel are FileDialogFunctions.
//
// Arguments are converted with juce::var's own conversions. The reference pitch, octave stretch
// and temperament setters move the host parameters, which the engine follows.

#include "editor/NativeFunctionPart.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <string_view>
#include <vector>

namespace zelvane
{

class TuningPanelFunctions : public NativeFunctionPart
{
public:
    TuningPanelFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter);

    /** The 20 functions in the editor's registration order. The generators and the two library
        lists are bound to nothing; the rest call into this object. */
    std::vector<Entry> makeNativeFunctions();

    /** Registered functions that the page itself never calls. The panel sends whole scales
        through applyGeneratedScale and single degrees through setSingleInterval; the stretch and
        the reference pitch it moves through their parameters' relays, and it does not show the
        temperament or the library's categories. */
    static constexpr std::array<std::string_view, 9> notCalledByThePage {
        "setTuningIntervals", "setSingleIntervalEncoded", "getOctaveStretch", "setOctaveStretch",
        "getMasterTune", "setMasterTune", "setTemperamentPreset", "getTemperamentPreset",
        "getEmbeddedTuningCategories"
    };

    void getTuningIntervals (const Arguments&, Completion);
    void setTuningIntervals (const Arguments&, Completion);
    void getTuningName (const Arguments&, Completion);
    void setSingleInterval (const Arguments&, Completion);
    void setSingleIntervalEncoded (const Arguments&, Completion);
    void setTonicNote (const Arguments&, Completion);
    void getTonicNote (const Arguments&, Completion);
    void getOctaveStretch (const Arguments&, Completion);
    void setOctaveStretch (const Arguments&, Completion);
    void getMasterTune (const Arguments&, Completion);
    void setMasterTune (const Arguments&, Completion);
    void setTemperamentPreset (const Arguments&, Completion);
    void getTemperamentPreset (const Arguments&, Completion);
    static void generateEDO (const Arguments&, Completion);
    static void generateHarmonicSeries (const Arguments&, Completion);
    static void generateRank2 (const Arguments&, Completion);
    void applyGeneratedScale (const Arguments&, Completion);
    static void getEmbeddedTuningList (const Arguments&, Completion);
    static void getEmbeddedTuningCategories (const Arguments&, Completion);
    void loadEmbeddedTuning (const Arguments&, Completion);

private:
    juce::RangedAudioParameter& hostParameter (const char* parameterID) const;
    void applyScaleFromJson (const juce::var& json, const juce::String& name, const Completion&);
};

} // namespace zelvane
