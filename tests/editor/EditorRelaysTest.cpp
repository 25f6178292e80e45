#include "EditorTestSupport.h"

#include "editor/ZelvaneAudioProcessorEditor.h"

#include <set>

TEST (EditorRelays, CoverEveryParameterOnceAndOnlyChoicesUseComboBoxes)
{
    ScratchHome home;
    ZelvaneAudioProcessor processor;

    std::multiset<juce::String> relayed;

    for (auto* id : ZelvaneAudioProcessorEditor::sliderRelayIDs)
    {
        relayed.insert (id);
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (parameter), nullptr) << id << " is a choice";
    }

    for (auto* id : ZelvaneAudioProcessorEditor::comboBoxRelayIDs)
    {
        relayed.insert (id);
        EXPECT_NE (dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter (id)), nullptr) << id;
    }

    std::multiset<juce::String> published;

    for (auto* id : ZelvaneAudioProcessor::parameterIDs)
        published.insert (id);

    EXPECT_EQ (relayed, published);
}
