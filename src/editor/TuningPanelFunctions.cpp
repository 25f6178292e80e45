#include "editor/TuningPanelFunctions.h"

#include "editor/PageNumbers.h"
#include "processor/ZelvaneAudioProcessor.h"
#include "tuning/ScaleGenerators.h"
#include "text/TextNesting.h"
#include "tuning/TuningLibrary.h"

#include <cmath>

namespace zelvane
{

namespace
{
/** "[v0,v1,...]" with six fixed decimals per value, as the tuning panel reads it. The values are
    finite: the engine refuses anything else, and the generators make nothing else. */
juce::String makeScaleListText (const std::vector<double>& values)
{
    juce::StringArray texts;

    for (auto value : values)
        texts.add (fixedDecimalText (value, 6));

    return "[" + texts.joinIntoString (",") + "]";
}

/** Library texts are program constants without quotes or backslashes, so they go in unescaped. */
juce::String quoted (const char* text)
{
    return "\"" + juce::String::fromUTF8 (text) + "\"";
}

juce::String makeEmbeddedTuningListText()
{
    juce::StringArray objects;

    for (const auto& entry : getEmbeddedTuningLibrary())
        objects.add ("{\"id\":" + quoted (entry.id)
                     + ",\"name\":" + quoted (entry.name)
                     + ",\"category\":" + quoted (entry.category)
                     + ",\"noteCount\":" + juce::String ((int) entry.degreeCents.size()) + "}");

    return "[" + objects.joinIntoString (",") + "]";
}

juce::String makeEmbeddedTuningCategoriesText()
{
    juce::StringArray names;

    for (const auto& name : getEmbeddedTuningCategoryNames())
        names.add (quoted (name.c_str()));

    return "[" + names.joinIntoString (",") + "]";
}

/** Moves a host parameter to a value in its own units (clamped and snapped to its steps) as one
    whole gesture, as a control the user moves does; nothing when the parameter holds that value
    already. True when it moved. */
bool moveAsOneGesture (juce::RangedAudioParameter& parameter, float value)
{
    const auto normalised = parameter.convertTo0to1 (value);

    if (juce::approximatelyEqual (parameter.getValue(), normalised))
        return false;

    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    parameter.endChangeGesture();
    return true;
}

/** The value a host parameter holds, in its own units. */
float heldValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}
} // namespace

TuningPanelFunctions::TuningPanelFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter)
    : NativeFunctionPart (processor, reporter)
{
}

std::vector<NativeFunctionPart::Entry> TuningPanelFunctions::makeNativeFunctions()
{
    // clang-format off
    return {
        { 12, "getTuningIntervals",           bind (*this, &TuningPanelFunctions::getTuningIntervals) },
        { 13, "setTuningIntervals",           bind (*this, &TuningPanelFunctions::setTuningIntervals) },
        { 14, "getTuningName",                bind (*this, &TuningPanelFunctions::getTuningName) },
        { 15, "setSingleInterval",            bind (*this, &TuningPanelFunctions::setSingleInterval) },
        { 16, "setSingleIntervalEncoded",     bind (*this, &TuningPanelFunctions::setSingleIntervalEncoded) },
        { 17, "setTonicNote",                 bind (*this, &TuningPanelFunctions::setTonicNote) },
        { 18, "getTonicNote",                 bind (*this, &TuningPanelFunctions::getTonicNote) },
        { 19, "getOctaveStretch",             bind (*this, &TuningPanelFunctions::getOctaveStretch) },
        { 20, "setOctaveStretch",             bind (*this, &TuningPanelFunctions::setOctaveStretch) },
        { 21, "getMasterTune",                bind (*this, &TuningPanelFunctions::getMasterTune) },
        { 22, "setMasterTune",                bind (*this, &TuningPanelFunctions::setMasterTune) },
        { 23, "setTemperamentPreset",         bind (*this, &TuningPanelFunctions::setTemperamentPreset) },
        { 24, "getTemperamentPreset",         bind (*this, &TuningPanelFunctions::getTemperamentPreset) },
        { 29, "generateEDO",                  NativeFunction (&TuningPanelFunctions::generateEDO) },
        { 30, "generateHarmonicSeries",       NativeFunction (&TuningPanelFunctions::generateHarmonicSeries) },
        { 31, "generateRank2",                NativeFunction (&TuningPanelFunctions::generateRank2) },
        { 32, "applyGeneratedScale",          bind (*this, &TuningPanelFunctions::applyGeneratedScale) },
        { 33, "getEmbeddedTuningList",        NativeFunction (&TuningPanelFunctions::getEmbeddedTuningList) },
        { 34, "getEmbeddedTuningCategories",  NativeFunction (&TuningPanelFunctions::getEmbeddedTuningCategories) },
        { 35, "loadEmbeddedTuning",           bind (*this, &TuningPanelFunctions::loadEmbeddedTuning) },
    };
    // clang-format on
}

juce::RangedAudioParameter& TuningPanelFunctions::hostParameter (const char* parameterID) const
{
    auto* parameter = audioProcessor.getParameterTree().getParameter (parameterID);
    jassert (parameter != nullptr); // one of the processor's own tuning parameters
    return *parameter;
}

//==============================================================================
void TuningPanelFunctions::getTuningIntervals (const Arguments&, Completion completion)
{
    completion (makeScaleListText (audioProcessor.getTuningEngine().getScaleIntervals()));
}

