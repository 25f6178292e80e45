/*
 * Checks how the editor's web relays map onto the processor's parameters, and how page slider
 * events turn into host gestures. The first two tests compare the editor's static slider and
 * combo-box relay ID lists with the processor's parameter IDs and with a fixed page order.
 * PageSlider wires a WebSliderRelay and an attachment to one parameter and feeds it the same event
 * objects the page posts, while HostView records what a host listener sees. The gesture tests
 * drive drags through PageSlider, sometimes with PageGestures watching, and compare the recorded
 * begin, value and end sequences. The tuning test also round-trips the processor state.
 */
#include "EditorTestSupport.h"

#include "editor/PageGestures.h"
#include "editor/ZelvaneAudioProcessorEditor.h"

#include <cmath>
#include <map>
#include <set>
#include <vector>

namespace zelvane
{

// Multisets are used so that an ID relayed twice, or published twice, makes the two sides differ
// instead of collapsing. A parameter with no relay, or a relay with no parameter, also breaks the
// equality at the end.
TEST (EditorRelays, CoverEveryParameterOnceAndOnlyChoicesUseComboBoxes)
{
    ScratchHome home;
    ZelvaneAudioProcessor processor;

    std::multiset<juce::String> relayed;

    for (auto* id : ZelvaneAudioProcessorEditor::sliderRelayIDs)
    {
        relayed.insert (id);
        auto* parameter = processor.getParameterTree().getParameter (id);
        // A missing parameter aborts the test here. Without this check a null pointer would pass
        // the choice check below, since a dynamic_cast of null yields null.
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr) << id << " is a choice";
    }

    for (auto* id : ZelvaneAudioProcessorEditor::comboBoxRelayIDs)
    {
        relayed.insert (id);
        // A missing ID fails here through the cast itself: a null parameter casts to null, just as
        // a non-choice parameter does.
        EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (processor.getParameterTree().getParameter (id)), nullptr) << id;
    }

    std::multiset<juce::String> published;

    for (auto* id : ZelvaneAudioProcessor::parameterIDs)
        published.insert (id);

    EXPECT_EQ (relayed, published);
}

// Compared as vectors, so both membership and order are fixed; moving a control on the page means
// editing these lists too.
TEST (EditorRelays, ComeInThePageOrder)
{
    const std::vector<juce::String> sliders {
        "strikePosition", "malletHardness", "damping", "overtoneBrightness", "acousticBrightness", "airAbsorption",
        "airAbsorptionTime", "inharmonicity", "bloomSpeed", "bloomAmount", "bloomFineEnabled", "bloomSpeedLow",
        "bloomSpeedMid", "bloomSpeedHigh", "bloomAmountLow", "bloomAmountMid", "bloomAmountHigh", "shimmer",
        "unisonCount", "unisonDetune", "octaveBlendSub", "octaveBlendOct", "stereoSpread", "partialTuning",
        "pitchEnvelope", "pitchEnvTime", "nonlinearEffects", "attackLevel", "humanize", "lpFilterEnabled",
        "lpFilterCutoff", "highFidelity", "reverbMix", "outputGain", "strikeTime", "brilliance", "bodyTime",
        "humSustain", "tuning_masterTune", "tuning_octaveStretch", "tuning_pitchBendRange"
    };
    const std::vector<juce::String> comboBoxes { "material", "strikeNoiseChar", "velocityCurve", "tuning_temperamentPreset" };

    EXPECT_EQ (std::vector<juce::String> (ZelvaneAudioProcessorEditor::sliderRelayIDs.begin(),
                                          ZelvaneAudioProcessorEditor::sliderRelayIDs.end()),
               sliders);
    EXPECT_EQ (std::vector<juce::String> (ZelvaneAudioProcessorEditor::comboBoxRelayIDs.begin(),
                                          ZelvaneAudioProcessorEditor::comboBoxRelayIDs.end()),
               comboBoxes);
}

