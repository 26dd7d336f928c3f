/*
 * Turns plain parameter values into the text a host shows, and typed text back into plain values,
 * with one format for each ValueTextKind. On the way out, formatFixed() rounds to a fixed number
 * of decimals, while truncateShown() cuts to a whole number. On the way in, parseNumberAndUnit()
 * splits the text into number and unit, and the caller accepts just the units that fit the kind;
 * blends go through readBlend(), as their text can hold two numbers. No reader limits a value to a
 * parameter's range: "150 %" comes back as 1.5.
 */
#include "processor/ValueTexts.h"

#include <cmath>

// Works on the scaled magnitude as a whole number, so a carry out of the fraction reaches the
// whole part: 9.96 with one decimal becomes 99.6, rounds to 100 and splits into 10 and 0, giving
// "10.0".
juce::String formatFixed (double value, int decimals)
{
    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;

    // The sign is split off first because std::floor() goes down, not towards zero: -2.5 left
    // signed would split into -3 and 5.
    const bool negative = value < 0.0;
    // Products of a float with 10 or 100 are exact in double, so exact ties stay ties.
    const double magnitude = std::round (std::abs (value) * scale);
    const auto whole = static_cast<long long> (std::floor (magnitude / scale));
    const auto fraction = static_cast<long long> (magnitude - static_cast<double> (whole) * scale);

    juce::String text (negative ? "-" : "");
    text << juce::String (whole);

    // The padding keeps the zeros after the point: 1.05 with two decimals leaves a fraction of 5,
    // which must read "05".
    if (decimals > 0)
        text << "." << juce::String (fraction).paddedLeft ('0', decimals);

    return text;
}

namespace
{
// Hosts hand over the value snapped to the range's grid, and in single precision a snapped
// step may lie a hair below what the user set (30 steps of 0.01f give 0.29999998). Truncating
// after a margin far below one shown step shows the step that was set, while a value a real
// fraction of a step below it (0.297) still shows the step beneath.
int truncateShown (float amount)
{
    // The margin takes the value's own sign because the cast cuts towards zero on both sides:
    // -29.999998 becomes -30.000098 and shows -30.
    constexpr double margin = 1.0e-4;
    const double a = static_cast<double> (amount);
    return static_cast<int> (a < 0.0 ? a - margin : a + margin);
}

juce::String signedDecibels (float value)
{
    // formatFixed() writes the minus itself, so only the plus is added here; zero reads "+0.0 dB".
    return (value >= 0.0f ? "+" : "") + formatFixed (value, 1) + " dB";
}

// With negativeInfinity set, number and unit keep their defaults, so readers must test the flag
// before they use the number.
struct ParsedNumber
{
    double number = 0.0;
    bool negativeInfinity = false;
    juce::String unit;
};

// A leading number (or "-inf") and the unit text after it, lower-cased.
std::optional<ParsedNumber> parseNumberAndUnit (const juce::String& text)
{
    const auto trimmed = text.trim().toLowerCase();
    ParsedNumber parsed;

    // Only the start is compared, so "-inf dB" passes too, and what follows is not kept as a unit.
    // The escaped bytes are the infinity sign in UTF-8.
    if (trimmed.startsWith ("-inf") || trimmed.startsWith ("-\xe2\x88\x9e"))
    {
        parsed.negativeInfinity = true;
        return parsed;
    }

    int i = 0;
    const int length = trimmed.length();
    auto isDigit = [&] (int index) { return index < length && juce::CharacterFunctions::isDigit (trimmed[index]); };

    if (i < length && (trimmed[i] == '+' || trimmed[i] == '-'))
        ++i;

    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "-" and "." are
    // refused below.
    int digits = 0;
    while (isDigit (i)) { ++i; ++digits; }

    if (i < length && trimmed[i] == '.')
    {
        ++i;
        while (isDigit (i)) { ++i; ++digits; }
    }

    if (digits == 0)
        return std::nullopt;

    // An e belongs to the number only when digits follow, with or without a sign; otherwise it
    // starts the unit. Skipping two characters passes the e and the sign or first digit: "1e-3 s"
    // gives 0.001 and "s".
    if (i < length && trimmed[i] == 'e' && (isDigit (i + 1) || ((trimmed[i + 1] == '+' || trimmed[i + 1] == '-') && isDigit (i + 2))))
    {
        i += 2;
        while (isDigit (i))
            ++i;
    }

    parsed.number = trimmed.substring (0, i).getDoubleValue();
    // What is left becomes the unit, which is how stray text gets refused: "1,5" yields 1 with the
    // unit ",5", and no kind accepts that.
    parsed.unit = trimmed.substring (i).trim();

    // An exponent too large for a double, as in "1e999", ends here.
    if (! std::isfinite (parsed.number))
        return std::nullopt;

    return parsed;
}

bool unitIsOneOf (const juce::String& unit, std::initializer_list<const char*> accepted)
{
    for (auto* a : accepted)
        if (unit == a)
            return true;

    return false;
}

std::optional<float> readBlend (const juce::String& text)
{
    // "A 71 / B 29" gives the B share; a bare number is taken as the B share in percent.
    const auto lower = text.trim().toLowerCase();
    // B is looked for first because the full form holds both letters.
    const int bPos = lower.indexOfChar ('b');

    if (bPos >= 0)
    {
        if (auto b = parseNumberAndUnit (lower.substring (bPos + 1)); b && ! b->negativeInfinity && b->unit.isEmpty())
            return static_cast<float> (b->number / 100.0);
        return std::nullopt;
    }

    if (lower.startsWithChar ('a'))
    {
        // The slash passes as a unit for a text that stops after the A share: "A 71 /" gives (100
        // - 71) / 100 = 0.29.
        if (auto a = parseNumberAndUnit (lower.substring (1)); a && ! a->negativeInfinity && unitIsOneOf (a->unit, { "", "/" }))
            return static_cast<float> ((100.0 - a->number) / 100.0);
        return std::nullopt;
    }

    if (auto n = parseNumberAndUnit (lower); n && ! n->negativeInfinity && unitIsOneOf (n->unit, { "", "%" }))
        return static_cast<float> (n->number / 100.0);

    return std::nullopt;
}
} // namespace

