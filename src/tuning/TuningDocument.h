#pragma once

// The tuning as one self-contained HTML page: inline style sheet, an SVG pitch circle and an
// interval table; no script and nothing loaded from elsewhere.
//
//     auto html = writeTuningDocumentHtml (engine, "Zelvane");   // LF line ends
//     // the caller converts to CR LF when it writes the file
//
// Message thread; the engine's scale lock is held only while the scale is copied.

#include "TuningEngine.h"

#include <juce_core/juce_core.h>

namespace zelvane
{

/** What the page shows, taken from the engine once. */
struct TuningDocumentValues
{
    juce::String name;    // shown tuning name, escaped when written
    int noteCount = 0;    // rows, spokes and markers
    ScaleIntervals scale; // 0 first, period last
    double referencePitch = 440.0;
    float octaveStretch = 1.0f;
};

/** Snapshot of the engine's shown name, note count, scale, reference pitch and stretch. */
TuningDocumentValues readTuningDocumentValues (TuningEngine& engine);

/** The whole page for the engine's current tuning, dated now. */
juce::String writeTuningDocumentHtml (TuningEngine& engine, const juce::String& generatorName);

/** The whole page for the given values, with dateText in the footer as given. */
juce::String writeTuningDocumentHtml (const TuningDocumentValues& values, const juce::String& generatorName,
                                      const juce::String& dateText);

/** The svg element: rings, n equal-division spokes, a marker per degree and a caption.
    Ends with "</svg>" and no line feed. */
juce::String writePitchCircleSvg (const ScaleIntervals& scale, int n, double P);

/** One interval-table row (ending in a line feed) with the degree's cents, nearest known
    ratio and deviation from equal division of the period P. */
juce::String writeIntervalTableRow (int degree, double cents, int n, double P);

/** The ratio of the known interval strictly within 5 cents (the earlier on a tie),
    else "~" + the rounded cents + "c". */
juce::String findNearestIntervalRatio (double cents);

/** One known interval; the table holds 54 in ascending order of cents. */
struct KnownInterval
{
    double cents;
    const char* ratio;
    const char* name;
};

/** The 54 known intervals, created on first use. */
const std::vector<KnownInterval>& knownIntervals();

} // namespace zelvane
