#include "editor/PageKeyboardFunctions.h"

#include "processor/ZelvaneAudioProcessor.h"

namespace zelvane
{

PageKeyboardFunctions::PageKeyboardFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter)
    : NativeFunctionPart (processor, reporter)
{
}

PageKeyboardFunctions::~PageKeyboardFunctions()
{
    releasePageNotes();
}

void PageKeyboardFunctions::releasePageNotes()
{
    // The page's key releases die with the page: every note it still holds ends here, as its
    // own release would have ended it.
    for (int note = 0; note < 128; ++note)
    {
        if (! pageHeldNotes.test ((size_t) note))
            continue;

        audioProcessor.setNoteHeld (note, false);
        audioProcessor.queuePageNoteOff (note);
    }

    pageHeldNotes.reset();
}

std::vector<NativeFunctionPart::Entry> PageKeyboardFunctions::makeNativeFunctions()
{
    return { { 1, "sendMidiNote", bind (*this, &PageKeyboardFunctions::sendMidiNote) } };
}

void PageKeyboardFunctions::sendMidiNote (const Arguments& args, Completion completion)
{
    if (args.size() < 3)
        return completion ({});

    const auto note = juce::jlimit (0, 127, intArgument (args[0]));
    const auto velocity = floatArgument (args[1]);
    const auto on = static_cast<bool> (args[2]);

    audioProcessor.setNoteHeld (note, on);
    pageHeldNotes.set ((size_t) note, on);

    // The note reaches the synthesiser as MIDI on the audio thread with the next block. A MIDI
    // note-on needs a velocity of at least 1 (of 127); 0 would be a note-off.
    if (on)
        audioProcessor.queuePageNoteOn (note, juce::jlimit (1.0f / 127.0f, 1.0f, velocity));
    else
        audioProcessor.queuePageNoteOff (note);

    completion ({});
}

} // namespace zelvane
