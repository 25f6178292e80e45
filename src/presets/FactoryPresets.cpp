/*
 * Builds the built-in presets from one table that is laid out by parameter rather than by preset.
 * Each category lists five preset names and a set of rows, and each row gives one parameter's
 * value for each of those five presets. makeFactoryPresets turns each category's table around:
 * column i of every row becomes the parameter map of the preset named presetNames[i]. A cell left
 * empty adds no key to that preset's map. Nothing is shared between calls; each call builds the
 * whole table and the list again.
 */
#include "presets/FactoryPreset.h"

#include <array>
#include <optional>
#include <vector>

namespace zelvane
{

namespace
{
// An alias for an empty optional, so the table's cells can show the parameters a preset leaves
// alone while its columns stay aligned; only cells that hold a value become map entries.
constexpr auto unset = std::nullopt;

/** One parameter across the five presets of a category, in the parameter's own units
    (ms, s, cents, Hz, percent, voices, choice index, 0 or 1 for switches);
    `unset` leaves the parameter as it is when the preset is loaded.
*/
struct FactoryRow
{
    // The key stored in every preset whose cell in this row holds a value; it becomes a
    // juce::String in FactoryPreset::parameters.
    const char* parameterID;
    // Indexed by preset column: values[i] belongs to presetNames[i] of the same category, so both
    // arrays must have five entries in the same order.
    std::array<std::optional<float>, 5> values;
};

// One folder of presets: a name, five preset names, and the rows that give each preset its values.
struct FactoryCategory
{
    // Copied unchanged into each of its five presets as FactoryPreset::category.
    const char* name;
    // Column order: the position of a name here picks the same position in every row's values, and
    // it is also the order in which the presets of this category appear in the returned list.
    std::array<const char*, 5> presetNames;
    // A vector, so categories can differ in the number and choice of rows: "Bright Bells" has no
    // fine bloom or low-pass rows. Because of that, none of its presets sets those parameters. Row
    // order has no effect on the result, since each preset's map sorts by ID.
    std::vector<FactoryRow> rows;
};
} // namespace

// Walks the categories in table order and, inside each one, the five columns from left to right.
// The result holds the five "Large Bells" presets first, starting with "Deep Bronze Tower", and
// ends with "Ethereal Chime Pad". For example, "Cavernous Brass" is column 2 of "Large Bells". It
// gets 27 of that category's 39 rows: its bloom-fine, nonlinear, pitch-envelope and low-pass cells
// are empty, and partialTuning gives it -5.
std::vector<FactoryPreset> makeFactoryPresets()
{
    // The sound only: no preset sets a tuning parameter, high fidelity or the output gain,
    // and none carries a custom tuning.
    // clang-format off
    const std::vector<FactoryCategory> categories {
        { "Large Bells",
          { "Deep Bronze Tower", "Massive Iron Bell", "Cavernous Brass", "Grand Cathedral Bell", "Slow Tolling Bell" },
          {
              { "strikePosition",     {   0.25f,    0.2f,   0.32f,   0.28f,   0.22f } },
              { "malletHardness",     {   0.55f,   0.48f,   0.52f,   0.58f,   0.42f } },
              { "damping",            {   0.95f,    1.0f,   0.88f,   0.92f,    1.0f } },
              { "overtoneBrightness", {   0.42f,   0.28f,   0.55f,    0.5f,   0.38f } },
              { "acousticBrightness", {   0.55f,   0.45f,   0.62f,   0.58f,    0.5f } },
              { "airAbsorption",      {   0.35f,   0.42f,   0.28f,   0.32f,   0.48f } },
              { "airAbsorptionTime",  {    4.0f,    5.5f,    3.5f,    4.5f,    6.0f } },
              { "material",           {    0.0f,    4.0f,    1.0f,    0.0f,    0.0f } },
              { "inharmonicity",      {   0.55f,   0.65f,   0.48f,   0.52f,   0.58f } },
              { "bloomSpeed",         {   0.75f,   0.88f,   0.65f,   0.72f,   0.92f } },
              { "bloomAmount",        {   0.32f,   0.45f,   0.28f,   0.35f,   0.52f } },
              { "bloomFineEnabled",   {    1.0f,    1.0f,   unset,   unset,    1.0f } },
              { "bloomSpeedLow",      {   0.85f,   0.95f,   unset,   unset,   0.98f } },
              { "bloomSpeedMid",      {    0.7f,   0.82f,   unset,   unset,   0.88f } },
              { "bloomSpeedHigh",     {   0.55f,   0.65f,   unset,   unset,   0.72f } },
              { "bloomAmountLow",     {    0.4f,   0.55f,   unset,   unset,    0.6f } },
              { "bloomAmountMid",     {    0.3f,    0.4f,   unset,   unset,   0.48f } },
              { "bloomAmountHigh",    {   0.18f,   0.22f,   unset,   unset,    0.3f } },
              { "shimmer",            {   0.22f,   0.18f,   0.25f,    0.2f,   0.28f } },
              { "unisonCount",        {    2.0f,    3.0f,    2.0f,    2.0f,    3.0f } },
              { "unisonDetune",       {   12.0f,   18.0f,   10.0f,    8.0f,   15.0f } },
              { "octaveBlendSub",     {   0.45f,   0.62f,   0.38f,   0.42f,   0.55f } },
              { "octaveBlendOct",     {   0.12f,    0.0f,   0.15f,   0.18f,   0.08f } },
              { "stereoSpread",       {   0.85f,   0.92f,   0.78f,   0.88f,   0.95f } },
              { "partialTuning",      {   unset,   unset,   -5.0f,   -8.0f,   unset } },
              { "nonlinearEffects",   {   unset,   0.08f,   unset,   unset,   unset } },
              { "strikeNoiseChar",    {    1.0f,    1.0f,    0.0f,    0.0f,    1.0f } },
              { "attackLevel",        {   0.52f,   0.45f,   0.55f,   0.58f,   0.38f } },
              { "velocityCurve",      {    0.0f,    0.0f,    0.0f,    0.0f,    0.0f } },
              { "pitchEnvelope",      {   0.03f,   0.04f,   unset,   0.02f,   0.05f } },
              { "pitchEnvTime",       {   80.0f,  100.0f,   unset,   65.0f,  120.0f } },
              { "strikeTime",         {   45.0f,   55.0f,   38.0f,   42.0f,   60.0f } },
              { "brilliance",         {   38.0f,   22.0f,   48.0f,   45.0f,   32.0f } },
              { "bodyTime",           { 3200.0f, 4000.0f, 2800.0f, 3500.0f, 4500.0f } },
              { "humSustain",         {   82.0f,   90.0f,   72.0f,   78.0f,   95.0f } },
              { "humanize",           {   0.35f,    0.3f,    0.3f,    0.4f,   0.45f } },
              { "lpFilterEnabled",    {   unset,    1.0f,   unset,   unset,    1.0f } },
              { "lpFilterCutoff",     {   unset, 6500.0f,   unset,   unset, 8000.0f } },
              { "reverbMix",          {   0.55f,    0.6f,   0.52f,   0.58f,   0.65f } },
          } },
        { "Bright Bells",
          { "Bright Clear Crotale", "Crystalline Steel Chime", "Sparkling Aluminum", "Brilliant Bronze Plate", "Crisp Steel Bar" },
          {
              { "strikePosition",     {   0.58f,   0.52f,   0.62f,   0.55f,   0.65f } },
              { "malletHardness",     {   0.82f,   0.78f,   0.75f,   0.72f,   0.88f } },
              { "damping",            {   0.88f,   0.75f,   0.65f,   0.78f,   0.55f } },
              { "overtoneBrightness", {   0.85f,   0.78f,   0.88f,   0.75f,   0.82f } },
              { "acousticBrightness", {   0.82f,   0.75f,   0.88f,   0.72f,   0.78f } },
              { "airAbsorption",      {   0.12f,   0.15f,   0.08f,   0.18f,   0.05f } },
              { "airAbsorptionTime",  {    2.0f,    1.8f,    1.2f,    1.5f,    0.8f } },
              { "material",           {    0.0f,    2.0f,    3.0f,    0.0f,    2.0f } },
              { "inharmonicity",      {   0.15f,   0.42f,   0.28f,   0.22f,   0.18f } },
              { "bloomSpeed",         {   0.28f,   0.32f,   0.22f,   0.35f,   0.15f } },
              { "bloomAmount",        {    0.1f,   0.12f,   0.08f,   0.15f,   0.05f } },
              { "shimmer",            {   0.22f,   0.18f,   0.35f,   0.25f,   0.12f } },
              { "unisonCount",        {    1.0f,    1.0f,    2.0f,    1.0f,    1.0f } },
              { "unisonDetune",       {    0.0f,    0.0f,    8.0f,    0.0f,    0.0f } },
              { "octaveBlendSub",     {    0.0f,    0.0f,    0.0f,   0.05f,    0.0f } },
              { "octaveBlendOct",     {    0.2f,    0.1f,   0.28f,   0.18f,   0.12f } },
              { "stereoSpread",       {   0.55f,   0.48f,   0.65f,   0.52f,   0.45f } },
              { "partialTuning",      {    3.0f,   unset,   unset,    5.0f,   unset } },
              { "nonlinearEffects",   {   unset,   unset,   0.05f,   unset,   0.03f } },
              { "strikeNoiseChar",    {    2.0f,    2.0f,    2.0f,    0.0f,    0.0f } },
              { "attackLevel",        {   0.65f,   0.62f,   0.68f,    0.6f,   0.75f } },
              { "velocityCurve",      {    0.0f,    0.0f,    0.0f,    0.0f,    0.0f } },
              { "pitchEnvelope",      {   unset,   0.04f,   unset,   unset,   0.06f } },
              { "pitchEnvTime",       {   unset,   25.0f,   unset,   unset,   12.0f } },
              { "strikeTime",         {   12.0f,   18.0f,   10.0f,   15.0f,    8.0f } },
              { "brilliance",         {   88.0f,   82.0f,   92.0f,   78.0f,   85.0f } },
              { "bodyTime",           { 1800.0f, 1400.0f,  900.0f, 1600.0f,  800.0f } },
              { "humSustain",         {   35.0f,   28.0f,   18.0f,   32.0f,   15.0f } },
              { "humanize",           {   0.15f,    0.2f,   0.12f,   0.18f,    0.1f } },
              { "reverbMix",          {   0.38f,   0.32f,   0.35f,    0.4f,   0.28f } },
          } },
        { "Warm Bells",
          { "Soft Mallet Bronze", "Mellow Brass Bowl", "Warm Aluminum Bars", "Gentle Hand Bell", "Velvet Bronze Tone" },
          {
              { "strikePosition",     {   0.35f,   0.28f,    0.4f,   0.42f,    0.3f } },
              { "malletHardness",     {   0.25f,    0.3f,   0.38f,   0.35f,   0.22f } },
              { "damping",            {   0.82f,    0.9f,   0.72f,   0.68f,   0.85f } },
              { "overtoneBrightness", {   0.42f,   0.45f,   0.52f,   0.55f,   0.35f } },
              { "acousticBrightness", {   0.48f,   0.52f,   0.58f,   0.55f,   0.42f } },
              { "airAbsorption",      {   0.25f,    0.2f,   0.12f,   0.15f,   0.32f } },
              { "airAbsorptionTime",  {    3.0f,    2.5f,    1.5f,    1.8f,    3.5f } },
              { "material",           {    0.0f,    1.0f,    3.0f,    1.0f,    0.0f } },
              { "inharmonicity",      {   0.35f,   0.28f,   0.32f,   0.38f,    0.4f } },
              { "bloomSpeed",         {   0.58f,   0.65f,   0.45f,   0.35f,    0.7f } },
              { "bloomAmount",        {   0.35f,   0.42f,   0.22f,   0.18f,    0.4f } },
              { "bloomFineEnabled",   {    1.0f,   unset,   unset,   unset,    1.0f } },
              { "bloomSpeedLow",      {   0.65f,   unset,   unset,   unset,   0.78f } },
              { "bloomSpeedMid",      {   0.55f,   unset,   unset,   unset,   0.65f } },
              { "bloomSpeedHigh",     {    0.4f,   unset,   unset,   unset,   0.45f } },
              { "bloomAmountLow",     {   0.42f,   unset,   unset,   unset,    0.5f } },
              { "bloomAmountMid",     {   0.32f,   unset,   unset,   unset,   0.38f } },
              { "bloomAmountHigh",    {   0.15f,   unset,   unset,   unset,   0.12f } },
              { "shimmer",            {   0.15f,   0.38f,   0.28f,   0.18f,   0.12f } },
              { "unisonCount",        {    1.0f,    2.0f,    1.0f,    1.0f,    2.0f } },
              { "unisonDetune",       {    0.0f,    5.0f,    0.0f,    0.0f,    6.0f } },
              { "octaveBlendSub",     {   0.22f,   0.18f,    0.1f,    0.0f,   0.28f } },
              { "octaveBlendOct",     {    0.0f,    0.0f,    0.0f,   0.15f,    0.0f } },
              { "stereoSpread",       {   0.55f,    0.6f,   0.58f,   0.48f,   0.62f } },
              { "partialTuning",      {   unset,  -12.0f,   unset,   unset,   -6.0f } },
              { "strikeNoiseChar",    {    1.0f,    1.0f,    0.0f,    0.0f,    1.0f } },
              { "attackLevel",        {   0.28f,   0.32f,    0.4f,   0.35f,   0.25f } },
              { "velocityCurve",      {    2.0f,    2.0f,    2.0f,    2.0f,    2.0f } },
              { "pitchEnvelope",      {   unset,   unset,   0.02f,  0.015f,   unset } },
              { "pitchEnvTime",       {   unset,   unset,   18.0f,   30.0f,   unset } },
              { "strikeTime",         {   35.0f,   40.0f,   25.0f,   22.0f,   45.0f } },
              { "brilliance",         {   35.0f,   42.0f,   48.0f,   52.0f,   28.0f } },
              { "bodyTime",           { 2200.0f, 2800.0f, 1400.0f, 1200.0f, 2500.0f } },
              { "humSustain",         {   65.0f,   72.0f,   52.0f,   45.0f,   68.0f } },
              { "humanize",           {    0.4f,   0.35f,    0.3f,   0.35f,   0.45f } },
              { "lpFilterEnabled",    {    1.0f,    1.0f,   unset,    1.0f,    1.0f } },
              { "lpFilterCutoff",     { 7500.0f, 9000.0f,   unset, 12000.0f, 5500.0f } },
              { "reverbMix",          {   0.45f,   0.48f,   0.35f,   0.38f,    0.5f } },
          } },
        { "Metallic",
          { "Dense Bronze Gamelan", "Clanging Steel Plate", "Beating Bronze Gong", "Shimmering Bell Tree", "Dark Iron Resonance" },
          {
              { "strikePosition",     {   0.55f,    0.7f,   0.22f,    0.6f,   0.25f } },
              { "malletHardness",     {   0.62f,   0.85f,   0.48f,   0.68f,   0.52f } },
              { "damping",            {   0.58f,   0.52f,   0.95f,   0.72f,   0.88f } },
              { "overtoneBrightness", {   0.58f,   0.78f,   0.42f,   0.72f,   0.32f } },
              { "acousticBrightness", {   0.65f,   0.72f,   0.52f,    0.7f,   0.45f } },
              { "airAbsorption",      {    0.1f,   0.08f,   0.35f,   0.12f,    0.4f } },
              { "airAbsorptionTime",  {    1.2f,    0.8f,    4.0f,    1.5f,    4.5f } },
              { "material",           {    0.0f,    2.0f,    0.0f,    1.0f,    4.0f } },
              { "inharmonicity",      {   0.88f,   0.72f,   0.78f,   0.55f,   0.75f } },
              { "bloomSpeed",         {   0.18f,   0.15f,   0.82f,   0.28f,   0.75f } },
              { "bloomAmount",        {   0.08f,   0.05f,   0.55f,   0.15f,   0.42f } },
              { "bloomFineEnabled",   {   unset,   unset,    1.0f,   unset,    1.0f } },
              { "bloomSpeedLow",      {   unset,   unset,    0.9f,   unset,   0.85f } },
              { "bloomSpeedMid",      {   unset,   unset,   0.78f,   unset,    0.7f } },
              { "bloomSpeedHigh",     {   unset,   unset,    0.6f,   unset,    0.5f } },
              { "bloomAmountLow",     {   unset,   unset,   0.65f,   unset,   0.52f } },
              { "bloomAmountMid",     {   unset,   unset,    0.5f,   unset,   0.38f } },
              { "bloomAmountHigh",    {   unset,   unset,   0.35f,   unset,    0.2f } },
              { "shimmer",            {    0.1f,   0.08f,   0.32f,   0.45f,   0.22f } },
              { "unisonCount",        {    1.0f,    2.0f,    3.0f,    4.0f,    2.0f } },
              { "unisonDetune",       {    0.0f,   15.0f,   22.0f,   25.0f,   12.0f } },
              { "octaveBlendSub",     {    0.0f,    0.0f,   0.45f,   0.08f,   0.52f } },
              { "octaveBlendOct",     {    0.0f,   0.15f,   0.12f,   0.25f,    0.0f } },
              { "stereoSpread",       {    0.5f,   0.72f,   0.92f,   0.88f,   0.82f } },
              { "partialTuning",      {   15.0f,   22.0f,  -18.0f,   unset,  -10.0f } },
              { "nonlinearEffects",   {   0.12f,   0.18f,   0.15f,   0.06f,    0.1f } },
              { "strikeNoiseChar",    {    2.0f,    0.0f,    1.0f,    2.0f,    1.0f } },
              { "attackLevel",        {   0.72f,   0.85f,   0.42f,   0.58f,   0.48f } },
              { "velocityCurve",      {    0.0f,    1.0f,    0.0f,    0.0f,    0.0f } },
              { "pitchEnvelope",      {   0.03f,   0.08f,   unset,   0.05f,   unset } },
              { "pitchEnvTime",       {   15.0f,   10.0f,   unset,   20.0f,   unset } },
              { "strikeTime",         {   12.0f,    8.0f,   55.0f,   15.0f,   48.0f } },
              { "brilliance",         {   62.0f,   75.0f,   35.0f,   72.0f,   25.0f } },
              { "bodyTime",           {  600.0f,  500.0f, 3800.0f, 1100.0f, 3200.0f } },
              { "humSustain",         {   22.0f,   15.0f,   85.0f,   38.0f,   78.0f } },
              { "humanize",           {    0.2f,   0.15f,   0.25f,   0.28f,   0.22f } },
              { "lpFilterEnabled",    {   unset,   unset,   unset,   unset,    1.0f } },
              { "lpFilterCutoff",     {   unset,   unset,   unset,   unset, 5000.0f } },
              { "reverbMix",          {   0.25f,    0.2f,   0.55f,   0.42f,   0.52f } },
          } },
        { "Ambient",
          { "Distant Cathedral", "Underwater Bell", "Evolving Bronze Wash", "Frozen Steel Shimmer", "Ethereal Chime Pad" },
          {
              { "strikePosition",     {    0.3f,   0.28f,   0.38f,   0.55f,   0.45f } },
              { "malletHardness",     {   0.45f,   0.32f,   0.28f,   0.58f,   0.22f } },
              { "damping",            {   0.95f,   0.92f,    1.0f,   0.85f,   0.98f } },
              { "overtoneBrightness", {   0.38f,   0.25f,   0.48f,   0.72f,   0.55f } },
              { "acousticBrightness", {   0.42f,   0.28f,   0.52f,   0.68f,    0.5f } },
              { "airAbsorption",      {   0.72f,   0.88f,   0.35f,   0.18f,   0.45f } },
              { "airAbsorptionTime",  {    6.0f,    3.5f,    5.0f,    2.5f,    4.5f } },
              { "material",           {    0.0f,    0.0f,    0.0f,    2.0f,    3.0f } },
              { "inharmonicity",      {   0.52f,   0.58f,   0.42f,   0.32f,   0.35f } },
              { "bloomSpeed",         {   0.78f,   0.85f,   0.95f,   0.45f,   0.88f } },
              { "bloomAmount",        {   0.45f,   0.55f,   0.78f,   0.28f,   0.65f } },
              { "bloomFineEnabled",   {    1.0f,    1.0f,    1.0f,   unset,    1.0f } },
              { "bloomSpeedLow",      {   0.88f,   0.92f,   0.98f,   unset,   0.95f } },
              { "bloomSpeedMid",      {   0.72f,    0.8f,   0.92f,   unset,   0.85f } },
              { "bloomSpeedHigh",     {   0.55f,    0.6f,    0.8f,   unset,    0.7f } },
              { "bloomAmountLow",     {   0.55f,   0.65f,   0.85f,   unset,   0.72f } },
              { "bloomAmountMid",     {    0.4f,    0.5f,   0.72f,   unset,    0.6f } },
              { "bloomAmountHigh",    {    0.2f,   0.25f,   0.55f,   unset,   0.42f } },
              { "shimmer",            {   0.28f,   0.35f,   0.42f,   0.75f,   0.48f } },
              { "unisonCount",        {    3.0f,    4.0f,    4.0f,    3.0f,    4.0f } },
              { "unisonDetune",       {   18.0f,   20.0f,   15.0f,   12.0f,   18.0f } },
              { "octaveBlendSub",     {   0.48f,   0.58f,   0.35f,   0.12f,   0.25f } },
              { "octaveBlendOct",     {    0.1f,    0.0f,   0.22f,   0.35f,   0.38f } },
              { "stereoSpread",       {   0.95f,   0.88f,   0.98f,   0.92f,    1.0f } },
              { "partialTuning",      {   unset,  -15.0f,   unset,    8.0f,   unset } },
              { "nonlinearEffects",   {   unset,   unset,   0.05f,   0.04f,   unset } },
              { "strikeNoiseChar",    {    1.0f,    1.0f,    1.0f,    2.0f,    1.0f } },
              { "attackLevel",        {   0.32f,   0.25f,    0.2f,   0.45f,   0.18f } },
              { "velocityCurve",      {    0.0f,    0.0f,    0.0f,    0.0f,    2.0f } },
              { "pitchEnvelope",      {   0.02f,   unset,   0.01f,   unset,   0.01f } },
              { "pitchEnvTime",       {   90.0f,   unset,  150.0f,   unset,  180.0f } },
              { "strikeTime",         {   50.0f,   55.0f,   65.0f,   18.0f,   70.0f } },
              { "brilliance",         {   28.0f,   18.0f,   42.0f,   78.0f,   52.0f } },
              { "bodyTime",           { 4200.0f, 3500.0f, 4800.0f, 2200.0f, 4500.0f } },
              { "humSustain",         {   88.0f,   82.0f,   92.0f,   55.0f,   85.0f } },
              { "humanize",           {   0.42f,   0.38f,    0.5f,    0.2f,   0.48f } },
              { "lpFilterEnabled",    {    1.0f,    1.0f,   unset,   unset,    1.0f } },
              { "lpFilterCutoff",     { 4500.0f, 3000.0f,   unset,   unset, 10000.0f } },
              { "reverbMix",          {   0.75f,   0.72f,   0.68f,   0.58f,   0.72f } },
          } },
    };
    // clang-format on

    std::vector<FactoryPreset> presets;

    // The outer loop fixes the category, so each preset's category and name come from the same
    // FactoryCategory as the values copied into it.
    for (const auto& category : categories)
    {
        // The bound is presetNames.size(), which is five. Every row's values array also has five
        // entries, so row.values[column] stays inside that array for every column.
        for (size_t column = 0; column < category.presetNames.size(); ++column)
        {
            // Starts with an empty parameter map and a default customState. A default-constructed
            // juce::var is void, which by FactoryPreset's rule means no preset here carries a
            // tuning.
            FactoryPreset preset { category.name, category.presetNames[column], {}, {} };

            // Only cells that hold a value add a key, so a parameter whose cell is empty is absent
            // from the map rather than stored as zero. If a category listed the same parameter ID
            // twice, the later row would overwrite the earlier one for that preset.
            for (const auto& row : category.rows)
                if (const auto& value = row.values[column])
                    preset.parameters[row.parameterID] = *value;

            // Moved, not copied: the preset's map and strings are no longer needed here once the
            // next column starts a fresh FactoryPreset.
            presets.push_back (std::move (preset));
        }
    }

    // Five categories of five columns give 25 presets in all, with no sorting beyond the table's
    // own order.
    return presets;
}

} // namespace zelvane
