#include "editor/EditorNativeFunctions.h"

#include "editor/PageNumbers.h"
#include "processor/ZelvaneAudioProcessor.h"
#include "tuning/ScaleGenerators.h"
#include "text/TextNesting.h"
#include "tuning/TuningDocument.h"
#include "tuning/TuningLibrary.h"

#include <cmath>
#include <limits>

namespace zelvane
{

namespace
{
/** An argument as an int by juce::var's rules (a fraction truncated toward zero), except that a
    number beyond the int range saturates and NaN gives 0: juce::var's own cast is undefined for
    such a double and wraps such a whole number (the page's JSON brings it as an int64), and the
    page can send any number.
*/
int intArgument (const juce::var& value)
{
    if (! value.isDouble() && ! value.isInt64())
        return static_cast<int> (value);

    const auto number = std::trunc (static_cast<double> (value));

    if (std::isnan (number))
        return 0;

    return static_cast<int> (juce::jlimit ((double) std::numeric_limits<int>::min(),
                                           (double) std::numeric_limits<int>::max(), number));
}

/** An argument as a double narrowed to float; a number beyond the float range becomes the
    largest float of its sign instead of undefined behaviour, so the clamp that follows holds it.
*/
float floatArgument (const juce::var& value)
{
    const auto number = static_cast<double> (value);

    if (std::isnan (number))
        return 0.0f;

    return static_cast<float> (juce::jlimit ((double) std::numeric_limits<float>::lowest(),
                                             (double) std::numeric_limits<float>::max(), number));
}

const juce::var failed { false };
const juce::var succeeded { true };

constexpr int openFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
constexpr int saveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles;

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

juce::var makeNameArray (const juce::StringArray& names)
{
    juce::Array<juce::var> array;

    for (const auto& name : names)
        array.add (name);

    return array;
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

juce::String refusedFileText (const juce::String& what, const juce::File& file, const juce::String& reason)
{
    return "Refused " + what + " \"" + file.getFileName() + "\": " + reason;
}

void launchNativeDialog (juce::FileChooser& chooser,
                         const EditorNativeFunctions::FileDialog& dialog,
                         std::function<void (const juce::FileChooser&)> onClose)
{
    chooser.launchAsync (dialog.flags, std::move (onClose));
}
} // namespace

EditorNativeFunctions::EditorNativeFunctions (ZelvaneAudioProcessor& processor,
                                              std::shared_ptr<juce::FileChooser>& presetChooserSlot,
                                              std::shared_ptr<juce::FileChooser>& tuningFileChooserSlot)
    : audioProcessor (processor),
      presetChooser (presetChooserSlot),
      tuningFileChooser (tuningFileChooserSlot),
      dialogLauncher (launchNativeDialog)
{
}

EditorNativeFunctions::~EditorNativeFunctions()
{
    releasePageNotes();
}

void EditorNativeFunctions::releasePageNotes()
{
    // The page's key releases die with the page: every note it still holds ends here, as its
    // own release would have ended it.
    for (int note = 0; note < 128; ++note)
    {
        if (! pageHeldNotes.test ((size_t) note))
            continue;

        audioProcessor.setNoteHeld (note, false);
        audioProcessor.queuePageNoteOff (note);
    }

    pageHeldNotes.reset();
}

std::vector<std::pair<juce::Identifier, EditorNativeFunctions::NativeFunction>> EditorNativeFunctions::makeNativeFunctions()
{
    using Body = void (EditorNativeFunctions::*) (const Arguments&, Completion);

    auto bind = [this] (Body body) -> NativeFunction
    {
        return [this, body] (const Arguments& arguments, Completion completion)
        {
            (this->*body) (arguments, std::move (completion));
        };
    };

    // clang-format off
    return {
        { "sendMidiNote",                 bind (&EditorNativeFunctions::sendMidiNote) },
        { "getPresetList",                bind (&EditorNativeFunctions::getPresetList) },
        { "getPresetListWithCategories",  bind (&EditorNativeFunctions::getPresetListWithCategories) },
        { "getCurrentPreset",             bind (&EditorNativeFunctions::getCurrentPreset) },
        { "loadPreset",                   bind (&EditorNativeFunctions::loadPreset) },
        { "loadPresetFromCategory",       bind (&EditorNativeFunctions::loadPresetFromCategory) },
        { "savePreset",                   bind (&EditorNativeFunctions::savePreset) },
        { "selectNextPreset",             bind (&EditorNativeFunctions::selectNextPreset) },
        { "selectPreviousPreset",         bind (&EditorNativeFunctions::selectPreviousPreset) },
        { "savePresetWithDialog",         bind (&EditorNativeFunctions::savePresetWithDialog) },
        { "loadPresetFromFile",           bind (&EditorNativeFunctions::loadPresetFromFile) },
        { "getTuningIntervals",           bind (&EditorNativeFunctions::getTuningIntervals) },
        { "setTuningIntervals",           bind (&EditorNativeFunctions::setTuningIntervals) },
        { "getTuningName",                bind (&EditorNativeFunctions::getTuningName) },
        { "setSingleInterval",            bind (&EditorNativeFunctions::setSingleInterval) },
        { "setSingleIntervalEncoded",     bind (&EditorNativeFunctions::setSingleIntervalEncoded) },
        { "setTonicNote",                 bind (&EditorNativeFunctions::setTonicNote) },
        { "getTonicNote",                 bind (&EditorNativeFunctions::getTonicNote) },
        { "getOctaveStretch",             bind (&EditorNativeFunctions::getOctaveStretch) },
        { "setOctaveStretch",             bind (&EditorNativeFunctions::setOctaveStretch) },
        { "getMasterTune",                bind (&EditorNativeFunctions::getMasterTune) },
        { "setMasterTune",                bind (&EditorNativeFunctions::setMasterTune) },
        { "setTemperamentPreset",         bind (&EditorNativeFunctions::setTemperamentPreset) },
        { "getTemperamentPreset",         bind (&EditorNativeFunctions::getTemperamentPreset) },
        { "loadScalaFile",                bind (&EditorNativeFunctions::loadScalaFile) },
        { "saveScalaFile",                bind (&EditorNativeFunctions::saveScalaFile) },
        { "loadKBMFile",                  bind (&EditorNativeFunctions::loadKBMFile) },
        { "saveKBMFile",                  bind (&EditorNativeFunctions::saveKBMFile) },
        { "generateEDO",                  NativeFunction (&EditorNativeFunctions::generateEDO) },
        { "generateHarmonicSeries",       NativeFunction (&EditorNativeFunctions::generateHarmonicSeries) },
        { "generateRank2",                NativeFunction (&EditorNativeFunctions::generateRank2) },
        { "applyGeneratedScale",          bind (&EditorNativeFunctions::applyGeneratedScale) },
        { "getEmbeddedTuningList",        NativeFunction (&EditorNativeFunctions::getEmbeddedTuningList) },
        { "getEmbeddedTuningCategories",  NativeFunction (&EditorNativeFunctions::getEmbeddedTuningCategories) },
        { "loadEmbeddedTuning",           bind (&EditorNativeFunctions::loadEmbeddedTuning) },
        { "exportTuningHTML",             bind (&EditorNativeFunctions::exportTuningHTML) },
    };
    // clang-format on
}

void EditorNativeFunctions::setDialogLauncher (DialogLauncher launcher)
{
    dialogLauncher = std::move (launcher);
}

void EditorNativeFunctions::setProblemReporter (ProblemReporter reporter)
{
    problemReporter = std::move (reporter);
}

void EditorNativeFunctions::reportProblem (const juce::String& message) const
{
    if (problemReporter != nullptr)
        problemReporter (message);
}

juce::RangedAudioParameter& EditorNativeFunctions::hostParameter (const char* parameterID) const
{
    auto* parameter = audioProcessor.getParameterTree().getParameter (parameterID);
    jassert (parameter != nullptr); // one of the processor's own tuning parameters
    return *parameter;
}

juce::File EditorNativeFunctions::getDocumentsFolder()
{
    // On Windows JUCE asks the shell for CSIDL_PERSONAL without creating it and gives the
    // empty File when the shell reports no folder.
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
}

//==============================================================================
void EditorNativeFunctions::sendMidiNote (const Arguments& args, Completion completion)
{
    if (args.size() < 3)
        return completion ({});

    const auto note = juce::jlimit (0, 127, intArgument (args[0]));
    const auto velocity = floatArgument (args[1]);
    const auto on = static_cast<bool> (args[2]);

    audioProcessor.setNoteHeld (note, on);
    pageHeldNotes.set ((size_t) note, on);

    // The note reaches the synthesiser as MIDI on the audio thread with the next block. A MIDI
    // note-on needs a velocity of at least 1 (of 127); 0 would be a note-off.
    if (on)
        audioProcessor.queuePageNoteOn (note, juce::jlimit (1.0f / 127.0f, 1.0f, velocity));
    else
        audioProcessor.queuePageNoteOff (note);

    completion ({});
}

void EditorNativeFunctions::getTuningIntervals (const Arguments&, Completion completion)
{
    completion (makeScaleListText (audioProcessor.getTuningEngine().getScaleIntervals()));
}

void EditorNativeFunctions::applyScaleFromJson (const juce::var& json, const juce::String& name, const Completion& completion)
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

void EditorNativeFunctions::setTuningIntervals (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    applyScaleFromJson (args[0], "Custom", completion);
}

void EditorNativeFunctions::getTuningName (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getScaleName());
}

void EditorNativeFunctions::setSingleInterval (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion (failed);

    // The engine judges the index: one outside the scale changes no value. It refuses a NaN or an
    // infinity, which a text argument can spell.
    completion (audioProcessor.getTuningEngine().setScaleDegree (intArgument (args[0]), static_cast<double> (args[1])));
}

void EditorNativeFunctions::setSingleIntervalEncoded (const Arguments& args, Completion completion)
{
    setSingleInterval (args, std::move (completion));
}

void EditorNativeFunctions::setTonicNote (const Arguments& args, Completion completion)
{
    if (args.size() < 1)
        return completion (failed);

    audioProcessor.getTuningEngine().setTonic (intArgument (args[0]));
    completion (succeeded);
}

void EditorNativeFunctions::getTonicNote (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getTonic());
}

