#pragma once

// What every fuzz target shares: JUCE started once with the fuzzing thread as the message
// thread, HOME pointing at a scratch folder (the processor writes its factory presets there,
// never into the real user's profile), and a scratch file for inputs that the code under test
// only accepts as files.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

// libFuzzer's entry points: FuzzSupport.cpp defines the initialisation, every target its input.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

/** Writes the bytes to this process's scratch file with the given extension and returns it. */
juce::File writeScratchFile (const std::uint8_t* data, std::size_t size, const juce::String& extension);

/** Writes the text as UTF-8 to this process's scratch file with the given extension and returns it. */
juce::File writeScratchFile (const juce::String& text, const juce::String& extension);

/** Stops the run (so libFuzzer keeps the input as a crash) when a check the target makes fails. */
#define FUZZ_CHECK(condition)                                                                     \
    do                                                                                            \
    {                                                                                             \
        if (! (condition))                                                                        \
        {                                                                                         \
            fprintf (stderr, "fuzz check failed at %s:%d: %s\n", __FILE__, __LINE__, #condition); \
            abort();                                                                              \
        }                                                                                         \
    } while (false)