juce::String valueToText (ValueTextKind kind, float value)
{
    switch (kind)
    {
        case ValueTextKind::decibels:       return formatFixed (value, 1) + " dB";
        case ValueTextKind::ratio:          return formatFixed (value, 1) + ":1";
        case ValueTextKind::percent:        return juce::String (truncateShown (value * 100.0f)) + "%";
        // Rounds to the nearest percent where the case above truncates: 0.297 reads "30 %" here
        // and "29%" there.
        case ValueTextKind::spacedPercent:  return juce::String (static_cast<int> (std::nearbyint (value * 100.0f))) + " %";
        case ValueTextKind::tenths:         return formatFixed (value * 10.0f, 1);
        case ValueTextKind::milliseconds:   return formatFixed (value, 1) + " ms";

        case ValueTextKind::time:
            // The unit follows the shown number, so a hair below 1000 never reads "1000 ms".
            if (const int ms = truncateShown (value); ms < 1000)
                return juce::String (ms) + " ms";
            return formatFixed (value / 1000.0f, 2) + " s";

        case ValueTextKind::hertz:
            return juce::String (truncateShown (value)) + " Hz";

        case ValueTextKind::hertzOrKilohertz:
            if (const int hz = truncateShown (value); hz < 1000)
                return juce::String (hz) + " Hz";
            // 1250 is an exact tie at 1.25 and reads "1.3 kHz".
            return formatFixed (value / 1000.0f, 1) + " kHz";

        case ValueTextKind::blend:
        {
            // A is the remainder, so the two shares add up to 100 whatever was cut from B.
            const int b = truncateShown (value * 100.0f);
            return "A " + juce::String (100 - b) + " / B " + juce::String (b);
        }

        case ValueTextKind::signedDecibels:
            return signedDecibels (value);

        case ValueTextKind::gainInDecibels:
            // Keeps zero away from the logarithm; 0.0005 is about -66 dB.
            if (value <= 0.0005f)
                return "-inf";
            return formatFixed (20.0 * std::log10 (static_cast<double> (value)), 1) + " dB";

        case ValueTextKind::sendDecibels:
            // Read back, "-inf" becomes -60, which lies below this limit and shows the same text
            // again.
            if (value <= -59.5f)
                return "-inf";
            return signedDecibels (value);
    }

    return {};
}

std::optional<float> textToValue (ValueTextKind kind, const juce::String& text)
{
    // Must come before the general parse, which finds no number at the start of "A 71 / B 29".
    if (kind == ValueTextKind::blend)
        return readBlend (text);

    const auto parsed = parseNumberAndUnit (text);
    if (! parsed)
        return std::nullopt;

    const auto& unit = parsed->unit;
    const double n = parsed->number;

    if (parsed->negativeInfinity)
    {
        if (kind == ValueTextKind::gainInDecibels)
            return 0.0f;
        if (kind == ValueTextKind::sendDecibels)
            return -60.0f;
        return std::nullopt;
    }

    switch (kind)
    {
        case ValueTextKind::decibels:
        case ValueTextKind::signedDecibels:
        case ValueTextKind::sendDecibels:
            if (unitIsOneOf (unit, { "", "db" }))
                return static_cast<float> (n);
            break;

        case ValueTextKind::gainInDecibels:
            // The inverse of the logarithm in valueToText(): "6 dB" gives 10 to the power 0.3,
            // about 1.995.
            if (unitIsOneOf (unit, { "", "db" }))
                return static_cast<float> (std::pow (10.0, n / 20.0));
            break;

        case ValueTextKind::ratio:
            if (unitIsOneOf (unit, { "", ":1", ":" }))
                return static_cast<float> (n);
            break;

        case ValueTextKind::percent:
        case ValueTextKind::spacedPercent:
            if (unitIsOneOf (unit, { "", "%" }))
                return static_cast<float> (n / 100.0);
            break;

        case ValueTextKind::tenths:
            if (unit.isEmpty())
                return static_cast<float> (n / 10.0);
            break;

        case ValueTextKind::milliseconds:
        case ValueTextKind::time:
            // A bare number counts as milliseconds, even where valueToText() would write seconds:
            // "1.5" is 1.5 ms, "1.5 s" is 1500.
            if (unitIsOneOf (unit, { "", "ms" }))
                return static_cast<float> (n);
            if (unitIsOneOf (unit, { "s", "sec" }))
                return static_cast<float> (n * 1000.0);
            break;

        case ValueTextKind::hertz:
        case ValueTextKind::hertzOrKilohertz:
            if (unitIsOneOf (unit, { "", "hz" }))
                return static_cast<float> (n);
            if (unitIsOneOf (unit, { "khz", "k" }))
                return static_cast<float> (n * 1000.0);
            break;

        // Answered at the top by readBlend(); listed so that the switch names each kind.
        case ValueTextKind::blend:
            break;
    }

    return std::nullopt;
}