void EditorNativeFunctions::getOctaveStretch (const Arguments&, Completion completion)
{
    completion (static_cast<double> (audioProcessor.getTuningEngine().getOctaveStretch()));
}

void EditorNativeFunctions::setOctaveStretch (const Arguments& args, Completion completion)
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

void EditorNativeFunctions::getMasterTune (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getMasterTune());
}

void EditorNativeFunctions::setMasterTune (const Arguments& args, Completion completion)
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

void EditorNativeFunctions::setTemperamentPreset (const Arguments& args, Completion completion)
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

void EditorNativeFunctions::getTemperamentPreset (const Arguments&, Completion completion)
{
    completion (audioProcessor.getTuningEngine().getTemperamentPreset());
}

void EditorNativeFunctions::generateEDO (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion ({});

    completion (makeScaleListText (makeEqualDivisionScale (intArgument (args[0]),
                                                           static_cast<double> (args[1]))));
}

void EditorNativeFunctions::generateHarmonicSeries (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion ({});

    completion (makeScaleListText (makeHarmonicSeriesScale (intArgument (args[0]),
                                                            intArgument (args[1]))));
}

void EditorNativeFunctions::generateRank2 (const Arguments& args, Completion completion)
{
    if (args.size() < 3)
        return completion ({});

    completion (makeScaleListText (makeGeneratorScale (static_cast<double> (args[0]),
                                                       static_cast<double> (args[1]),
                                                       intArgument (args[2]))));
}

