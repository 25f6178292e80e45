#pragma once

// The scripts the editor's timer sends to the page on each tick: meter levels, note-on and
// note-off calls for held-note bits that changed, and the sounding notes with their frequencies,
// and a call that makes the tuning panel read the tuning again after it changed.
//
//     PageReport told;
//     for (auto& script : makeTimerScripts (processor, told))
//         webView.evaluateJavascript (script);
//     ...
//     told.pageStarted = true; // the page says it is ready: the next tick tells it everything

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace zelvane
{

class ZelvaneAudioProcessor;

/** Held-note words: bit n of word 0 is note n, bit n of word 1 is note 64 + n. */
using NoteMaskWords = std::array<uint64_t, 2>;

/** What the ticks have told the page so far. */
struct PageReport
{
    NoteMaskWords noteMasks {};      // the held-note words as last reported
    std::uint32_t tuningChanges = 0; // the tuning engine's shown-change count as last reported

    // Set when the page says that it is ready to hear the reports. Scripts sent before then found
    // none of its functions and were lost, so the next tick repeats every held note and makes the
    // panel read the tuning again.
    bool pageStarted = false;
};

/** The call that makes the tuning panel read the engine's scale, name and tonic again. */
juce::String makeTuningChangedScript();

/** Calls the page's meter function with each level as a percentage, capped at 100. */
juce::String makeMeterLevelsScript (float left, float right);

/** All note-on calls for bits set now but not before, then all note-off calls for bits set
    before but not now, each group in ascending note order; empty when nothing changed. */
juce::String makeNoteChangesScript (const NoteMaskWords& lastSent, const NoteMaskWords& now);

/** Calls the page's held-notes function with the notes and their frequencies (4 decimals). */
juce::String makeHeldNotesScript (const std::vector<int>& notes, const std::vector<double>& frequencies);

/** One tick's scripts in sending order: the meters, the note changes when there are any, the
    held notes, and the tuning call when the tuning changed. Reads each shared value of the
    processor once and records in told what it reported. After the page started, the note changes
    hold a note-on for every held note. */
juce::StringArray makeTimerScripts (ZelvaneAudioProcessor& processor, PageReport& told);

} // namespace zelvane
