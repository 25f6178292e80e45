#include "editor/EditorTimerScripts.h"

#include "editor/PageNumbers.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <algorithm>

namespace
{
int meterPercent (float level)
{
    return static_cast<int> (std::min (level, 1.0f) * 100.0f);
}

void appendNoteCalls (juce::String& script, const NoteMaskWords& bits, const char* format)
{
    for (int word = 0; word < 2; ++word)
        for (int bit = 0; bit < 64; ++bit)
            if ((bits[(size_t) word] >> bit) & 1u)
                script += juce::String::formatted (format, word * 64 + bit);
}
} // namespace

juce::String makeMeterLevelsScript (float left, float right)
{
    return juce::String::formatted ("if (window.updateMeterLevels) window.updateMeterLevels(%d, %d);",
                                    meterPercent (left), meterPercent (right));
}

juce::String makeNoteChangesScript (const NoteMaskWords& lastSent, const NoteMaskWords& now)
{
    NoteMaskWords pressed {}, released {};

    for (size_t word = 0; word < 2; ++word)
    {
        pressed[word] = now[word] & ~lastSent[word];
        released[word] = lastSent[word] & ~now[word];
    }

    juce::String script;
    appendNoteCalls (script, pressed, "if(window.tuningNoteOn)window.tuningNoteOn(%d);");
    appendNoteCalls (script, released, "if(window.tuningNoteOff)window.tuningNoteOff(%d);");
    return script;
}

juce::String makeHeldNotesScript (const std::vector<int>& notes, const std::vector<double>& frequencies)
{
    juce::StringArray noteTexts, frequencyTexts;

    for (auto note : notes)
        noteTexts.add (juce::String (note));

    for (auto frequency : frequencies)
        // A note tuned out of range can have an infinite frequency; it is written as JavaScript's
        // own literal, so the script still runs and the other held notes still show.
        frequencyTexts.add (fixedDecimalText (frequency, 4));

    return "if (typeof window.updateHeldNotes === 'function') window.updateHeldNotes(["
           + noteTexts.joinIntoString (",") + "],[" + frequencyTexts.joinIntoString (",") + "]);";
}

juce::StringArray makeTimerScripts (ZelvaneAudioProcessor& processor, NoteMaskWords& lastSentNoteMasks)
{
    juce::StringArray scripts;
    scripts.add (makeMeterLevelsScript (processor.getMeterLevel (0), processor.getMeterLevel (1)));

    // The audio thread may change either word between the two loads; a change it makes
    // after the first load simply shows up on the next tick.
    const NoteMaskWords now { processor.getHeldNoteMask (0), processor.getHeldNoteMask (1) };

    if (now != lastSentNoteMasks)
    {
        const auto changes = makeNoteChangesScript (lastSentNoteMasks, now);

        if (changes.isNotEmpty())
            scripts.add (changes);

        lastSentNoteMasks = now;
    }

    std::vector<int> notes;
    std::vector<double> frequencies;
    processor.getActiveNotes (notes, frequencies);
    scripts.add (makeHeldNotesScript (notes, frequencies));
    return scripts;
}
