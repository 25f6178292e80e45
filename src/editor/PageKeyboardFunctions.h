#pragma once

// The page keyboard's one native function: it plays and releases notes, and remembers which notes
// it holds so that they end when the page goes.

#include "editor/NativeFunctionPart.h"

#include <array>
#include <bitset>
#include <string_view>
#include <vector>

namespace zelvane
{

class PageKeyboardFunctions : public NativeFunctionPart
{
public:
    PageKeyboardFunctions (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter);

    /** Releases the notes the page still holds (see releasePageNotes). */
    ~PageKeyboardFunctions();

    /** Ends every note that sendMidiNote started and has not released: its held-note bit is
        cleared and the synthesiser gets its note-off. The page's own releases cannot arrive once
        the page is gone, so the editor's closing must not leave them hanging. */
    void releasePageNotes();

    /** sendMidiNote, in the editor's registration order. */
    std::vector<Entry> makeNativeFunctions();

    /** Registered functions that the page itself never calls: none, the footer keyboard plays. */
    static constexpr std::array<std::string_view, 0> notCalledByThePage {};

    void sendMidiNote (const Arguments&, Completion);

private:
    std::bitset<128> pageHeldNotes; // notes sendMidiNote started and has not released
};

} // namespace zelvane
