/*
 * Prints a plug-in's parameters as a text table. rowOf turns each parameter into six strings, in
 * the order of the header row, and listParameters gathers all rows before it prints, since a
 * column's width depends on every row.
 */
#include "tools/render/report/ParameterListing.h"

#include "tools/render/ParameterValues.h"

#include <array>
#include <vector>

namespace kelmsfold::render
{
namespace
{
using Row = std::array<juce::String, 6>;

juce::String withUnit (const juce::String& value, const juce::String& unit)
{
    return unit.isEmpty() ? value : value + " " + unit;
}

Row rowOf (const juce::AudioProcessor& plugin, const juce::AudioProcessorParameter& parameter)
{
    const auto unit = unitOf (plugin, parameter);
    const auto choices = choicesOf (parameter);
    // The range is the text of the normalised ends 0 and 1, with the unit once, after the upper
    // end. A parameter with choices lists them instead and takes no unit, here or in its default.
    const auto range = choices.isEmpty()
        ? withUnit (parameter.getText (0.0f, 1024) + juce::String::fromUTF8 (" \xe2\x80\xa6 ")
                        + parameter.getText (1.0f, 1024),
                    unit)
        : choices.joinIntoString (" | ");

    return { parameterLabel (parameter),
             parameter.getName (1024),
             parameter.getCurrentValueAsText(),
             withUnit (parameter.getText (parameter.getDefaultValue(), 1024), choices.isEmpty() ? unit : ""),
             unit,
             range };
}
} // namespace

void listParameters (const juce::AudioProcessor& plugin, std::ostream& out)
{
    std::vector<Row> rows { { "ID", "NAME", "VALUE", "DEFAULT", "UNIT", "RANGE" } };

    for (const auto* parameter : plugin.getParameters())
        rows.push_back (rowOf (plugin, *parameter));

    // The header is measured too, so no title is wider than its column. If the longest name has 12
    // characters, that column is padded to 14.
    std::array<int, 6> widths {};

    for (const auto& row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max (widths[column], row[column].length());

    // Two spaces between columns. The range comes last, as the longest lists of choices, and is not
    // padded, so lines end in no spaces.
    for (const auto& row : rows)
    {
        juce::String line;

        for (size_t column = 0; column + 1 < row.size(); ++column)
            line << row[column].paddedRight (' ', widths[column] + 2);

        out << (line + row.back()).trimEnd() << '\n';
    }

    out.flush();
}
} // namespace kelmsfold::render