void EditorNativeFunctions::applyGeneratedScale (const Arguments& args, Completion completion)
{
    if (args.size() < 2)
        return completion (failed);

    applyScaleFromJson (args[0], args[1].toString(), completion);
}

void EditorNativeFunctions::getEmbeddedTuningList (const Arguments&, Completion completion)
{
    completion (makeEmbeddedTuningListText());
}

void EditorNativeFunctions::getEmbeddedTuningCategories (const Arguments&, Completion completion)
{
    completion (makeEmbeddedTuningCategoriesText());
}

void EditorNativeFunctions::loadEmbeddedTuning (const Arguments& args, Completion completion)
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

//==============================================================================
void EditorNativeFunctions::getPresetList (const Arguments&, Completion completion)
{
    completion (makeNameArray (audioProcessor.getPresetManager().getAllPresetNames()));
}

void EditorNativeFunctions::getPresetListWithCategories (const Arguments&, Completion completion)
{
    auto object = std::make_unique<juce::DynamicObject>();

    for (const auto& [category, names] : audioProcessor.getPresetManager().getPresetsByCategory())
        object->setProperty (juce::Identifier (category), makeNameArray (names));

    completion (juce::var (object.release()));
}

void EditorNativeFunctions::getCurrentPreset (const Arguments&, Completion completion)
{
    completion (audioProcessor.getPresetManager().getCurrentPresetName());
}

