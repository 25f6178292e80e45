#pragma once

// The page keyboard's presses and releases on their way from the message thread to the audio
// thread: a fixed ring of events with one writer and one reader, so that neither side waits for
// the other or allocates.
//
//     queue.push (60, 100);                        // message thread: press key 60 at velocity 100
//     queue.push (60, 0);                          // and release it
//     queue.takeAll ([] (int note, juce::uint8 velocity) { ... }); // audio thread, in the order pushed

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace zelvane
{

class PageNoteQueue
{
public:
    /** Events the ring holds at once, far more than hands on a page can play between two blocks. */
    static constexpr int capacity = 1024;

    /** Queues a press (velocity 1..127) or a release (velocity 0) of a note 0..127. One thread only
        (the message thread). A full ring drops a press; a release is never lost: it waits beside
        the ring, and every later event waits behind it, so the order stays as played. */
    void push (int note, juce::uint8 velocity) noexcept
    {
        if (note < 0 || note > 127)
            return;

        if (releasesWaiting() || fifo.getFreeSpace() == 0)
        {
            if (velocity == 0)
                waitingReleases[(size_t) (note >> 6)].fetch_or (std::uint64_t { 1 } << (note & 63));

            return;
        }

        fifo.write (1).forEach ([&] (int index)
                                { events[(size_t) index] = { (juce::uint8) note, velocity }; });
    }

    /** Hands every queued event to play (note, velocity) in the order pushed, then the releases
        that waited beside the ring. One thread only (the audio thread). */
    template <typename Play>
    void takeAll (Play&& play) noexcept
    {
        fifo.read (fifo.getNumReady()).forEach ([&] (int index)
                                                { play ((int) events[(size_t) index].note, events[(size_t) index].velocity); });

        for (size_t word = 0; word < waitingReleases.size(); ++word)
            if (const auto bits = waitingReleases[word].exchange (0); bits != 0)
                for (int bit = 0; bit < 64; ++bit)
                    if (((bits >> bit) & 1u) != 0)
                        play ((int) word * 64 + bit, (juce::uint8) 0);
    }

private:
    struct Event
    {
        juce::uint8 note = 0, velocity = 0;
    };

    bool releasesWaiting() const noexcept { return waitingReleases[0].load() != 0 || waitingReleases[1].load() != 0; }

    juce::AbstractFifo fifo { capacity };
    std::array<Event, (size_t) capacity> events {};
    std::array<std::atomic<std::uint64_t>, 2> waitingReleases {};
};

} // namespace zelvane
