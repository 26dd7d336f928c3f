// The maker's logo: a vector document (a gauge emblem over the maker's name, light ink,
// no background) and the picture drawn from it, the fallback where the document fails.
// The lettering is written as outlines, so the document needs no font.
#include "ArtPicture.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// The document's viewBox, the text box and the raster image all use this size, so one document
// unit is one pixel in the PNG.
constexpr int logoWidth = 371;
constexpr int logoHeight = 334;
const juce::String ink ("#D6DADF");
const juce::String red ("#C8402F");

// Formats a coordinate with two decimals and drops what adds nothing: 185.50 gives "185.5" and
// 118.00 gives "118". The zeros must go before the point: the point stops the first trim, so
// 100.00 keeps its whole part and ends as "100".
juce::String number (float v)
{
    return juce::String (v, 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
}

juce::String pointText (juce::Point<float> p)
{
    return number (p.x) + " " + number (p.y);
}

// SVG path data of a JUCE path.
juce::String pathData (const juce::Path& path)
{
    juce::String d;
    // Each element carries its points in x1/y1 up to x3/y3, and only as many as its kind needs are
    // valid. A close element has none, so it falls to the last branch and becomes a bare "Z".
    for (juce::Path::Iterator it (path); it.next();)
    {
        using Kind = juce::Path::Iterator::PathElementType;
        if (it.elementType == Kind::startNewSubPath)
            d << "M" << number (it.x1) << " " << number (it.y1);
        else if (it.elementType == Kind::lineTo)
            d << "L" << number (it.x1) << " " << number (it.y1);
        else if (it.elementType == Kind::quadraticTo)
            d << "Q" << number (it.x1) << " " << number (it.y1) << " " << number (it.x2) << " " << number (it.y2);
        else if (it.elementType == Kind::cubicTo)
            d << "C" << number (it.x1) << " " << number (it.y1) << " " << number (it.x2) << " " << number (it.y2)
              << " " << number (it.x3) << " " << number (it.y3);
        else
            d << "Z";
    }
    return d;
}

juce::String line (juce::Point<float> a, juce::Point<float> b, const juce::String& colour, float width)
{
    return "  <line x1=\"" + number (a.x) + "\" y1=\"" + number (a.y) + "\" x2=\"" + number (b.x) + "\" y2=\""
           + number (b.y) + "\" stroke=\"" + colour + "\" stroke-width=\"" + number (width)
           + "\" stroke-linecap=\"round\"/>\n";
}

// Builds the SVG text in paint order: rim, scale arc, ticks, needle, hub, lettering. Later
// elements cover earlier ones, which is how the hub hides the needle's root.
juce::String makeLogoDocument (const ArtContext& context)
{
    const juce::Point<float> centre (logoWidth / 2.0f, 118.0f);
    const float radius = 104.0f;
    const float arcRadius = radius * 0.66f;
    // The pivot sits below the rim's centre, at 118 + 39.52 = 157.52, and the scale and needle are
    // measured from it, not from the centre.
    const juce::Point<float> pivot (centre.x, centre.y + radius * 0.38f);
    // JUCE counts these angles clockwise from straight up, so -60 is upper left and 60 upper
    // right. The arc below runs between them with the SVG flags "0 1": the short way round,
    // clockwise over the top.
    const auto at = [&] (float r, float degrees) { return pivot.getPointOnCircumference (r, juce::degreesToRadians (degrees)); };

    juce::String svg;
    svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << logoWidth << "\" height=\"" << logoHeight
        << "\" viewBox=\"0 0 " << logoWidth << " " << logoHeight << "\">\n"
        << "  <defs><linearGradient id=\"rim\" x1=\"0\" y1=\"0\" x2=\"0\" y2=\"1\">"
        << "<stop offset=\"0\" stop-color=\"#F4F6F8\"/><stop offset=\"1\" stop-color=\"#8B8E91\"/>"
        << "</linearGradient></defs>\n"
        << "  <circle cx=\"" << number (centre.x) << "\" cy=\"" << number (centre.y) << "\" r=\"" << number (radius)
        << "\" fill=\"none\" stroke=\"url(#rim)\" stroke-width=\"13\"/>\n";

    // A needle meter's scale: 120 degrees of arc, seven ticks, the last two red.
    svg << "  <path d=\"M" << pointText (at (arcRadius, -60.0f)) << " A" << number (arcRadius) << " "
        << number (arcRadius) << " 0 0 1 " << pointText (at (arcRadius, 60.0f)) << "\" fill=\"none\" stroke=\""
        << ink << "\" stroke-width=\"5\" stroke-linecap=\"round\"/>\n";
    for (int i = 0; i < 7; ++i)
    {
        // The ticks run from -60 to 60 in steps of 20. Numbers 0, 3 and 6 are the thick ones (-60,
        // 0 and 60 degrees); 5 and 6 are red (40 and 60 degrees).
        const float angle = -60.0f + 20.0f * (float) i;
        svg << line (at (arcRadius + 6.0f, angle), at (arcRadius + 22.0f, angle), i >= 5 ? red : ink, i % 3 == 0 ? 5.0f : 3.0f);
    }
    svg << line (pivot, at (arcRadius + 14.0f, 22.0f), ink, 4.0f)
        << "  <circle cx=\"" << number (pivot.x) << "\" cy=\"" << number (pivot.y) << "\" r=\"9\" fill=\"" << ink << "\"/>\n";

    juce::GlyphArrangement glyphs;
    // The box spans 236 to 334, the bottom edge of the logo. One line at a minimum scale of 1
    // keeps the letters from being squeezed.
    glyphs.addFittedText (juce::Font (context.bold).withHeight (86.0f).withExtraKerningFactor (0.04f), "BREVOK",
                          0.0f, 236.0f, (float) logoWidth, 98.0f, juce::Justification::centred, 1, 1.0f);
    juce::Path letters;
    glyphs.createPath (letters);
    svg << "  <path d=\"" << pathData (letters) << "\" fill=\"" << ink << "\"/>\n"
        << "</svg>\n";
    return svg;
}

// Rasterises the same document, so both pictures share one source. If the XML does not parse or
// gives no drawable, the result is a null image.
juce::Image paintMakerLogo (const ArtContext& context)
{
    const auto xml = juce::XmlDocument::parse (makeLogoDocument (context));
    const auto drawable = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;
    if (drawable == nullptr)
        return {};

    // The image is cleared on creation, because the drawing leaves the background untouched and it
    // must stay transparent.
    juce::Image image (juce::Image::ARGB, logoWidth, logoHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    drawable->draw (g, 1.0f);
    return image;
}

// Declared after ink and red, so those strings are constructed before this object, and
// makeLogoDocument reads them.
const ArtRegistration registration ({ { "makerlogo.svg", nullptr, makeLogoDocument },
                                      { "makerlogo.png", paintMakerLogo } });
} // namespace
