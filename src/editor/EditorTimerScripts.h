#pragma once

// The scripts the editor's timer sends to the page on each tick: meter levels, note-on and
// note-off calls for held-note bits that changed, and the sounding notes with their frequencies.
//
//     std::array<uint64_t, 2> lastSent {};
//     for (auto& script : makeTimerScripts (processor, lastSent))
//         webView.evaluateJavascript (script);

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

class ZelvaneAudioProcessor;

/** Held-note words: bit n of word 0 is note n, bit n of word 1 is note 64 + n. */
using NoteMaskWords = std::array<uint64_t, 2>;

/** Calls the page's meter function with each level as a percentage, capped at 100. */
juce::String makeMeterLevelsScript (float left, float right);

/** All note-on calls for bits set now but not before, then all note-off calls for bits set
    before but not now, each group in ascending note order; empty when nothing changed. */
juce::String makeNoteChangesScript (const NoteMaskWords& lastSent, const NoteMaskWords& now);

/** Calls the page's held-notes function with the notes and their frequencies (4 decimals). */
juce::String makeHeldNotesScript (const std::vector<int>& notes, const std::vector<double>& frequencies);

/** One tick's scripts in sending order: the meters, the note changes when there are any, and
    the held notes. Reads each shared value of the processor once and records the held-note
    words it saw in lastSentNoteMasks. */
juce::StringArray makeTimerScripts (ZelvaneAudioProcessor& processor, NoteMaskWords& lastSentNoteMasks);