namespace
{
/** One page control as the editor wires it: the relay named by the parameter's ID, its attachment,
    and the listener the web view hands the page's events for that relay to. */
class PageSlider
{
public:
    // Builds the relay's options as the web view would, and keeps the listener registered for the
    // event ID "__juce__slider" followed by the parameter ID. If none matches, deliver stays empty
    // and every later send fails its assertion. The attachment is given no undo manager.
    PageSlider (ZelvaneAudioProcessor& processor, const char* parameterID)
        : relay (parameterID),
          attachment (*processor.getParameterTree().getParameter (parameterID), relay, nullptr)
    {
        const auto options = relay.buildOptions ({});

        for (const auto& [eventId, listener] : options.getEventListeners())
            if (eventId.toString() == juce::String ("__juce__slider") + parameterID)
                deliver = listener;
    }

    /** What the page's slider state sends for one drag: its start, each value, its end. */
    void drag (std::initializer_list<double> values)
    {
        // Each drag is bracketed by a start and an end. The host therefore sees one begin, one
        // value change per element and one end.
        startDrag();

        for (const auto value : values)
            moveTo (value);

        endDrag();
    }

    void startDrag() { send ("sliderDragStarted"); }
    void moveTo (double value) { send ("valueChanged", value); }
    void endDrag() { send ("sliderDragEnded"); }

    // Declared before attachment, so it is built before, and destroyed after, the attachment that
    // refers to it. It is public so that PageGestures can watch it.
    juce::WebSliderRelay relay;

private:
    // Builds the event object the page's slider state posts. eventType is always set; value is set
    // only when one is given, since start and end events carry none.
    void send (const char* eventType, juce::var value = {})
    {
        // ASSERT_TRUE in a void helper returns only from send, so the test goes on but is already
        // marked failed.
        ASSERT_TRUE (deliver != nullptr);
        auto event = std::make_unique<juce::DynamicObject>();
        event->setProperty ("eventType", eventType);

        if (! value.isVoid())
            event->setProperty ("value", value);

        // The var takes reference-counted ownership of the released DynamicObject.
        deliver (juce::var (event.release()));
    }

    juce::WebSliderParameterAttachment attachment;
    juce::WebBrowserComponent::NativeEventListener deliver;
};

/** What a host sees of one parameter: "begin", "end" and each value change. */
struct HostView : juce::AudioProcessorParameter::Listener
{
    // Values are recorded as the float's string form. Expected lists must therefore build their
    // strings from the same float expressions, such as 32.0f / 80.0f, to match exactly.
    void parameterValueChanged (int, float value) override { seen.add (juce::String (value)); }
    void parameterGestureChanged (int, bool starting) override { seen.add (starting ? "begin" : "end"); }
    juce::StringArray seen;
};
} // namespace

TEST (EditorRelays, TuningSetOnlyThroughThePageIsOneGesturePerDragAndRestoresWithTheSameFrequencies)
{
    ScratchHome home;
    ZelvaneAudioProcessor processor;
    auto& masterTune = *processor.getParameterTree().getParameter ("tuning_masterTune");
    auto& octaveStretch = *processor.getParameterTree().getParameter ("tuning_octaveStretch");

    HostView masterTuneView, octaveStretchView;
    // Listeners are added before the PageSliders exist and removed only after they are destroyed,
    // so the record includes anything sent while they are torn down.
    masterTune.addListener (&masterTuneView);
    octaveStretch.addListener (&octaveStretchView);

    {
        // Scoped so that both sliders and their attachments are gone before the listeners are
        // removed.
        PageSlider knob (processor, "tuning_masterTune"), stretch (processor, "tuning_octaveStretch");
        knob.drag ({ 439.5, 436.0, 432.0 });
        stretch.drag ({ 1.02, 1.05 });
    }

    masterTune.removeListener (&masterTuneView);
    octaveStretch.removeListener (&octaveStretchView);

    // Normalised values: (432 - 400) / 80, (1.05 - 0.95) / 0.3.
    const juce::StringArray knobGesture { "begin", juce::String (39.5f / 80.0f), juce::String (36.0f / 80.0f),
                                          juce::String (32.0f / 80.0f), "end" };
    // The first value is (439.5 - 400) / 80 = 0.49375, which is why it is written as 39.5f /
    // 80.0f.
    EXPECT_EQ (masterTuneView.seen, knobGesture) << masterTuneView.seen.joinIntoString (" ");
    // The stretch values are not compared as text; only exactly two changes between begin and end
    // are required.
    ASSERT_EQ (octaveStretchView.seen.size(), 4) << octaveStretchView.seen.joinIntoString (" ");
    EXPECT_EQ (octaveStretchView.seen[0], "begin");
    EXPECT_EQ (octaveStretchView.seen[3], "end");

    // The engine follows the parameters.
    EXPECT_EQ (processor.getTuningEngine().getMasterTune(), 432.0);
    EXPECT_NEAR (processor.getTuningEngine().getOctaveStretch(), 1.05f, 1.0e-6f);
    // Note 69 sounds at the master tune, 432 Hz.
    EXPECT_NEAR (processor.getTuningEngine().getFrequencyForNote (69), 432.0, 1.0e-9);
    // Twelve notes up with a stretch of 1.05 gives 432 * 2^1.05, about 894.5 Hz, rather than a
    // plain 864.
    EXPECT_NEAR (processor.getTuningEngine().getFrequencyForNote (81), 432.0 * std::pow (2.0, 1.05), 1.0e-3);

    juce::MemoryBlock state;
    processor.getStateInformation (state);

    ZelvaneAudioProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());

    // A fresh processor must rebuild identical frequencies for all 128 notes from the saved state
    // alone; equality is exact, with no tolerance.
    for (int note = 0; note < 128; ++note)
        EXPECT_EQ (fresh.getTuningEngine().getFrequencyForNote (note), processor.getTuningEngine().getFrequencyForNote (note)) << note;
}

