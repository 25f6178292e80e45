#include "editor/EditorTimerScripts.h"

#include "editor/PageNumbers.h"
#include "processor/ZelvaneAudioProcessor.h"

#include <algorithm>

namespace zelvane
{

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

juce::String makeTuningChangedScript()
{
    return "if(window.tuningStateChanged)window.tuningStateChanged();";
}

juce::StringArray makeTimerScripts (ZelvaneAudioProcessor& processor, PageReport& told)
{
    juce::StringArray scripts;
    scripts.add (makeMeterLevelsScript (processor.getMeterLevel (0), processor.getMeterLevel (1)));

    // The audio thread may change either word between the two loads; a change it makes
    // after the first load simply shows up on the next tick.
    const NoteMaskWords now { processor.getHeldNoteMask (0), processor.getHeldNoteMask (1) };

    // A page that has just started may have heard some of the last reports and not others: every
    // held note is reported again (the page takes a repeated note-on as one), and a note it may
    // have heard of that is released now still gets its note-off.
    auto lastSent = told.noteMasks;

    if (told.pageStarted)
        for (size_t word = 0; word < lastSent.size(); ++word)
            lastSent[word] &= ~now[word];

    if (now != lastSent)
    {
        const auto changes = makeNoteChangesScript (lastSent, now);

        if (changes.isNotEmpty())
            scripts.add (changes);

        told.noteMasks = now;
    }

    std::vector<int> notes;
    std::vector<double> frequencies;
    processor.getActiveNotes (notes, frequencies);
    scripts.add (makeHeldNotesScript (notes, frequencies));

    // Whoever changed the tuning (the host's temperament, a restored state, a preset, the page
    // itself), the panel reads it again; it redraws only what differs from what it shows.
    if (const auto changes = processor.getTuningEngine().getShownChangeCount(); changes != told.tuningChanges || told.pageStarted)
    {
        scripts.add (makeTuningChangedScript());
        told.tuningChanges = changes;
    }

    told.pageStarted = false;
    return scripts;
}

} // namespace zelvane
