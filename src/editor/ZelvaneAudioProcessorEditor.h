#pragma once

#include "editor/EditorNativeFunctions.h"
#include "editor/EditorTimerScripts.h"
#include "editor/PageGestures.h"
#include "processor/ParameterCatalogue.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>
#include <optional>

namespace zelvane
{

class ZelvaneAudioProcessor;

/** The plug-in's 800 x 600 window: one web view showing the embedded page, which drives the
    parameters through relays, calls the native functions, and gets meters and held notes
    from a 33 ms timer. */
class ZelvaneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::Timer
{
public:
    /** Parameters the page drives through slider relays (the on/off and integer ones included). */
    static constexpr auto& sliderRelayIDs = zelvane::sliderRelayIDs;

    /** The four choice parameters, driven through combo-box relays. */
    static constexpr auto& comboBoxRelayIDs = zelvane::comboBoxRelayIDs;

    static constexpr size_t numSliderRelays = sliderRelayIDs.size();
    static constexpr size_t numComboBoxRelays = comboBoxRelayIDs.size();

    explicit ZelvaneAudioProcessorEditor (ZelvaneAudioProcessor&);
    ~ZelvaneAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The page's files from memory; see getEditorResource. */
    std::optional<juce::WebBrowserComponent::Resource> getResource (const juce::String& path);

private:
    void timerCallback() override;

    // Declaration order is destruction order in reverse: the attachments and the web view
    // go before the relays they use, the choosers before the functions they call back.
    ZelvaneAudioProcessor& audioProcessor;

    // One relay per parameter, named by its ID, in the order of sliderRelayIDs and comboBoxRelayIDs.
    std::array<std::unique_ptr<juce::WebSliderRelay>, numSliderRelays> sliderRelays;
    std::array<std::unique_ptr<juce::WebComboBoxRelay>, numComboBoxRelays> comboBoxRelays;

    // Goes before the relays it listens to, and ends the gestures the page left open.
    PageGestures pageGestures;

    // Holds only references; the web view's functions and the dialog callbacks call into it.
    EditorNativeFunctions nativeFunctions;

    std::unique_ptr<juce::WebBrowserComponent> webView;

    // Array elements are destroyed last first, so the attachments go in reverse creation order.
    std::array<std::unique_ptr<juce::WebSliderParameterAttachment>, numSliderRelays> sliderAttachments;
    std::array<std::unique_ptr<juce::WebComboBoxParameterAttachment>, numComboBoxRelays> comboBoxAttachments;

    PageReport pageReport;

    std::shared_ptr<juce::FileChooser> presetChooser;
    std::shared_ptr<juce::FileChooser> tuningFileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZelvaneAudioProcessorEditor)
};

} // namespace zelvane
