#pragma once

// The host gestures that the page's sliders have begun and not yet ended. A page that goes away
// in the middle of a drag (the editor closes) never sends its gesture's end, and the host would
// take the parameter as being edited until it quits; so whatever is still open when this object
// goes is ended then.
//
//     PageGestures gestures;
//     gestures.watch (relay, parameter);   // the parameter the relay's attachment moves
//     ...                                  // the page drags; the editor closes
//     // the destructor ends every gesture the page left open

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <vector>

namespace zelvane
{

class PageGestures : private juce::WebSliderRelay::Listener
{
public:
    PageGestures() = default;

    /** Ends the open gestures (endOpenGestures) and stops listening. The relays must still exist. */
    ~PageGestures() override;

    /** Counts the gestures the relay's page slider begins and ends on the parameter. */
    void watch (juce::WebSliderRelay& relay, juce::AudioProcessorParameter& parameter);

    /** Ends, on its parameter, every gesture that was begun and not ended. */
    void endOpenGestures();

private:
    void sliderValueChanged (juce::WebSliderRelay*) override {}
    void sliderDragStarted (juce::WebSliderRelay*) override;
    void sliderDragEnded (juce::WebSliderRelay*) override;
    void initialUpdateRequested (juce::WebSliderRelay*) override {}

    struct Watched
    {
        juce::WebSliderRelay* relay;
        juce::AudioProcessorParameter* parameter;
        int open = 0;
    };

    Watched* find (juce::WebSliderRelay*);

    std::vector<Watched> watched;

    JUCE_DECLARE_NON_COPYABLE (PageGestures)
};

} // namespace zelvane