void TuningPanelFunctions::applyScaleFromJson (const juce::var& json, const juce::String& name, const Completion& completion)
{
    // Text nesting deeper than the limit for outside text would overflow the parser's stack:
    // it is refused as text that does not parse.
    const auto text = json.toString();
    const auto parsed = jsonNestsWithinLimit (text) ? juce::JSON::parse (text) : juce::var();

    if (! parsed.isArray())
        return completion (failed);

    ScaleIntervals values;

    for (const auto& element : *parsed.getArray())
        values.push_back (static_cast<double> (element));

    // The engine refuses a list holding a NaN or an infinity (JSON's 1e999 reads as one).
    completion (audioProcessor.getTuningEngine().setScale (values, name));
}

void TuningPanelFunctions::setTuningIntervals (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    applyScaleFromJson (args[0], "Custom", completion);
}

void TuningPanelFunctions::getTuningName (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getScaleName());
}

void TuningPanelFunctions::setSingleInterval (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion (failed);

    // The engine judges the index: one outside the scale changes no value. It refuses a NaN or an
    // infinity, which a text argument can spell.
    completion (audioProcessor.getTuningEngine().setScaleDegree (intArgument (args[0]), static_cast<double> (args[1])));
}

void TuningPanelFunctions::setSingleIntervalEncoded (const Arguments& args, Completion completion)
{
    setSingleInterval (args, std::move (completion));
}

void TuningPanelFunctions::setTonicNote (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    audioProcessor.getTuningEngine().setTonic (intArgument (args[0]));
    completion (succeeded);
}

void TuningPanelFunctions::getTonicNote (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getTonic());
}

void TuningPanelFunctions::getOctaveStretch (const Arguments&, Completion completion)
{
    completion (static_cast<double> (audioProcessor.getTuningEngine().getOctaveStretch()));
}

void TuningPanelFunctions::setOctaveStretch (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    // The host parameter owns the stretch, so that the host saves what the page set; the engine
    // follows it through the processor's listener, with its own threshold. The engine is also told
    // when the parameter did not move, so it holds the parameter's value in any case.
    auto& parameter = hostParameter ("tuning_octaveStretch");
    moveAsOneGesture (parameter, juce::jlimit (0.95f, 1.25f, floatArgument (args[0])));
    audioProcessor.getTuningEngine().setOctaveStretch (heldValue (parameter));
    completion (succeeded);
}

void TuningPanelFunctions::getMasterTune (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getMasterTune());
}

void TuningPanelFunctions::setMasterTune (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    // As for the stretch: the host parameter owns the reference pitch (to its 0.1 Hz steps), and the
    // engine follows it. Text that reads as no number changes nothing, as in the engine.
    if (const auto hz = static_cast<double> (args[0]); ! std::isnan (hz))
    {
        auto& parameter = hostParameter ("tuning_masterTune");
        moveAsOneGesture (parameter, static_cast<float> (juce::jlimit (400.0, 480.0, hz)));
        audioProcessor.getTuningEngine().setMasterTune (static_cast<double> (heldValue (parameter)));
    }

    completion (succeeded);
}

void TuningPanelFunctions::setTemperamentPreset (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    const auto index = intArgument (args[0]);
    auto& parameter = hostParameter ("tuning_temperamentPreset");
    const auto choices = parameter.getNormalisableRange();
    auto& engine = audioProcessor.getTuningEngine();

    // A temperament the choice parameter holds goes through it, so that the host saves it; the
    // engine loads it through the processor's listener. Any other index (the engine gives it the
    // bare period) reaches the engine alone. So does an index the parameter holds already: a scale
    // loaded since may have replaced its temperament, and the page asks for it again.
    const bool moved = index >= choices.start && index <= choices.end && moveAsOneGesture (parameter, (float) index);

    if (! moved || engine.getTemperamentPreset() != index)
        engine.loadTemperamentPreset (index);

    completion (succeeded);
}

void TuningPanelFunctions::getTemperamentPreset (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getTemperamentPreset());
}

void TuningPanelFunctions::generateEDO (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion ({});

    completion (makeScaleListText (makeEqualDivisionScale (intArgument (args[0]),
                                                           static_cast<double> (args[1]))));
}

void TuningPanelFunctions::generateHarmonicSeries (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion ({});

    completion (makeScaleListText (makeHarmonicSeriesScale (intArgument (args[0]),
                                                            intArgument (args[1]))));
}

void TuningPanelFunctions::generateRank2 (const Arguments& args, Completion completion)
{
    if (args.size() < 3)
        return completion ({});

    completion (makeScaleListText (makeGeneratorScale (static_cast<double> (args[0]),
                                                       static_cast<double> (args[1]),
                                                       intArgument (args[2]))));
}

void TuningPanelFunctions::applyGeneratedScale (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion (failed);

    applyScaleFromJson (args[0], args[1].toString(), completion);
}

void TuningPanelFunctions::getEmbeddedTuningList (const Arguments&, Completion completion)
{
    completion (makeEmbeddedTuningListText());
}

void TuningPanelFunctions::getEmbeddedTuningCategories (const Arguments&, Completion completion)
{
    completion (makeEmbeddedTuningCategoriesText());
}

void TuningPanelFunctions::loadEmbeddedTuning (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    const auto* entry = findEmbeddedTuning (args[0].toString().toStdString());

    if (entry == nullptr || entry->degreeCents.empty())
        return completion (failed);

    auto values = entry->degreeCents;
    values.push_back (entry->periodCents);
    audioProcessor.getTuningEngine().setScale (values, juce::String::fromUTF8 (entry->name));
    completion (succeeded);
}

} // namespace zelvane
