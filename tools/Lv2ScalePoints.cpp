// Rewrites the scale points of the LV2 bundle's dsp.ttl into the parameters' own units.
//
// JUCE 7.0.5's LV2 wrapper writes each choice's lv2:minimum and lv2:maximum in plain units
// but its scale points on the normalised 0..1 scale, so a host that offers "BV-76" of
// Circuit Type (0..8) sends 0.375, which the plug-in reads as BV-D1. Every parameter with
// scale points is linear, so plain = minimum + v * (maximum - minimum). A block whose
// scale points already leave 0..1 is left alone, so a fixed wrapper is not mapped twice.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
bool readNumberAfter (const std::string& line, const std::string& key, double& out)
{
    const auto at = line.find (key);
    if (at == std::string::npos)
        return false;

    try
    {
        out = std::stod (line.substr (at + key.size()));
        return true;
    }
    catch (...)
    {
        return false;
    }
}

std::string formatNumber (double v)
{
    char text[64];
    if (std::abs (v - std::round (v)) < 1e-9)
        std::snprintf (text, sizeof (text), "%.0f", std::round (v));
    else
        std::snprintf (text, sizeof (text), "%.9g", v);
    return text;
}

struct Block
{
    std::vector<std::string> lines;
    std::vector<size_t> valueLines;
    double minimum = 0.0, maximum = 1.0;
    bool hasRange = false;
};

// Returns how many scale points were rewritten.
int fixBlock (Block& block)
{
    if (! block.hasRange || block.valueLines.empty() || block.maximum <= block.minimum)
        return 0;

    std::vector<double> values;
    for (auto index : block.valueLines)
    {
        double v = 0.0;
        if (! readNumberAfter (block.lines[index], "rdf:value", v) || v < 0.0 || v > 1.0)
            return 0;
        values.push_back (v);
    }

    if (block.minimum == 0.0 && block.maximum == 1.0)
        return 0;

    for (size_t i = 0; i < values.size(); ++i)
    {
        auto& line = block.lines[block.valueLines[i]];
        const auto at = line.find ("rdf:value");
        const auto plain = block.minimum + values[i] * (block.maximum - block.minimum);
        line = line.substr (0, at) + "rdf:value " + formatNumber (plain) + " ;";
    }

    return (int) values.size();
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " path/to/dsp.ttl\n";
        return 2;
    }

    std::ifstream in (argv[1]);
    if (! in)
    {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }

    std::ostringstream out;
    Block block;
    int rewritten = 0;

    const auto flush = [&]
    {
        rewritten += fixBlock (block);
        for (const auto& l : block.lines)
            out << l << '\n';
        block = Block();
    };

    // Statements are separated by blank lines.
    for (std::string line; std::getline (in, line);)
    {
        if (line.empty())
        {
            flush();
            out << '\n';
            continue;
        }

        double v = 0.0;
        if (readNumberAfter (line, "lv2:minimum", v))
        {
            block.minimum = v;
            block.hasRange = true;
        }
        else if (readNumberAfter (line, "lv2:maximum", v))
        {
            block.maximum = v;
        }
        else if (line.find ("rdf:value") != std::string::npos)
        {
            block.valueLines.push_back (block.lines.size());
        }

        block.lines.push_back (line);
    }
    flush();
    in.close();

    std::ofstream result (argv[1], std::ios::trunc);
    result << out.str();
    if (! result)
    {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }

    std::cout << "scale points in plain units: " << rewritten << "\n";
    return 0;
}
