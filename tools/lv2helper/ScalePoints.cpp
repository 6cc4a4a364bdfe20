// tv16_lv2_scale_points DSP_TTL: puts the scale points of the plug-in's LV2 description into the
// parameters' own units.
//
// JUCE 7.0.5 writes each discrete parameter's range in plain units (DCO Range: 0 to 2) but its
// scale points in normalised units (0, 0.5, 1), so a host labels the values wrongly (8' shown as
// 4'). The k-th of n points belongs at minimum + k * (maximum - minimum) / (n - 1).

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
const std::string kMarker = "# scale points in plain units";

std::optional<double> numberAfter (const std::vector<std::string>& block, const std::regex& pattern)
{
    std::smatch match;
    for (const auto& line : block)
        if (std::regex_search (line, match, pattern))
            return std::stod (match[1].str());
    return std::nullopt;
}

std::string plainNumber (double value)
{
    if (std::abs (value - std::round (value)) < 1e-9)
        return std::to_string ((long long) std::llround (value));
    std::ostringstream out;
    out.precision (9);
    out << value;
    return out.str();
}

void rescale (std::vector<std::string>& block)
{
    static const std::regex minimum (R"(lv2:minimum\s+([-+0-9.eE]+))");
    static const std::regex maximum (R"(lv2:maximum\s+([-+0-9.eE]+))");
    static const std::regex value (R"(^(\s*rdf:value\s+)([-+0-9.eE]+)(.*)$)");

    const auto low = numberAfter (block, minimum);
    const auto high = numberAfter (block, maximum);
    std::vector<size_t> points;
    for (size_t i = 0; i < block.size(); ++i)
        if (std::regex_match (block[i], value))
            points.push_back (i);
    if (! low || ! high || points.size() < 2)
        return;

    const double step = (*high - *low) / (double) (points.size() - 1);
    for (size_t k = 0; k < points.size(); ++k)
    {
        std::smatch match;
        std::regex_match (block[points[k]], match, value);
        block[points[k]] = match[1].str() + plainNumber (*low + (double) k * step) + match[3].str();
    }
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: tv16_lv2_scale_points DSP_TTL\n";
        return 2;
    }

    std::vector<std::string> lines;
    {
        std::ifstream in (argv[1]);
        if (! in)
        {
            std::cerr << "tv16_lv2_scale_points: cannot read " << argv[1] << "\n";
            return 1;
        }
        for (std::string line; std::getline (in, line);)
            lines.push_back (line);
    }
    if (! lines.empty() && lines.front() == kMarker)
        return 0;   // done already

    // Statements are separated by blank lines; each parameter is one statement.
    std::vector<std::string> out { kMarker };
    std::vector<std::string> block;
    auto flush = [&] {
        rescale (block);
        out.insert (out.end(), block.begin(), block.end());
        block.clear();
    };
    for (const auto& line : lines)
    {
        if (line.empty())
        {
            flush();
            out.push_back (line);
        }
        else
        {
            block.push_back (line);
        }
    }
    flush();

    std::ofstream file (argv[1], std::ios::trunc);
    for (const auto& line : out)
        file << line << "\n";
    if (! file)
    {
        std::cerr << "tv16_lv2_scale_points: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
