/*
 * Checks the self-contained HTML tuning document and the pieces it is built from.
 * writePitchCircleSvg draws each degree as a spoke and a marker on a 400 by 400 circle.
 * writeIntervalTableRow and findNearestIntervalRatio fill the interval table.
 * writeTuningDocumentHtml joins these with a fixed head, style sheet and footer, taking its input
 * either from TuningDocumentValues or from an engine through readTuningDocumentValues. Local
 * helpers render a page with a fixed date, count substrings, run a small structural parser over
 * the markup and read line end points back out of the SVG. Most tests pin exact text, so any
 * formatting change in the writers must be made here too.
 */
#include "tuning/TuningDocument.h"
#include "tuning/TuningLibrary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace zelvane
{

namespace
{
const std::string twelveTetName = "12-TET Standard";

// Thirteen values from 0 to 1200: the twelve degrees followed by the period as the last entry, the
// layout the writers read the period from.
ScaleIntervals twelveTetScale()
{
    ScaleIntervals scale;
    for (int i = 0; i <= 12; ++i)
        scale.push_back (i * 100.0);
    return scale;
}

TuningDocumentValues twelveTetValues()
{
    // Fields in order: name, note count, scale, reference pitch of 440 and octave stretch of 1,
    // which keeps the stretch entry off the page.
    return { twelveTetName, 12, twelveTetScale(), 440.0, 1.0f };
}

// A fixed date makes the footer, and so the whole page, reproducible; the engine test passes the
// current minute here to rebuild the page it expects.
std::string page (const TuningDocumentValues& values, const char* date = "2026-01-02 03:04")
{
    return writeTuningDocumentHtml (values, "Zelvane", date).toStdString();
}

size_t countOf (const std::string& text, const std::string& part)
{
    size_t count = 0;
    // Each search resumes after the end of the previous match, so overlapping occurrences count
    // once: "aa" occurs once in "aaa".
    for (auto pos = text.find (part); pos != std::string::npos; pos = text.find (part, pos + part.size()))
        ++count;
    return count;
}

std::vector<std::smatch> allMatches (const std::string& text, const std::regex& pattern)
{
    // The smatch results refer into text, so text must outlive the returned vector.
    return { std::sregex_iterator (text.begin(), text.end(), pattern), std::sregex_iterator() };
}

// A small well-formedness check for the page: every element closed in order, attributes
// quoted, character references only where text needs them, style text taken as is.
std::string wellFormednessError (const std::string& html)
{
    // Elements listed here never take a closing tag, so they are not pushed onto the stack of open
    // elements.
    static const std::set<std::string> voidElements { "meta" };
    // An attribute is whitespace, a name, and a double-quoted value without quotes or angle
    // brackets; the parser strips every match and treats any leftover as malformed.
    static const std::regex attribute (R"(\s+([a-zA-Z][a-zA-Z0-9:-]*)="([^"<>]*)\")");
    // Only these four character references are accepted in text.
    static const std::regex entity (R"(&(amp|lt|gt|quot);)");

    const std::string doctype = "<!DOCTYPE html>\n";
    // The page must open with exactly this doctype and a newline; parsing starts just after it.
    if (html.compare (0, doctype.size(), doctype) != 0)
        return "no doctype";

    std::vector<std::string> open;
    size_t pos = doctype.size();

    while (pos < html.size())
    {
        const auto tagStart = html.find ('<', pos);
        // The text runs from pos up to the next '<', or to the end of the page when no tag
        // follows.
        const auto text = html.substr (pos, tagStart == std::string::npos ? std::string::npos : tagStart - pos);

        if (text.find ('>') != std::string::npos)
            return "stray '>' in text: " + text;

        // Every '&' must begin one of the accepted references; match_continuous anchors the
        // pattern at the '&' itself.
        for (auto amp = text.find ('&'); amp != std::string::npos; amp = text.find ('&', amp + 1))
            if (! std::regex_search (text.substr (amp), entity, std::regex_constants::match_continuous))
                return "bare '&' in text: " + text;

        // Text after the last tag has already been checked above, so the scan simply ends.
        if (tagStart == std::string::npos)
            break;

        const auto tagEnd = html.find ('>', tagStart);
        if (tagEnd == std::string::npos)
            return "unterminated tag";

        auto tag = html.substr (tagStart + 1, tagEnd - tagStart - 1);
        pos = tagEnd + 1;

        // A closing tag must name the innermost open element, which keeps the stack in step with
        // the nesting.
        if (tag.front() == '/')
        {
            const auto name = tag.substr (1);
            if (open.empty() || open.back() != name)
                return "</" + name + "> closes " + (open.empty() ? std::string ("nothing") : open.back());
            open.pop_back();
            continue;
        }

        // A trailing '/' marks a self-closing element, such as the SVG shapes; it is removed
        // before the name and attributes are read, and the element is never pushed.
        const bool selfClosing = tag.back() == '/';
        if (selfClosing)
            tag.pop_back();

        // The name ends at the first space or newline and must be lowercase letters and digits
        // starting with a letter.
        const auto nameEnd = tag.find_first_of (" \n");
        const auto name = tag.substr (0, nameEnd);
        if (! std::regex_match (name, std::regex ("[a-z][a-z0-9]*")))
            return "bad element name: " + name;

        const auto attributes = nameEnd == std::string::npos ? std::string() : tag.substr (nameEnd);
        // Removing every well-formed attribute must leave nothing; stray text such as an unquoted
        // value remains and fails the check.
        if (std::regex_replace (attributes, attribute, "") != "")
            return "malformed attributes in <" + tag + ">";

        // Style text is skipped up to "</style>" without parsing, because CSS may hold characters
        // the text checks reject. The offset 8 is the length of "</style>", so its closing tag is
        // consumed here and never reaches the stack.
        if (name == "style")
        {
            const auto close = html.find ("</style>", pos);
            if (close == std::string::npos)
                return "style not closed";
            pos = close + 8;
            continue;
        }

        if (! selfClosing && voidElements.count (name) == 0)
            open.push_back (name);
    }

    // An empty result means the page is well formed; otherwise the message names the innermost
    // element left open.
    return open.empty() ? "" : "unclosed <" + open.back() + ">";
}

struct CirclePoint
{
    int x, y;
    // Needed for the EXPECT_TRUE point comparisons and for comparing whole vectors of points.
    bool operator== (const CirclePoint& other) const { return x == other.x && y == other.y; }
};

// Returns the end points of lines drawn from the centre (200, 200) in the given stroke colour, in
// document order. "#8b7355" selects the degree markers and "#e5ddd0" the guide spokes. The colour
// is pasted into the pattern as it is, so it must hold no regex metacharacters.
std::vector<CirclePoint> lineEnds (const std::string& svg, const std::string& stroke)
{
    std::vector<CirclePoint> points;
    const std::regex line ("<line x1=\"200\" y1=\"200\" x2=\"(-?\\d+)\" y2=\"(-?\\d+)\" stroke=\"" + stroke + "\"");

    for (const auto& m : allMatches (svg, line))
        points.push_back ({ std::stoi (m[1]), std::stoi (m[2]) });

    return points;
}
}

//==============================================================================
TEST (PitchCircle, TwelveToneWorkedLinesAreExact)
{
    const auto svg = writePitchCircleSvg (twelveTetScale(), 12, 1200.0).toStdString();

    // rfind with position 0 acts as a starts-with test. The SVG must open with the background, the
    // outer ring of radius 160, the dashed inner ring of radius 100, the centre dot, and then the
    // first spoke, running straight up 160 to (200, 40).
    EXPECT_EQ (svg.rfind ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 400 400\">\n"
                          "  <rect width=\"100%\" height=\"100%\" fill=\"#fffcf5\"/>\n"
                          "  <circle cx=\"200\" cy=\"200\" r=\"160\" fill=\"none\" stroke=\"#d4c9b5\" stroke-width=\"2\"/>\n"
                          "  <circle cx=\"200\" cy=\"200\" r=\"100\" fill=\"none\" stroke=\"#e5ddd0\" stroke-width=\"1\" stroke-dasharray=\"4,4\"/>\n"
                          "  <circle cx=\"200\" cy=\"200\" r=\"4\" fill=\"#8b7355\"/>\n"
                          "  <line x1=\"200\" y1=\"200\" x2=\"200\" y2=\"40\" stroke=\"#e5ddd0\" stroke-width=\"1\"/>\n",
                          0),
               0u);

    // Degree 3 of 12 is a quarter turn clockwise, so its marker sits at (360, 200), 160 right of
    // the centre, and its label, the degree number, sits 20 further out at x = 380.
    EXPECT_NE (svg.find ("  <line x1=\"200\" y1=\"200\" x2=\"360\" y2=\"200\" stroke=\"#8b7355\" stroke-width=\"2\"/>\n"
                         "  <circle cx=\"360\" cy=\"200\" r=\"8\" fill=\"#8b7355\" stroke=\"#5c4d3a\" stroke-width=\"1\"/>\n"
                         "  <text x=\"380\" y=\"200\" text-anchor=\"middle\" dominant-baseline=\"middle\" font-family=\"Georgia\" font-size=\"12\" fill=\"#5c4d3a\">3</text>\n"),
               std::string::npos);

    const std::string caption = "  <text x=\"200\" y=\"250\" text-anchor=\"middle\" font-family=\"Georgia\" font-size=\"11\" fill=\"#7a6a52\">12 notes</text>\n</svg>";
    // Guards the substr below against a page shorter than the caption.
    ASSERT_GE (svg.size(), caption.size());
    // The caption, 50 below the centre, must close the SVG with no trailing newline.
    EXPECT_EQ (svg.substr (svg.size() - caption.size()), caption);
}

TEST (PitchCircle, PointsAreTruncatedTowardTheCentreAndRunClockwiseFromTheTop)
{
    const auto svg = writePitchCircleSvg (twelveTetScale(), 12, 1200.0).toStdString();
    const auto markers = lineEnds (svg, "#8b7355");
    ASSERT_EQ (markers.size(), 12u);

    // Degree 1 lies at -138.56 above the centre: truncation gives 62, flooring would give 61.
    const std::vector<std::pair<size_t, CirclePoint>> expected {
        { 0, { 200, 40 } },
        { 1, { 279, 62 } },
        { 3, { 360, 200 } },
        { 6, { 200, 360 } },
        { 9, { 40, 200 } },
        { 11, { 120, 62 } },
    };

    // Degrees 3, 6 and 9 land right, bottom and left, confirming the clockwise order from the top.
    for (const auto& [degree, point] : expected)
        EXPECT_TRUE (markers[degree] == point) << "degree " << degree << " at " << markers[degree].x << "," << markers[degree].y;

    static const std::regex label (R"re(<text x="(\d+)" y="(\d+)" text-anchor="middle" dominant-baseline="middle"[^>]*>1</text>)re");
    std::smatch m;
    ASSERT_TRUE (std::regex_search (svg, m, label));
    // The label radius is 180. The expected x of 289, one short of 200 + 90, shows the computed
    // offset falls just under 90 before truncation, as the marker's 279 does for 80. The y of 45
    // comes from 200 - 155.88 truncated toward the centre.
    EXPECT_EQ (m[1], "289");
    EXPECT_EQ (m[2], "45");
}

TEST (PitchCircle, EqualScaleMarkersSitOnTheGuideSpokes)
{
    const auto svg = writePitchCircleSvg (twelveTetScale(), 12, 1200.0).toStdString();
    const auto spokes = lineEnds (svg, "#e5ddd0");

    EXPECT_EQ (spokes.size(), 12u);
    // Equal steps put each marker exactly on its spoke, so the two lists of end points match one
    // for one.
    EXPECT_TRUE (spokes == lineEnds (svg, "#8b7355"));
    // One radius-8 marker circle per degree; the rings and the centre dot use other radii.
    EXPECT_EQ (countOf (svg, "r=\"8\""), 12u);
}

TEST (PitchCircle, AnEmptyScaleDrawsOnlyRingsAndCaption)
{
    const auto svg = writePitchCircleSvg ({}, 0, 1200.0).toStdString();

    EXPECT_EQ (countOf (svg, "<line"), 0u);
    // The three circles are the two rings and the centre dot from the fixed opening; with no
    // degrees, no spokes or markers are drawn.
    EXPECT_EQ (countOf (svg, "<circle"), 3u);
    EXPECT_NE (svg.find (">0 notes</text>\n</svg>"), std::string::npos);
}

TEST (PitchCircle, DegreesMissingFromTheScaleDrawAtZeroCents)
{
    // n is 3 but only two values are stored. Degree 1, 600 of 1200 cents, is half a turn, at (200,
    // 360). Degree 2 has no value, reads 0 cents, and lands at the top with degree 0.
    const auto svg = writePitchCircleSvg ({ 0.0, 600.0 }, 3, 1200.0).toStdString();
    const auto markers = lineEnds (svg, "#8b7355");

    ASSERT_EQ (markers.size(), 3u);
    EXPECT_TRUE (markers[1] == (CirclePoint { 200, 360 }));
    EXPECT_TRUE (markers[2] == (CirclePoint { 200, 40 }));
}

//==============================================================================
TEST (IntervalTable, RowsShowCentsRatioAndDeviationClass)
{
    // Deviation is cents minus degree times period / n, with a plus sign only when sharp. 0.50
    // still counts as pure while ±0.51 do not. Degree 0 prints 0.00 pure even at 37.5 cents. For 3
    // of 7 in 1000 cents, the equal step is 428.57, giving -178.57. For 20 of 21 in 737.1, it is
    // exactly 702, giving pure.
    struct Case
    {
        int degree;
        double cents;
        int n;
        double period;
        const char* expected;
    };
    // clang-format off
    const Case cases[] {
        { 7, 702.0, 12, 1200.0, R"(<tr><td class="degree">7</td><td class="cents">702.00</td><td class="ratio">3/2</td><td class="deviation sharp">+2.00</td></tr>)" "\n" },
        { 1, 100.5, 12, 1200.0, R"(<tr><td class="degree">1</td><td class="cents">100.50</td><td class="ratio">2^(1/12)</td><td class="deviation pure">0.50</td></tr>)" "\n" },
        { 1, 100.51, 12, 1200.0, R"(<tr><td class="degree">1</td><td class="cents">100.51</td><td class="ratio">2^(1/12)</td><td class="deviation sharp">+0.51</td></tr>)" "\n" },
        { 1, 99.49, 12, 1200.0, R"(<tr><td class="degree">1</td><td class="cents">99.49</td><td class="ratio">2^(1/12)</td><td class="deviation flat">-0.51</td></tr>)" "\n" },
        { 1, 99.996, 12, 1200.0, R"(<tr><td class="degree">1</td><td class="cents">100.00</td><td class="ratio">2^(1/12)</td><td class="deviation pure">-0.00</td></tr>)" "\n" },
        { 0, 37.5, 12, 1200.0, R"(<tr><td class="degree">0</td><td class="cents">37.50</td><td class="ratio">~38c</td><td class="deviation pure">0.00</td></tr>)" "\n" },
        { 3, 250.0, 7, 1000.0, R"(<tr><td class="degree">3</td><td class="cents">250.00</td><td class="ratio">~250c</td><td class="deviation flat">-178.57</td></tr>)" "\n" },
        { 20, 702.0, 21, 737.1, R"(<tr><td class="degree">20</td><td class="cents">702.00</td><td class="ratio">3/2</td><td class="deviation pure">0.00</td></tr>)" "\n" },
    };
    // clang-format on

    for (const auto& c : cases)
        EXPECT_EQ (writeIntervalTableRow (c.degree, c.cents, c.n, c.period).toStdString(), c.expected)
            << "degree " << c.degree << " at " << c.cents;
}

TEST (IntervalTable, NearestRatioPrefersTheEarlierEntryAndNeedsUnderFiveCents)
{
    struct Case
    {
        double cents;
        const char* expected;
    };
    // On a tie, the entry that comes first in the ascending table wins. A match needs a distance
    // strictly under 5 cents: 4.99 gives 1/1 and 5.0 does not. Otherwise the text is "~" and the
    // cents rounded to a whole number.
    const Case cases[] {
        { 701.0, "2^(7/12)" }, // 1.0 from both 2^(7/12) and 3/2
        { 499.0, "4/3" },      // 1.0 from both 4/3 and 2^(5/12)
        { 702.0, "3/2" },
        { 4.99, "1/1" },
        { -4.99, "1/1" },
        { 5.0, "~5c" },
        { 160.0, "~160c" }, // exactly 5.0 from 11/10 never matches
        { 37.5, "~38c" },   // halves round away from zero
        { -37.5, "~-38c" },
        { 110.95, "16/15" },
        { 1901.96, "3/1" },
        { 1200.0, "2/1" },
        { 2500.0, "~2500c" },
        { 1.0e6, "~1000000c" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (findNearestIntervalRatio (c.cents).toStdString(), c.expected) << c.cents;
}

TEST (IntervalTable, KnownIntervalsAreFiftyFourInAscendingOrder)
{
    const auto& table = knownIntervals();

    // Pins the size, and the fifth at index 33, so adding or removing entries below it shows up
    // here.
    ASSERT_EQ (table.size(), 54u);
    EXPECT_EQ (std::string (table.front().ratio), "1/1");
    EXPECT_EQ (std::string (table[33].ratio), "3/2");
    EXPECT_EQ (std::string (table[33].name), "Perfect fifth");
    EXPECT_EQ (table.back().cents, 1901.96);
    EXPECT_EQ (std::string (table.back().name), "Tritave (BP)");

    // Strict ascending order is what makes "earlier entry wins" on ties mean "lower interval
    // wins".
    for (size_t i = 1; i < table.size(); ++i)
        EXPECT_LT (table[i - 1].cents, table[i].cents) << "entry " << i;

    // Every entry is its own nearest match.
    for (const auto& interval : table)
        EXPECT_EQ (findNearestIntervalRatio (interval.cents).toStdString(), interval.ratio);
}

//==============================================================================
TEST (TuningDocument, DefaultScalePageHasTheExactFixedText)
{
    const auto html = page (twelveTetValues());

    const std::string head = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n  <meta charset=\"UTF-8\">\n"
                             "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\">\n"
                             "  <title>12-TET Standard - Tuning Documentation</title>\n  <style>\n\n    * {";
    // The head runs up to the first rule of the style sheet; rfind with position 0 tests that the
    // page starts with it.
    EXPECT_EQ (html.rfind (head, 0), 0u);

    // The style sheet ends with a closing brace and a blank indented line. The SVG follows the
    // pitch circle heading directly, with no newline before "<svg".
    const std::string afterStyle =
        "}\n    \n  </style>\n</head>\n<body>\n<div class=\"container\">\n"
        "  <h1>12-TET Standard</h1>\n"
        "  <p class=\"subtitle\">Microtonal Scale Documentation</p>\n"
        "  <div class=\"metadata\">\n"
        "    <div class=\"metadata-item\"><span class=\"metadata-label\">Notes</span><span class=\"metadata-value\">12</span></div>\n"
        "    <div class=\"metadata-item\"><span class=\"metadata-label\">Period</span><span class=\"metadata-value\">1200.0 cents</span></div>\n"
        "    <div class=\"metadata-item\"><span class=\"metadata-label\">Reference (A4)</span><span class=\"metadata-value\">440.0 Hz</span></div>\n"
        "  </div>\n"
        "  <h2>Pitch Circle</h2>\n"
        "  <div class=\"pitch-circle\">\n"
        "<svg xmlns=";
    EXPECT_NE (html.find (afterStyle), std::string::npos);

    // "</svg>" is followed directly by two spaces and "</div>", because the SVG text itself ends
    // without a newline.
    const std::string tableHead =
        "</svg>  </div>\n"
        "  <h2>Interval Table</h2>\n"
        "  <table class=\"interval-table\">\n"
        "    <thead><tr><th>Degree</th><th>Cents</th><th>Ratio</th><th>ET Deviation</th></tr></thead>\n"
        "    <tbody>\n"
        "      <tr><td class=\"degree\">0</td>";
    EXPECT_NE (html.find (tableHead), std::string::npos);

    // The link target may be any quoted text, but the page must end exactly at "</html>"; without
    // multiline mode, $ matches only at the end of the input.
    static const std::regex tail ("      <tr><td class=\"degree\">11</td>[^\n]*\n"
                                  "    </tbody>\n"
                                  "  </table>\n"
                                  "  <div class=\"footer\">\n"
                                  "    <p>Generated by <strong>Zelvane</strong> on 2026-01-02 03:04</p>\n"
                                  "    <p><a href=\"[^\"<>]*\">Velmarin Audio</a></p>\n"
                                  "  </div>\n"
                                  "</div>\n</body>\n</html>$");
    EXPECT_TRUE (std::regex_search (html, tail));

    // Lines end in a bare newline on every platform.
    EXPECT_EQ (html.find ('\r'), std::string::npos);
    // A stretch of exactly 1 leaves out the stretch entry.
    EXPECT_EQ (html.find ("Octave Stretch"), std::string::npos);
}

TEST (TuningDocument, DefaultScalePageListsTwelvePureEqualDegrees)
{
    const auto html = page (twelveTetValues());
    // Exact 12-TET values match their own table steps at distance 0, ahead of just ratios nearby
    // such as 3/2 two cents away; degree 0 matches 1/1.
    const char* ratios[] { "1/1", "2^(1/12)", "2^(2/12)", "2^(3/12)", "2^(4/12)", "2^(5/12)",
                           "2^(6/12)", "2^(7/12)", "2^(8/12)", "2^(9/12)", "2^(10/12)", "2^(11/12)" };

    std::string rows;
    for (int d = 0; d < 12; ++d)
        rows += "      <tr><td class=\"degree\">" + std::to_string (d) + "</td><td class=\"cents\">" + std::to_string (d * 100)
                + ".00</td><td class=\"ratio\">" + ratios[d] + "</td><td class=\"deviation pure\">0.00</td></tr>\n";

    EXPECT_NE (html.find ("    <tbody>\n" + rows + "    </tbody>\n"), std::string::npos);
    // The pattern "<tr><td" skips the header row, which uses th cells.
    EXPECT_EQ (countOf (html, "<tr><td"), 12u);
    // One guide spoke per degree inside the embedded SVG.
    EXPECT_EQ (countOf (html, "stroke=\"#e5ddd0\" stroke-width=\"1\"/>"), 12u);
    EXPECT_NE (html.find (">12 notes</text>"), std::string::npos);
}

TEST (TuningDocument, PageIsWellFormedAndSelfContained)
{
    const auto html = page (twelveTetValues());

    EXPECT_EQ (wellFormednessError (html), "");

    // Each structural element appears once, so the SVG and table are embedded once and not nested
    // in a second page.
    for (const char* element : { "<html", "<head>", "<body>", "<title>", "<style>", "<svg", "<table", "<tbody>" })
        EXPECT_EQ (countOf (html, element), 1u) << element;

    // No scripts, external style sheets, images or embedded objects: the page renders from this
    // one file.
    for (const char* outside : { "<script", "src=", "<link", "<img", "<iframe", "<object", "<embed", "@import", "url(", "javascript:" })
        EXPECT_EQ (countOf (html, outside), 0u) << outside;

    // The only addresses are the SVG namespace and the maker's link.
    EXPECT_EQ (countOf (html, "xmlns=\"http://www.w3.org/2000/svg\""), 1u);
    EXPECT_EQ (countOf (html, "href="), 1u);
    // At most two occurrences of "http": the SVG namespace and the footer link.
    EXPECT_LE (countOf (html, "http"), 2u);
}

TEST (TuningDocument, StyleSheetHoldsItsRulesInOrder)
{
    const auto html = page (twelveTetValues());
    const auto styleStart = html.find ("<style>");
    const auto styleEnd = html.find ("</style>");
    ASSERT_NE (styleEnd, std::string::npos);
    // The style text runs from "<style>" up to, but not including, "</style>".
    const auto style = html.substr (styleStart, styleEnd - styleStart);

    const char* selectors[] { "* {", "body {", ".container {", "h1 {", ".subtitle {", ".metadata {", ".metadata-item {",
                              ".metadata-label {", ".metadata-value {", "h2 {", ".interval-table {", ".interval-table th {",
                              ".interval-table td {", ".interval-table tr:nth-child(even) {", ".interval-table tr:hover {",
                              ".degree {", ".cents {", ".ratio {", ".deviation {", ".deviation.pure {", ".deviation.sharp {",
                              ".deviation.flat {", ".pitch-circle {", ".pitch-circle svg {", ".footer {", ".footer a {",
                              "@media print {", "body {", ".container {" };
    // Each selector is searched from just past the previous match, so they must occur in this
    // order; "body {" and ".container {" occur again inside the print media block.
    size_t pos = 0;

    for (const char* selector : selectors)
    {
        const auto found = style.find (selector, pos);
        ASSERT_NE (found, std::string::npos) << selector;
        pos = found + 1;
    }

    // Balanced braces catch a rule that was cut short or left open.
    EXPECT_EQ (countOf (style, "{"), countOf (style, "}"));
    EXPECT_NE (style.find ("box-shadow: 0 4px 20px rgba(61, 51, 37, 0.1);"), std::string::npos);
    EXPECT_NE (style.find ("grid-template-columns: repeat(auto-fit, minmax(200px, 1fr));"), std::string::npos);
}

TEST (TuningDocument, StretchIsShownOnlyWhenItDiffersFromOne)
{
    struct Case
    {
        float stretch;
        bool shown;
    };
    // Differences of 0.0005 from 1 are hidden and differences of 0.002 are shown; the exact
    // threshold lies between these values.
    const Case cases[] { { 1.0f, false }, { 1.0005f, false }, { 0.9995f, false }, { 1.002f, true }, { 0.95f, true } };

    for (const auto& c : cases)
    {
        auto values = twelveTetValues();
        values.octaveStretch = c.stretch;
        const auto html = page (values);

        EXPECT_EQ (html.find ("Octave Stretch") != std::string::npos, c.shown) << c.stretch;
    }

    auto values = twelveTetValues();
    values.octaveStretch = 1.002f;
    // The stretch item follows the reference pitch as the last metadata item and is printed with
    // three decimals.
    EXPECT_NE (page (values).find ("440.0 Hz</span></div>\n"
                                   "    <div class=\"metadata-item\"><span class=\"metadata-label\">Octave Stretch</span>"
                                   "<span class=\"metadata-value\">1.002</span></div>\n  </div>\n"),
               std::string::npos);
}

TEST (TuningDocument, NameIsEscapedInTitleAndHeading)
{
    auto values = twelveTetValues();
    // The name holds tags, an ampersand and double quotes, all of which must be escaped in both
    // places where it is printed.
    values.name = "Fifths <b>&</b> \"thirds\"";
    const auto html = page (values);
    const std::string escaped = "Fifths &lt;b&gt;&amp;&lt;/b&gt; &quot;thirds&quot;";

    EXPECT_NE (html.find ("<title>" + escaped + " - Tuning Documentation</title>"), std::string::npos);
    EXPECT_NE (html.find ("<h1>" + escaped + "</h1>"), std::string::npos);
    EXPECT_EQ (html.find ("<b>"), std::string::npos);
    // The escaped name must also pass the structural check: no bare '&' and no stray elements.
    EXPECT_EQ (wellFormednessError (html), "");
}

TEST (TuningDocument, CarlosGammaFillsTheCircleWithPureDegrees)
{
    const auto* gamma = findEmbeddedTuning ("nonoctave/gamma");
    ASSERT_NE (gamma, nullptr);

    // The embedded tuning stores only its degrees, so its period is appended as the last scale
    // value, where the writers look for it.
    TuningDocumentValues values { gamma->name, 21, gamma->degreeCents, 440.0, 1.0f };
    values.scale.push_back (gamma->periodCents);
    const auto html = page (values);

    // The period is printed from the last scale value with one decimal.
    EXPECT_NE (html.find (">737.1 cents</span>"), std::string::npos);
    EXPECT_EQ (countOf (html, "<tr><td"), 21u);
    // The degrees are equal steps of 35.1 cents, so every row matches its equal-division value and
    // is marked pure.
    EXPECT_EQ (countOf (html, "class=\"deviation pure\""), 21u);

    // The last degree, 702 of 737.1 cents, sits just left of the top: all four quadrants are used.
    const auto markers = lineEnds (html, "#8b7355");
    ASSERT_EQ (markers.size(), 21u);
    // Degree 5, at 175.5 of 737.1 cents, is about 85.7 degrees round: x = 359.55 truncates to 359,
    // and y = 188.03 truncates toward the centre to 189. Degree 20, at about 342.9 degrees, gives
    // x = 152.84 and y = 47.1, which truncate to 153 and 48.
    EXPECT_TRUE (markers[5] == (CirclePoint { 359, 189 }));
    EXPECT_TRUE (markers[20] == (CirclePoint { 153, 48 }));
    EXPECT_TRUE (std::any_of (markers.begin(), markers.end(), [] (auto p)
                              { return p.x < 200 && p.y > 200; }));
    EXPECT_TRUE (std::any_of (markers.begin(), markers.end(), [] (auto p)
                              { return p.x < 200 && p.y < 200; }));
}

TEST (TuningDocument, EmptyOrBrokenScaleFallsBackToAnOctave)
{
    struct Case
    {
        ScaleIntervals scale;
        int n;
        const char* period;
        size_t rows;
    };
    // With no values, the period falls back to 1200. A non-positive last value such as -50 also
    // falls back to 1200. Otherwise the last value is the period, as 500 is here. One row is
    // written per counted note, whatever the number of stored values.
    const Case cases[] { { {}, 0, "1200.0", 0 }, { { 0.0, -50.0 }, 1, "1200.0", 1 }, { { 0.0, 500.0 }, 3, "500.0", 3 } };

    for (const auto& c : cases)
    {
        const auto html = page ({ "Odd", c.n, c.scale, 440.0, 1.0f });

        EXPECT_NE (html.find (std::string (">") + c.period + " cents<"), std::string::npos) << c.period;
        EXPECT_EQ (countOf (html, "<tr><td"), c.rows);
        EXPECT_NE (html.find (">" + std::to_string (c.n) + " notes</text>"), std::string::npos);
        // Even degenerate input must still produce a well-formed page.
        EXPECT_EQ (wellFormednessError (html), "");
    }

    // Degree 2 lies beyond the two stored values and reads as 0 cents.
    EXPECT_NE (page ({ "Odd", 3, { 0.0, 500.0 }, 440.0, 1.0f }).find ("<td class=\"degree\">2</td><td class=\"cents\">0.00</td>"),
               std::string::npos);
}

//==============================================================================
TEST (TuningDocument, EnginePageMatchesItsValuesAndIsDatedToTheMinute)
{
    TuningEngine engine;
    const auto format = "%Y-%m-%d %H:%M";

    const auto before = juce::Time::getCurrentTime().formatted (format);
    const auto html = writeTuningDocumentHtml (engine, "Zelvane").toStdString();
    const auto after = juce::Time::getCurrentTime().formatted (format);

    // The date is read before and after writing, so the test holds if the minute changes in
    // between. A default engine must give exactly the twelve-tone page built from twelveTetValues.
    EXPECT_TRUE (html == page (twelveTetValues(), before.toRawUTF8()) || html == page (twelveTetValues(), after.toRawUTF8()));
    // The engine page's date has minute precision, with no seconds.
    EXPECT_TRUE (std::regex_search (html, std::regex (R"(on \d{4}-\d{2}-\d{2} \d{2}:\d{2}</p>)")));
}

TEST (TuningDocument, EngineValuesFollowTheCurrentTuning)
{
    TuningEngine engine;
    const auto* slendro = findEmbeddedTuning ("world/slendro");
    ASSERT_NE (slendro, nullptr);

    auto scale = slendro->degreeCents;
    // As with the other embedded tuning, the period is appended so the engine receives degrees
    // plus period.
    scale.push_back (slendro->periodCents);
    engine.setScale (scale, slendro->name);
    engine.setMasterTune (432.0);
    engine.setOctaveStretch (1.002f);

    const auto values = readTuningDocumentValues (engine);
    EXPECT_EQ (values.name, juce::String ("Gamelan Slendro"));
    // The note count is the number of scale values less the appended period.
    EXPECT_EQ (values.noteCount, 5);
    EXPECT_EQ (values.scale, scale);
    EXPECT_EQ (values.referencePitch, 432.0);
    // The stretch is compared exactly because it is stored and returned as the same float.
    EXPECT_EQ (values.octaveStretch, 1.002f);

    const auto html = writeTuningDocumentHtml (engine, "Zelvane").toStdString();
    // The reference pitch is printed with one decimal and the stretch with three.
    EXPECT_NE (html.find (">432.0 Hz<"), std::string::npos);
    EXPECT_NE (html.find (">1.002</span>"), std::string::npos);
    EXPECT_NE (html.find ("<h1>Gamelan Slendro</h1>"), std::string::npos);
    EXPECT_EQ (countOf (html, "<tr><td"), 5u);
}

} // namespace zelvane