void EditorNativeFunctions::loadPreset (const Arguments& args, Completion completion)
{
    if (args.size() < 1 || ! args[0].isString())
        return completion (failed);

    const auto name = args[0].toString();
    completion (loadPresetReported (name, [&]
                                    { return audioProcessor.getPresetManager().loadPreset (name); }));
}

void EditorNativeFunctions::loadPresetFromCategory (const Arguments& args, Completion completion)
{
    if (args.size() < 2 || ! args[0].isString() || ! args[1].isString())
        return completion (failed);

    const auto category = args[0].toString(), name = args[1].toString();
    completion (loadPresetReported (name, [&]
                                    { return audioProcessor.getPresetManager().loadFactoryPreset (category, name); }));
}

bool EditorNativeFunctions::loadPresetReported (const juce::String& name, const std::function<bool()>& load)
{
    if (load())
        return true;

    // The preset manager cannot tell a damaged file from one that went since the list was read.
    reportProblem ("Refused preset \"" + name + "\": its file is missing or is not a valid preset");
    return false;
}

void EditorNativeFunctions::savePreset (const Arguments& args, Completion completion)
{
    if (args.size() < 1 || ! args[0].isString())
        return completion (failed);

    completion (audioProcessor.getPresetManager().savePreset (args[0].toString()));
}

void EditorNativeFunctions::selectNeighbourPreset (Step step, const Completion& completion)
{
    auto& presets = audioProcessor.getPresetManager();

    if (presets.getListedPresetNames().isEmpty())
        presets.refreshPresetList();

    if (presets.getListedPresetNames().isEmpty())
        return completion (presets.getCurrentPresetName());

    const auto count = presets.getListedPresetNames().size();
    const auto current = presets.getListedPresetNames().indexOf (presets.getCurrentPresetName()); // exact match, -1 when absent

    const auto picked = step == Step::next ? (current >= 0 ? (current + 1) % count : 0)
                                           : (count - 1 + juce::jmax (current, 0)) % count;

    // Copied first: loading may refresh the list it comes from.
    const auto name = presets.getListedPresetNames()[picked];

    // A preset removed since the list was read does not load; the next step then walks the
    // folders as they are now.
    if (! loadPresetReported (name, [&]
                              { return presets.loadPreset (name); }))
        presets.refreshPresetList();

    // The name of the preset that is loaded now: the picked one, or the unchanged current one
    // when the pick did not load, so the page never shows a preset that is not playing.
    completion (presets.getCurrentPresetName());
}

void EditorNativeFunctions::selectNextPreset (const Arguments&, Completion completion)
{
    selectNeighbourPreset (Step::next, completion);
}

void EditorNativeFunctions::selectPreviousPreset (const Arguments&, Completion completion)
{
    selectNeighbourPreset (Step::previous, completion);
}

void EditorNativeFunctions::savePresetWithDialog (const Arguments&, Completion completion)
{
    openFileDialog (presetChooser,
                    { "Save Preset", audioProcessor.getPresetManager().getPresetsRootFolder().getChildFile ("User"), "*.json", saveFlags },
                    &EditorNativeFunctions::finishSavePresetWithDialog, std::move (completion));
}

void EditorNativeFunctions::loadPresetFromFile (const Arguments&, Completion completion)
{
    openFileDialog (presetChooser,
                    { "Load Preset", audioProcessor.getPresetManager().getPresetsRootFolder(), "*.json", openFlags },
                    &EditorNativeFunctions::finishLoadPresetFromFile, std::move (completion));
}

//==============================================================================
void EditorNativeFunctions::loadScalaFile (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser, { "Load Scala File", getDocumentsFolder(), "*.scl", openFlags },
                    &EditorNativeFunctions::finishLoadScalaFile, std::move (completion));
}

void EditorNativeFunctions::saveScalaFile (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser,
                    { "Save Scala File", getDocumentsFolder().getChildFile ("scale.scl"), "*.scl", saveFlags },
                    &EditorNativeFunctions::finishSaveScalaFile, std::move (completion));
}