// PageGestures, destroyed at the end of the inner scope, must end a gesture only for a relay whose
// page drag was still open.
TEST (EditorRelays, ClosingTheEditorEndsEveryGestureItsPageLeftOpenAndNoOther)
{
    ScratchHome home;
    ZelvaneAudioProcessor processor;
    auto& tree = processor.getParameterTree();
    const char* const ids[] { "tuning_masterTune", "tuning_octaveStretch", "damping", "shimmer" };

    std::map<juce::String, HostView> views;

    for (auto* id : ids)
        tree.getParameter (id)->addListener (&views[id]);

    {
        // The sliders are declared before gestures, so gestures is destroyed first and still
        // reaches live relays when it ends open drags.
        PageSlider knob (processor, ids[0]), stretch (processor, ids[1]), damping (processor, ids[2]), shimmer (processor, ids[3]);
        PageGestures gestures; // as the editor holds it: gone before the relays
        gestures.watch (knob.relay, *tree.getParameter (ids[0]));
        gestures.watch (stretch.relay, *tree.getParameter (ids[1]));
        gestures.watch (damping.relay, *tree.getParameter (ids[2]));
        gestures.watch (shimmer.relay, *tree.getParameter (ids[3]));

        // The editor closes in the middle of a knob drag; a stretch drag had ended before. The page
        // ended a damping drag it never began, and then began one that it left open: the host is
        // owed exactly one end for it.
        knob.startDrag();
        knob.moveTo (436.0);
        stretch.drag ({ 1.02 });
        damping.endDrag();
        damping.startDrag();
        damping.moveTo (0.4);

        // Checked inside the scope, so the knob's end must come from the close and not from
        // anything before it.
        EXPECT_EQ (views[ids[0]].seen.joinIntoString (" "), "begin " + juce::String (36.0f / 80.0f)) << "ended before the close";
    }

    for (auto* id : ids)
        tree.getParameter (id)->removeListener (&views[id]);

    EXPECT_EQ (views[ids[0]].seen, (juce::StringArray { "begin", juce::String (36.0f / 80.0f), "end" }));
    EXPECT_EQ (views[ids[1]].seen.size(), 3) << views[ids[1]].seen.joinIntoString (" ");
    EXPECT_EQ (views[ids[1]].seen[2], "end");
    // The unmatched end reaches the host as sent, and the drag left open is closed exactly once at
    // teardown.
    EXPECT_EQ (views[ids[2]].seen, (juce::StringArray { "end", "begin", juce::String (0.4f), "end" }));
    // Shimmer received no event, so closing must not produce a begin and end pair for it.
    EXPECT_TRUE (views[ids[3]].seen.isEmpty()) << views[ids[3]].seen.joinIntoString (" ");
}

} // namespace zelvane
