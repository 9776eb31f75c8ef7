#include "tools/render/output/FileSafety.h"

#include "tools/render/output/PendingFiles.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace kelmsfold::render
{
namespace
{
struct NamedFile
{
    const char* option;
    juce::File file;
};

std::filesystem::path pathOf (const juce::File& file)
{
    return std::filesystem::u8path (file.getFullPathName().toStdString());
}

// The same file: by device and file number where both exist, else by the path with links and
// ".." resolved as far as it exists.
bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;

    if (a.existsAsFile() && b.existsAsFile())
        return std::filesystem::equivalent (pathOf (a), pathOf (b), error) && ! error;

    const auto first = std::filesystem::weakly_canonical (pathOf (a), error);
    const auto second = std::filesystem::weakly_canonical (pathOf (b), error);
    return ! error && first == second;
}

std::vector<NamedFile> filesOf (const RenderOptions& options)
{
    std::vector<NamedFile> files;
    const auto add = [&files] (const char* option, const std::optional<juce::File>& file)
    {
        if (file.has_value())
            files.push_back ({ option, *file });
    };

    add ("--input", options.input);
    add ("--preset", options.preset);

    if (options.job == Job::render)
        add ("--output", options.output);

    add ("--plot", options.plot);
    add ("--save-preset", options.savePreset);
    return files;
}

Status checkExtension (const char* option, const juce::File& file, const char* extension, const char* format)
{
    if (file.hasFileExtension (extension))
        return done();

    return badUsageProblem (juce::String (option) + " writes " + format + ": give it a " + extension + " name, not '"
                            + file.getFileName() + "'");
}

// Every pair of files named must be two files.
Status checkDistinct (const std::vector<NamedFile>& files)
{
    for (size_t i = 0; i < files.size(); ++i)
        for (size_t j = i + 1; j < files.size(); ++j)
            if (sameFile (files[i].file, files[j].file))
                return badUsageProblem (juce::String (files[i].option) + " and " + files[j].option
                                        + " name the same file, " + files[j].file.getFullPathName()
                                        + ": nothing was written");

    return done();
}
} // namespace

Status checkFiles (const RenderOptions& options)
{
    if (auto distinct = checkDistinct (filesOf (options)); ! distinct.ok())
        return distinct;

    if (options.job == Job::render && ! options.output.hasFileExtension (".flac"))
        if (auto checked = checkExtension ("--output", options.output, ".wav", "a WAV file"); ! checked.ok())
            return checked;

    if (options.plot.has_value())
        if (auto checked = checkExtension ("--plot", *options.plot, ".png", "a PNG picture"); ! checked.ok())
            return checked;

    if (options.savePreset.has_value())
        if (auto checked = checkExtension ("--save-preset", *options.savePreset, ".vstpreset", "a VST3 preset");
            ! checked.ok())
            return checked;

    // Every file written needs its folder, and a folder under its name could not be replaced:
    // both known before anything runs or is written.
    for (const auto& [option, file] : filesOf (options))
    {
        if (juce::String (option) == "--input" || juce::String (option) == "--preset")
            continue;

        if (auto folder = folderFor (file); ! folder.ok())
            return folder;

        if (file.isDirectory())
            return failureProblem (juce::String (option) + " names a folder, not a file: " + file.getFullPathName());
    }

    return done();
}
} // namespace kelmsfold::render