void EditorNativeFunctions::loadKBMFile (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser, { "Load Keyboard Mapping", getDocumentsFolder(), "*.kbm", openFlags },
                    &EditorNativeFunctions::finishLoadKBMFile, std::move (completion));
}

void EditorNativeFunctions::saveKBMFile (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser,
                    { "Save Keyboard Mapping", getDocumentsFolder().getChildFile ("mapping.kbm"), "*.kbm", saveFlags },
                    &EditorNativeFunctions::finishSaveKBMFile, std::move (completion));
}

void EditorNativeFunctions::exportTuningHTML (const Arguments&, Completion completion)
{
    openFileDialog (tuningFileChooser,
                    { "Export Tuning Documentation", getDocumentsFolder().getChildFile ("tuning-export.html"), "*.html", saveFlags },
                    &EditorNativeFunctions::finishExportTuningHTML, std::move (completion));
}

void EditorNativeFunctions::openFileDialog (std::shared_ptr<juce::FileChooser>& slot, const FileDialog& dialog,
                                            Finisher finish, Completion completion)
{
    // Replacing the slot releases the previous chooser; a released chooser never calls back.
    slot = std::make_shared<juce::FileChooser> (dialog.title, dialog.startLocation, dialog.pattern);

    dialogLauncher (*slot, dialog, [this, finish, completion = std::move (completion)] (const juce::FileChooser& chooser)
                    { (this->*finish) (chooser.getResult(), completion); });
}

//==============================================================================
void EditorNativeFunctions::finishSavePresetWithDialog (const juce::File& result, const Completion& completion)
{
    if (result.getFullPathName().isEmpty())
        return completion (juce::String());

    // Only the name is taken: the preset always goes into the User folder, whatever
    // folder the dialog ended in.
    auto& presets = audioProcessor.getPresetManager();
    presets.savePreset (result.getFileNameWithoutExtension());
    completion (presets.getCurrentPresetName());
}

void EditorNativeFunctions::finishLoadPresetFromFile (const juce::File& result, const Completion& completion)
{
    if (result == juce::File())
        return completion (juce::String());

    auto& presets = audioProcessor.getPresetManager();

    if (! presets.loadPresetFromFile (result))
        reportProblem (refusedFileText ("preset file", result, result.existsAsFile() ? "it is not a valid preset" : "there is no such file"));

    completion (presets.getCurrentPresetName());
}

void EditorNativeFunctions::finishLoadScalaFile (const juce::File& result, const Completion& completion)
{
    auto& engine = audioProcessor.getTuningEngine();

    if (result == juce::File())
        return completion ({});

    if (juce::String problem; ! engine.loadSclFileWithReason (result, problem))
    {
        reportProblem (refusedFileText ("Scala file", result, problem));
        return completion ({});
    }

    completion (engine.getScaleName());
}

void EditorNativeFunctions::finishLoadKBMFile (const juce::File& result, const Completion& completion)
{
    if (result == juce::File())
        return completion (failed);

    if (juce::String problem; ! audioProcessor.getTuningEngine().loadKbmFileWithReason (result, problem))
    {
        reportProblem (refusedFileText ("keyboard mapping", result, problem));
        return completion (failed);
    }

    completion (succeeded);
}

void EditorNativeFunctions::finishSaveScalaFile (const juce::File& result, const Completion& completion)
{
    writeChosenFile (
        result, [this]
        { return audioProcessor.getTuningEngine().exportScl(); },
        completion);
}

void EditorNativeFunctions::finishSaveKBMFile (const juce::File& result, const Completion& completion)
{
    writeChosenFile (
        result, [this]
        { return audioProcessor.getTuningEngine().exportKbm(); },
        completion);
}

void EditorNativeFunctions::finishExportTuningHTML (const juce::File& result, const Completion& completion)
{
    writeChosenFile (
        result, [this]
        { return writeTuningDocumentHtml (audioProcessor.getTuningEngine(), "Zelvane"); },
        completion);
}

void EditorNativeFunctions::writeChosenFile (const juce::File& result, const std::function<juce::String()>& makeText,
                                             const Completion& completion)
{
    if (result.getFullPathName().isEmpty())
        return completion (failed);

    // replaceWithText's defaults: UTF-8 without a byte-order mark, CR LF line ends, written to a
    // hidden temporary file beside the target that then replaces it. A failed write is reported.
    completion (result.replaceWithText (makeText()));
}

} // namespace zelvane
