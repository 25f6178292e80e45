#pragma once

// What the four parts of the page's native functions share (keyboard, tuning, presets, file
// dialogs): the types of a body, how a part lists the functions it registers, the page's number
// conversions, the two plain replies, and where a refusal is reported.
//
// A part lists its functions with their place in the editor's registration order:
//
//     return { { 1, "sendMidiNote", bind (*this, &PageKeyboardFunctions::sendMidiNote) } };
//
// Conventions of every part: every function answers exactly once through its completion. Too few
// arguments give the failure value at once (false, or void for sendMidiNote and the generators)
// and change nothing. Everything runs on the message thread.

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <utility>

namespace zelvane
{

class ZelvaneAudioProcessor;

class NativeFunctionPart
{
public:
    using Arguments = juce::Array<juce::var>;
    using Completion = juce::WebBrowserComponent::NativeFunctionCompletion;
    using NativeFunction = juce::WebBrowserComponent::NativeFunction;

    /** Receives a short text that names what was refused and why. */
    using ProblemReporter = std::function<void (const juce::String& message)>;

    /** A function as a part registers it: its place among all the editor's functions (from 1,
        whichever part holds them), the name the page calls it by, and its body. */
    struct Entry
    {
        int order;
        juce::Identifier name;
        NativeFunction function;
    };

protected:
    /** The reporter is the owner's, which it may replace at any time; by default it is empty
        and refusals go nowhere. */
    NativeFunctionPart (ZelvaneAudioProcessor& processor, const ProblemReporter& reporter);
    ~NativeFunctionPart() = default;

    /** A member body called on this part, as the web view calls it. */
    template <typename Part>
    static NativeFunction bind (Part& part, void (Part::*body) (const Arguments&, Completion))
    {
        return [&part, body] (const Arguments& arguments, Completion completion)
        {
            (part.*body) (arguments, std::move (completion));
        };
    }

    /** An argument as an int by juce::var's rules (a fraction truncated toward zero), except that a
        number beyond the int range saturates and NaN gives 0: juce::var's own cast is undefined for
        such a double and wraps such a whole number (the page's JSON brings it as an int64), and the
        page can send any number.
    */
    static int intArgument (const juce::var& value);

    /** An argument as a double narrowed to float; a number beyond the float range becomes the
        largest float of its sign instead of undefined behaviour, so the clamp that follows holds it.
    */
    static float floatArgument (const juce::var& value);

    static inline const juce::var failed { false };
    static inline const juce::var succeeded { true };

    void reportProblem (const juce::String& message) const;

    ZelvaneAudioProcessor& audioProcessor;

private:
    const ProblemReporter& problemReporter;

    JUCE_DECLARE_NON_COPYABLE (NativeFunctionPart)
};

} // namespace zelvane
