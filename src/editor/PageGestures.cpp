#include "editor/PageGestures.h"

namespace zelvane
{

PageGestures::~PageGestures()
{
    endOpenGestures();

    for (auto& entry : watched)
        entry.relay->removeListener (this);
}

void PageGestures::watch (juce::WebSliderRelay& relay, juce::AudioProcessorParameter& parameter)
{
    watched.push_back ({ &relay, &parameter });
    relay.addListener (this);
}

void PageGestures::endOpenGestures()
{
    for (auto& entry : watched)
        for (; entry.open > 0; --entry.open)
            entry.parameter->endChangeGesture();
}

PageGestures::Watched* PageGestures::find (juce::WebSliderRelay* relay)
{
    for (auto& entry : watched)
        if (entry.relay == relay)
            return &entry;

    return nullptr;
}

void PageGestures::sliderDragStarted (juce::WebSliderRelay* relay)
{
    if (auto* entry = find (relay))
        ++entry->open;
}

void PageGestures::sliderDragEnded (juce::WebSliderRelay* relay)
{
    // The page may end a drag it never began; the attachment passes that end on, and it closes
    // nothing that is counted here.
    if (auto* entry = find (relay); entry != nullptr && entry->open > 0)
        --entry->open;
}

} // namespace zelvane
