#include "presets/FavouritesText.h"

#include "presets/PresetLibrary.h"
#include "processor/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{
template <typename AppendName>
std::string favouritesListText (const juce::StringArray& names, AppendName&& appendName)
{
    std::string text = "{\"favorites\":[";
    for (int i = 0; i < names.size(); ++i)
    {
        if (i > 0)
            text += ',';
        appendName (text, names[i]);
    }
    return text + "]}";
}

void appendPlainString (std::string& text, const juce::String& name)
{
    text += '"';
    for (const char* p = name.toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;
        switch (c)
        {
            case '"':  text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\b': text += "\\b"; break;
            case '\f': text += "\\f"; break;
            case '\n': text += "\\n"; break;
            case '\r': text += "\\r"; break;
            case '\t': text += "\\t"; break;
            default:
                if (c < 0x20)
                {
                    char escape[8];
                    std::snprintf (escape, sizeof (escape), "\\u%04x", (unsigned) c);
                    text += escape;
                }
                else
                {
                    text += (char) c;
                }
        }
    }
    text += '"';
}

// The reader takes either quote and any character but the quote and the backslash as it
// stands, line ends and other control characters included.
void appendTightestString (std::string& text, const juce::String& name)
{
    const std::string bytes (name.toRawUTF8());
    const char quote = std::count (bytes.begin(), bytes.end(), '"') <= std::count (bytes.begin(), bytes.end(), '\'')
                           ? '"'
                           : '\'';
    text += quote;
    for (const char c : bytes)
    {
        if (c == quote || c == '\\')
            text += '\\';
        text += c;
    }
    text += quote;
}

// The name a number written bare in the list reads back as; void when it reads as none.
juce::var bareNumberRead (const std::string& token)
{
    const auto parsed = parseJsonText ("[" + juce::String (token.c_str()) + "]");
    const auto* list = parsed.getArray();
    if (list == nullptr || list->size() != 1 || list->getReference (0).isString() || ! hasNameText (list->getReference (0)))
        return {};
    return list->getReference (0);
}

// d rounded to p significant digits, as to_chars writes it: 1.25e+04.
std::string roundedScientific (double d, int p)
{
    char buffer[64];
    const auto written = std::to_chars (buffer, buffer + sizeof (buffer), d, std::chars_format::scientific, p - 1);
    return std::string (buffer, written.ptr);
}

// A value in scientific notation in the ways a JSON number with a point or an exponent
// writes it (1.25e4, 125e2, 12500.0), shortest first.
std::vector<std::string> numberForms (const std::string& scientific)
{
    const auto e = scientific.find ('e');
    const std::string sign = scientific[0] == '-' ? "-" : "";
    std::string digits;
    for (size_t i = sign.size(); i < e; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    const int exponent = std::stoi (scientific.substr (e + 1));
    const int n = (int) digits.size();
    const auto withExponent = [] (const std::string& mantissa, int x)
    { return x == 0 ? mantissa + (mantissa.find ('.') == std::string::npos ? ".0" : "") : mantissa + "e" + std::to_string (x); };

    std::vector<std::string> forms {
        sign + withExponent (n > 1 ? digits.substr (0, 1) + "." + digits.substr (1) : digits, exponent),
        sign + withExponent (digits, exponent - (n - 1)),
    };

    // Beyond these the forms with an exponent are shorter.
    if (exponent >= -20 && exponent <= 20)
    {
        if (exponent < 0)
            forms.push_back (sign + "0." + std::string ((size_t) (-exponent - 1), '0') + digits);
        else if (exponent < n - 1)
            forms.push_back (sign + digits.substr (0, (size_t) exponent + 1) + "." + digits.substr ((size_t) exponent + 1));
        else
            forms.push_back (sign + digits + std::string ((size_t) (exponent - (n - 1)), '0') + ".0");
    }

    std::stable_sort (forms.begin(), forms.end(), [] (const auto& a, const auto& b) { return a.size() < b.size(); });
    return forms;
}

// The shortest number the reader reads back as name; empty when none does. A whole
// number's text is its own shortest form. A fraction's text may be longer than a number it
// is read from (1e5 reads as 100000.0), or not even read back as itself (61038e-9 reads as
// 0.00006103799999999999), so the value it stands for is written with ever more digits
// until it reads back as the name; each way of writing it grows with the digits.
std::string shortestNumberFor (const juce::String& name)
{
    // Only a digit, or a minus and a digit, start a number the parser reads as written.
    const std::string text (name.toRawUTF8());
    const auto digitAt = [&text] (size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    if (! digitAt (text[0] == '-' ? 1 : 0) || text.find_first_not_of ("0123456789-.e") != std::string::npos)
        return {};

    const auto read = bareNumberRead (text);
    if (read.isVoid())
        return {};

    const bool readsAsItself = read.toString() == name;
    const auto itself = readsAsItself ? text : std::string();
    if (! read.isDouble())
        return itself;

    const auto value = (double) read;
    for (int p = 1; p <= 17; ++p)
    {
        // Every double the name stands for lies within its last digits of the value, so
        // only a near one is written out and compared before the parser confirms it.
        auto scientific = roundedScientific (value, p);
        auto at = juce::CharPointer_ASCII (scientific.c_str());
        const auto rounded = juce::CharacterFunctions::readDoubleValue (at);
        if (rounded == value ? ! readsAsItself && juce::var (rounded).toString() != name
                             : std::abs (rounded - value) > 1.0e-13 * std::abs (value) || juce::var (rounded).toString() != name)
            continue;

        for (const auto& form : numberForms (scientific))
            if ((itself.empty() || form.size() < itself.size()) && bareNumberRead (form).toString() == name)
                return form;
        break;
    }

    return itself;
}

void appendTightestName (std::string& text, const juce::String& name)
{
    const auto number = shortestNumberFor (name);
    if (number.empty())
        appendTightestString (text, name);
    else
        text += number;
}
} // namespace

std::string plainFavouritesText (const juce::StringArray& names)
{
    return favouritesListText (names, appendPlainString);
}

std::string tightestFavouritesText (const juce::StringArray& names)
{
    return favouritesListText (names, appendTightestName);
}
