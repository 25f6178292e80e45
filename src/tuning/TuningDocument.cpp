/*
 * Builds a self-contained HTML page describing one tuning. readTuningDocumentValues copies the
 * shown name, note count, scale, reference pitch and stretch from a single engine snapshot.
 * writeTuningDocumentHtml then writes the head with the inline style sheet, a metadata block, the
 * SVG circle from writePitchCircleSvg and one row per degree from writeIntervalTableRow. Each row
 * names its nearest ratio through findNearestIntervalRatio, which searches the static
 * knownIntervals table. Circle and table both divide by the note count and by the period P, which
 * is the scale's last value, or 1200 when that is missing or not positive.
 */
#include "TuningDocument.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace zelvane
{

#ifndef JucePlugin_ManufacturerWebsite
// A build that defines no manufacturer website gets an empty href in the footer link.
#define JucePlugin_ManufacturerWebsite ""
#endif

namespace
{
// Stands in for the period in periodOf, so divisions by P never divide by zero or a negative.
constexpr double defaultPeriodCents = 1200.0;
// Matches the centre of the svg's 400 by 400 viewBox, which writePitchCircleSvg also writes as the
// literal 200.
constexpr int circleCentre = 200;
// Equals the r of the outer ring drawn in writePitchCircleSvg, so markers sit on that ring.
constexpr double ringRadius = 160.0;
// Twenty units outside the ring, so degree numbers clear the markers of radius 8.
constexpr double labelRadius = 180.0;
// A deviation within ±0.5 cents is styled pure and written with no plus sign.
constexpr double pureDeviationCents = 0.5;
// Also the starting best distance in findNearestIntervalRatio, so it is both the search window and
// a strict bound.
constexpr double nearestRatioRangeCents = 5.0;

// The C library's fixed-point form: exactly `decimals` digits, a minus sign kept on -0.00.
juce::String fixed (double value, int decimals)
{
    char text[512]; // "%.Nf" of the largest double needs 309 digits before the point
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

juce::String escapeHtml (const juce::String& text)
{
    // The ampersand is replaced first; done later, it would turn the "&lt;" produced by the next
    // step into "&amp;lt;".
    return text.replace ("&", "&amp;")
        .replace ("<", "&lt;")
        .replace (">", "&gt;")
        .replace ("\"", "&quot;");
}

// Truncated toward zero; a non-finite offset (a degree of infinite cents) draws at the centre.
int offsetFromCentre (double offset)
{
    // For example, an offset of 159.9 gives 359 and an offset of -0.4 gives 200.
    return std::isfinite (offset) ? circleCentre + (int) offset : circleCentre;
}

struct CirclePoint
{
    int x, y;
};

// Fraction 0 points straight up; fractions grow clockwise on screen (y grows downwards).
CirclePoint pointOnCircle (double fraction, double radius)
{
    // Subtracting a quarter turn puts fraction 0 at the top. Fraction 0 gives cos 0 and sin -1, so
    // the point is (200, 40). Fraction 0.25 gives angle 0, so the point is (360, 200), on the
    // right.
    const auto angle = fraction * juce::MathConstants<double>::twoPi - juce::MathConstants<double>::halfPi;
    return { offsetFromCentre (radius * std::cos (angle)), offsetFromCentre (radius * std::sin (angle)) };
}

double periodOf (const ScaleIntervals& scale)
{
    // A 12-TET scale ending in 1200 gives 1200. An empty scale, or one ending in 0 or below, also
    // gives 1200.
    return (! scale.empty() && scale.back() > 0.0) ? scale.back() : defaultPeriodCents;
}

double degreeCents (const ScaleIntervals& scale, int degree)
{
    // A degree outside the scale reads as 0 cents. A note count larger than the scale therefore
    // draws extra markers at the top and adds rows at 0 cents.
    return degree >= 0 && (size_t) degree < scale.size() ? scale[(size_t) degree] : 0.0;
}

// Written verbatim inside the page's style element, so the page needs nothing from elsewhere to
// look right.
const char* const styleSheet = R"(
    * {
      box-sizing: border-box;
      margin: 0;
      padding: 0;
    }
    body {
      font-family: 'Georgia', 'Times New Roman', serif;
      background: linear-gradient(135deg, #f5f0e8 0%, #e8dfd3 100%);
      color: #3d3325;
      padding: 40px;
      max-width: 900px;
      margin: 0 auto;
    }
    .container {
      background: #fffcf5;
      border: 1px solid #c4b89a;
      border-radius: 8px;
      padding: 40px;
      box-shadow: 0 4px 20px rgba(61, 51, 37, 0.1);
    }
    h1 {
      font-size: 2.2em;
      color: #5c4d3a;
      border-bottom: 2px solid #8b7355;
      padding-bottom: 15px;
      margin-bottom: 10px;
    }
    .subtitle {
      color: #7a6a52;
      font-style: italic;
      margin-bottom: 30px;
    }
    .metadata {
      display: grid;
      grid-template-columns: repeat(auto-fit, minmax(200px, 1fr));
      gap: 20px;
      margin-bottom: 30px;
      padding: 20px;
      background: #f9f6f0;
      border-radius: 6px;
      border-left: 4px solid #8b7355;
    }
    .metadata-item {
      display: flex;
      flex-direction: column;
    }
    .metadata-label {
      font-size: 0.75em;
      text-transform: uppercase;
      letter-spacing: 0.1em;
      color: #7a6a52;
      margin-bottom: 4px;
    }
    .metadata-value {
      font-size: 1.1em;
      font-weight: 600;
      color: #5c4d3a;
    }
    h2 {
      font-size: 1.4em;
      color: #5c4d3a;
      margin: 30px 0 15px 0;
      border-bottom: 1px solid #d4c9b5;
      padding-bottom: 8px;
    }
    .interval-table {
      width: 100%;
      border-collapse: collapse;
      margin: 20px 0;
      font-size: 0.95em;
    }
    .interval-table th {
      background: #8b7355;
      color: #fff;
      padding: 12px 15px;
      text-align: left;
      font-weight: 600;
    }
    .interval-table td {
      padding: 10px 15px;
      border-bottom: 1px solid #e5ddd0;
    }
    .interval-table tr:nth-child(even) {
      background: #faf7f2;
    }
    .interval-table tr:hover {
      background: #f0ebe0;
    }
    .degree {
      font-weight: 600;
      color: #5c4d3a;
    }
    .cents {
      font-family: 'Courier New', monospace;
    }
    .ratio {
      color: #6b5a42;
    }
    .deviation {
      font-family: 'Courier New', monospace;
      font-size: 0.9em;
    }
    .deviation.pure {
      color: #4a7c59;
    }
    .deviation.sharp {
      color: #c67b38;
    }
    .deviation.flat {
      color: #4a6fa5;
    }
    .pitch-circle {
      display: flex;
      justify-content: center;
      margin: 30px 0;
    }
    .pitch-circle svg {
      max-width: 400px;
      height: auto;
    }
    .footer {
      margin-top: 40px;
      padding-top: 20px;
      border-top: 1px solid #d4c9b5;
      font-size: 0.85em;
      color: #7a6a52;
      text-align: center;
    }
    .footer a {
      color: #8b7355;
      text-decoration: none;
    }
    @media print {
      body {
        background: white;
        padding: 20px;
      }
      .container {
        box-shadow: none;
        border: none;
      }
    }
    )";

juce::String metadataItem (const juce::String& label, const juce::String& value)
{
    // Label and value are inserted as given. The only callers pass fixed labels and numbers they
    // have formatted themselves.
    return "    <div class=\"metadata-item\"><span class=\"metadata-label\">" + label
           + "</span><span class=\"metadata-value\">" + value + "</span></div>\n";
}
}

// A function-local static, so the table is built on the first call and shared afterwards. The
// order matters for ties in findNearestIntervalRatio.
const std::vector<KnownInterval>& knownIntervals()
{
    // clang-format off
    static const std::vector<KnownInterval> table {
        { 0.0,     "1/1",       "Unison" },
        { 21.5,    "81/80",     "Syntonic comma" },
        { 70.7,    "25/24",     "Small semitone" },
        { 84.5,    "21/20",     "Minor semitone" },
        { 90.2,    "256/243",   "Pythagorean limma" },
        { 100.0,   "2^(1/12)",  "ET semitone" },
        { 111.7,   "16/15",     "Just semitone" },
        { 119.4,   "15/14",     "Major diatonic semitone" },
        { 133.2,   "27/25",     "Large limma" },
        { 150.6,   "12/11",     "Undecimal neutral second" },
        { 165.0,   "11/10",     "Greater undecimal neutral second" },
        { 182.4,   "10/9",      "Minor whole tone" },
        { 200.0,   "2^(2/12)",  "ET whole tone" },
        { 203.9,   "9/8",       "Major whole tone" },
        { 231.2,   "8/7",       "Septimal whole tone" },
        { 266.9,   "7/6",       "Septimal minor third" },
        { 294.1,   "32/27",     "Pythagorean minor third" },
        { 300.0,   "2^(3/12)",  "ET minor third" },
        { 315.6,   "6/5",       "Just minor third" },
        { 347.4,   "11/9",      "Undecimal neutral third" },
        { 386.3,   "5/4",       "Just major third" },
        { 400.0,   "2^(4/12)",  "ET major third" },
        { 407.8,   "81/64",     "Pythagorean major third" },
        { 435.1,   "9/7",       "Septimal major third" },
        { 470.8,   "21/16",     "Narrow fourth" },
        { 498.0,   "4/3",       "Perfect fourth" },
        { 500.0,   "2^(5/12)",  "ET fourth" },
        { 551.3,   "11/8",      "Undecimal tritone" },
        { 582.5,   "7/5",       "Septimal tritone" },
        { 600.0,   "2^(6/12)",  "ET tritone" },
        { 617.5,   "10/7",      "Euler's tritone" },
        { 648.7,   "16/11",     "Undecimal diminished fifth" },
        { 700.0,   "2^(7/12)",  "ET fifth" },
        { 702.0,   "3/2",       "Perfect fifth" },
        { 729.2,   "32/21",     "Wide fifth" },
        { 764.9,   "14/9",      "Septimal minor sixth" },
        { 782.5,   "11/7",      "Undecimal minor sixth" },
        { 800.0,   "2^(8/12)",  "ET minor sixth" },
        { 813.7,   "8/5",       "Just minor sixth" },
        { 852.6,   "18/11",     "Undecimal neutral sixth" },
        { 884.4,   "5/3",       "Just major sixth" },
        { 900.0,   "2^(9/12)",  "ET major sixth" },
        { 905.9,   "27/16",     "Pythagorean major sixth" },
        { 933.1,   "12/7",      "Septimal major sixth" },
        { 968.8,   "7/4",       "Harmonic seventh" },
        { 996.1,   "16/9",      "Pythagorean minor seventh" },
        { 1000.0,  "2^(10/12)", "ET minor seventh" },
        { 1017.6,  "9/5",       "Just minor seventh" },
        { 1049.4,  "11/6",      "Undecimal neutral seventh" },
        { 1088.3,  "15/8",      "Just major seventh" },
        { 1100.0,  "2^(11/12)", "ET major seventh" },
        { 1109.8,  "243/128",   "Pythagorean major seventh" },
        { 1200.0,  "2/1",       "Octave" },
        { 1901.96, "3/1",       "Tritave (BP)" },
    };
    // clang-format on

    return table;
}

juce::String findNearestIntervalRatio (double cents)
{
    auto best = nearestRatioRangeCents;
    const KnownInterval* chosen = nullptr;

    // Strictly closer only: a tie keeps the earlier entry, and exactly 5 cents never matches.
    for (const auto& interval : knownIntervals())
    {
        const auto distance = std::abs (cents - interval.cents);

        // With a strict comparison the earlier entry keeps a tie. For example, 701 cents is
        // exactly 1 cent from both 700 and 702, so it returns "2^(7/12)".
        if (best > distance)
        {
            chosen = &interval;
            best = distance;
        }
    }

    if (chosen != nullptr)
        return chosen->ratio;

    // For example, 1234.4 cents is 34.4 from 1200 and far from 1901.96, so no entry is within 5
    // cents and the result is "~1234c".
    return "~" + fixed (std::round (cents), 0) + "c";
}

juce::String writeIntervalTableRow (int degree, double cents, int n, double P)
{
    // A degree d of equal division sits at d/n·P. With n 12 and P 1200, degree 7 at 701.955 gives
    // 701.955 - 700 = +1.955. Degree 0 is forced to 0, so its row is always pure.
    const auto deviation = degree == 0 ? 0.0 : cents - ((double) degree / (double) n) * P;

    const char* deviationClass = "pure";
    const char* sign = "";

    // For example, a deviation of 0.3 stays pure and is written as "0.30". A deviation of -0.3 is
    // also pure but keeps its minus, written as "-0.30".
    if (std::abs (deviation) > pureDeviationCents)
    {
        deviationClass = deviation > 0.0 ? "sharp" : "flat";
        sign = deviation > 0.0 ? "+" : ""; // a flat deviation brings its own minus
    }

    // Cents are shown to two places. The ratio lookup uses the unrounded value, so a shown 705.00
    // may still fall outside 702's window.
    return "<tr><td class=\"degree\">" + juce::String (degree)
           + "</td><td class=\"cents\">" + fixed (cents, 2)
           + "</td><td class=\"ratio\">" + findNearestIntervalRatio (cents)
           + "</td><td class=\"deviation " + deviationClass + "\">" + sign + fixed (deviation, 2)
           + "</td></tr>\n";
}

juce::String writePitchCircleSvg (const ScaleIntervals& scale, int n, double P)
{
    juce::String svg;
    // The centre, the ring radius 160 and the inner dashed ring at 100 are literals here. They
    // must change together with circleCentre and ringRadius.
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 400\">\n"
        << "  <rect width=\"100%\" height=\"100%\" fill=\"#fffcf5\"/>\n"
        << "  <circle cx=\"200\" cy=\"200\" r=\"160\" fill=\"none\" stroke=\"#d4c9b5\" stroke-width=\"2\"/>\n"
        << "  <circle cx=\"200\" cy=\"200\" r=\"100\" fill=\"none\" stroke=\"#e5ddd0\" stroke-width=\"1\" stroke-dasharray=\"4,4\"/>\n"
        << "  <circle cx=\"200\" cy=\"200\" r=\"4\" fill=\"#8b7355\"/>\n";

    // Spokes mark equal division of the period, so a degree's distance from its spoke shows
    // how far it strays from equal temperament.
    for (int i = 0; i < n; ++i)
    {
        // Spoke i points i/n of the way round, clockwise from the top. With n = 12, spoke 3 ends
        // at (360, 200).
        const auto end = pointOnCircle ((double) i / (double) n, ringRadius);
        svg << "  <line x1=\"200\" y1=\"200\" x2=\"" << end.x << "\" y2=\"" << end.y
            << "\" stroke=\"#e5ddd0\" stroke-width=\"1\"/>\n";
    }

    for (int d = 0; d < n; ++d)
    {
        // A degree's marker angle is its share of the period. Meantone degree 7 at 696.58 / 1200 ≈
        // 0.5805 sits just counter-clockwise of spoke 7 at 0.5833. Values beyond P simply wrap
        // past the top.
        const auto fraction = degreeCents (scale, d) / P;
        const auto marker = pointOnCircle (fraction, ringRadius);
        // Same angle as the marker, further out, so each number lines up with its marker.
        const auto label = pointOnCircle (fraction, labelRadius);

        svg << "  <line x1=\"200\" y1=\"200\" x2=\"" << marker.x << "\" y2=\"" << marker.y
            << "\" stroke=\"#8b7355\" stroke-width=\"2\"/>\n"
            << "  <circle cx=\"" << marker.x << "\" cy=\"" << marker.y
            << "\" r=\"8\" fill=\"#8b7355\" stroke=\"#5c4d3a\" stroke-width=\"1\"/>\n"
            << "  <text x=\"" << label.x << "\" y=\"" << label.y
            << "\" text-anchor=\"middle\" dominant-baseline=\"middle\" font-family=\"Georgia\" font-size=\"12\" fill=\"#5c4d3a\">"
            << d << "</text>\n";
    }

    // The caption sits 50 units below the centre, inside the ring.
    svg << "  <text x=\"200\" y=\"250\" text-anchor=\"middle\" font-family=\"Georgia\" font-size=\"11\" fill=\"#7a6a52\">"
        << n << " notes</text>\n"
        << "</svg>";

    return svg;
}

// One snapshot copies every field under the engine's lock at once, so name, scale and pitch cannot
// come from different edits. The scale is moved out of that local copy. In standard or MTS-ESP
// mode the name is the mode's fixed name, while the scale is still the stored scale.
TuningDocumentValues readTuningDocumentValues (TuningEngine& engine)
{
    auto tuning = engine.getSnapshot();
    TuningDocumentValues values;
    values.name = tuning.name;
    values.noteCount = tuning.noteCount;
    values.scale = std::move (tuning.scale);
    values.referencePitch = tuning.masterTune;
    values.octaveStretch = tuning.octaveStretch;
    return values;
}

juce::String writeTuningDocumentHtml (TuningEngine& engine, const juce::String& generatorName)
{
    // The date comes from the local clock at the time of the call. The three-argument overload
    // takes the date as text instead.
    return writeTuningDocumentHtml (readTuningDocumentValues (engine), generatorName,
                                    juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H:%M"));
}

juce::String writeTuningDocumentHtml (const TuningDocumentValues& values, const juce::String& generatorName,
                                      const juce::String& dateText)
{
    const auto name = escapeHtml (values.name);
    const auto n = values.noteCount;
    // n comes from the note count, not from the scale's size. It alone decides how many rows,
    // spokes and markers appear, while the scale is read only through degreeCents and periodOf.
    const auto P = periodOf (values.scale);

    juce::String html;
    html << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"UTF-8\">\n"
         << "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
         << "  <title>" << name << " - Tuning Documentation</title>\n"
         << "  <style>\n"
         << styleSheet << "\n  </style>\n</head>\n<body>\n<div class=\"container\">\n"
         << "  <h1>" << name << "</h1>\n"
         << "  <p class=\"subtitle\">Microtonal Scale Documentation</p>\n"
         << "  <div class=\"metadata\">\n"
         << metadataItem ("Notes", juce::String (n))
         << metadataItem ("Period", fixed (P, 1) + " cents")
         << metadataItem ("Reference (A4)", fixed (values.referencePitch, 1) + " Hz");

    // Compared in single precision, the stretch's own type, so 1.0005 counts as unstretched.
    if (std::abs (values.octaveStretch - 1.0f) > 0.001f)
        html << metadataItem ("Octave Stretch", fixed (values.octaveStretch, 3));

    html << "  </div>\n"
         << "  <h2>Pitch Circle</h2>\n"
         << "  <div class=\"pitch-circle\">\n"
         << writePitchCircleSvg (values.scale, n, P) << "  </div>\n"
         << "  <h2>Interval Table</h2>\n"
         << "  <table class=\"interval-table\">\n"
         << "    <thead><tr><th>Degree</th><th>Cents</th><th>Ratio</th><th>ET Deviation</th></tr></thead>\n"
         << "    <tbody>\n";

    // Rows cover degrees 0 to n - 1. The period, the scale's last value, gets no row of its own;
    // it appears only in the metadata.
    for (int d = 0; d < n; ++d)
        html << "      " << writeIntervalTableRow (d, degreeCents (values.scale, d), n, P);

    html << "    </tbody>\n"
         << "  </table>\n"
         << "  <div class=\"footer\">\n"
         << "    <p>Generated by <strong>" << generatorName << "</strong> on " << dateText << "</p>\n"
         << "    <p><a href=\"" << JucePlugin_ManufacturerWebsite << "\">Velmarin Audio</a></p>\n"
         << "  </div>\n"
         << "</div>\n</body>\n</html>";

    // Lines end in a lone line feed throughout; the caller converts them when it writes the file.
    return html;
}

} // namespace zelvane
