#include "editor/ZelvaneAudioProcessorEditor.h"

#include "editor/EditorResources.h"
#include "processor/ZelvaneAudioProcessor.h"

namespace zelvane
{

namespace
{
constexpr int editorWidth = 800;
constexpr int editorHeight = 600;
constexpr int timerIntervalMs = 33;

// Sent by the page once its tuning panel is ready to hear the timer's reports.
const juce::Identifier pageReadyEvent { "tuningPanelReady" };

// Sent to the page with a short text that names what was refused and why.
const juce::Identifier problemEvent { "showProblem" };

juce::RangedAudioParameter& parameterFor (ZelvaneAudioProcessor& processor, const char* parameterID)
{
    auto* parameter = processor.getParameterTree().getParameter (parameterID);
    jassert (parameter != nullptr); // every relay ID is one of the 45 parameter IDs
    return *parameter;
}
} // namespace

ZelvaneAudioProcessorEditor::ZelvaneAudioProcessorEditor (ZelvaneAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      audioProcessor (p),
      nativeFunctions (p, presetChooser, tuningFileChooser)
{
    for (size_t i = 0; i < numSliderRelays; ++i)
        sliderRelays[i] = std::make_unique<juce::WebSliderRelay> (sliderRelayIDs[i]);

    for (size_t i = 0; i < numComboBoxRelays; ++i)
        comboBoxRelays[i] = std::make_unique<juce::WebComboBoxRelay> (comboBoxRelayIDs[i]);

    auto options = juce::WebBrowserComponent::Options {}
#if JUCE_WINDOWS
                       .withBackend (juce::WebBrowserComponent::Options::Backend::webview2)
                       .withWinWebView2Options (juce::WebBrowserComponent::Options::WinWebView2 {}
                                                    .withUserDataFolder (juce::File::getSpecialLocation (juce::File::tempDirectory)))
#endif
                       .withNativeIntegrationEnabled()
                       .withResourceProvider ([this] (const juce::String& path)
                                              { return getResource (path); })
                       .withEventListener (pageReadyEvent, [this] (const juce::var&)
                                           { pageReport.pageStarted = true; });

    for (auto& relay : sliderRelays)
        options = options.withOptionsFrom (*relay);

    for (auto& relay : comboBoxRelays)
        options = options.withOptionsFrom (*relay);

    for (auto& [name, function] : nativeFunctions.makeNativeFunctions())
        options = options.withNativeFunction (name, std::move (function));

    webView = std::make_unique<juce::WebBrowserComponent> (options);

    for (size_t i = 0; i < numSliderRelays; ++i)
        sliderAttachments[i] = std::make_unique<juce::WebSliderParameterAttachment> (
            parameterFor (audioProcessor, sliderRelayIDs[i]), *sliderRelays[i], nullptr);

    for (size_t i = 0; i < numComboBoxRelays; ++i)
        comboBoxAttachments[i] = std::make_unique<juce::WebComboBoxParameterAttachment> (
            parameterFor (audioProcessor, comboBoxRelayIDs[i]), *comboBoxRelays[i], nullptr);

    // Only the slider relays hold a gesture open across events; a choice is one whole gesture.
    for (size_t i = 0; i < numSliderRelays; ++i)
        pageGestures.watch (*sliderRelays[i], parameterFor (audioProcessor, sliderRelayIDs[i]));

    nativeFunctions.setProblemReporter ([this] (const juce::String& message)
                                        {
                                            if (webView != nullptr)
                                                webView->emitEventIfBrowserIsVisible (problemEvent, message); });

    addAndMakeVisible (*webView);
    webView->goToURL (juce::WebBrowserComponent::getResourceProviderRoot());

    setSize (editorWidth, editorHeight);
    startTimer (timerIntervalMs);
}

ZelvaneAudioProcessorEditor::~ZelvaneAudioProcessorEditor()
{
    // No tick may reach a web view that is being torn down; the members then go in
    // reverse declaration order, pageGestures ending what the page's drags left open.
    stopTimer();
}

void ZelvaneAudioProcessorEditor::paint (juce::Graphics&)
{
}

void ZelvaneAudioProcessorEditor::resized()
{
    if (webView != nullptr)
        webView->setBounds (getLocalBounds());
}

std::optional<juce::WebBrowserComponent::Resource> ZelvaneAudioProcessorEditor::getResource (const juce::String& path)
{
    return getEditorResource (path);
}

void ZelvaneAudioProcessorEditor::timerCallback()
{
    for (const auto& script : makeTimerScripts (audioProcessor, pageReport))
        webView->evaluateJavascript (script);
}

} // namespace zelvane
