#include "tools/host/Lv2SearchPath.h"

#include <cstdlib>

namespace kelmsfold::host
{
namespace
{
// What Debian 12's liblilv-0 is built with (its LILV_DEFAULT_LV2_PATH), whose second folder is the
// architecture's multiarch one: /usr/lib/x86_64-linux-gnu/lv2 in the amd64 package,
// /usr/lib/aarch64-linux-gnu/lv2 in the arm64 one. The build names the architecture it builds for
// (cmake/Host.cmake); a system without multiarch folders has lilv's own default, without it.
#ifndef KELMSFOLD_LIBRARY_ARCHITECTURE
# define KELMSFOLD_LIBRARY_ARCHITECTURE ""
#endif

juce::String debianDefault()
{
    const juce::String architecture (KELMSFOLD_LIBRARY_ARCHITECTURE);
    return "~/.lv2:" + (architecture.isEmpty() ? juce::String() : "/usr/lib/" + architecture + "/lv2:")
        + "/usr/lib/lv2:/usr/local/lib/lv2";
}

juce::File folderNamed (const juce::String& name, const juce::File& home)
{
    if (name == "~")
        return home;

    if (name.startsWith ("~/"))
        return home.getChildFile (name.substring (2));

    // lilv opens a relative folder from the working folder, as the system does.
    return juce::File::getCurrentWorkingDirectory().getChildFile (name);
}
} // namespace

juce::Array<juce::File> lv2SearchPath (const std::optional<juce::String>& lv2PathVariable, const juce::File& home)
{
    juce::Array<juce::File> folders;

    for (const auto& name : juce::StringArray::fromTokens (lv2PathVariable.value_or (debianDefault()), ":", {}))
        if (name.isNotEmpty())
            folders.add (folderNamed (name, home));

    return folders;
}

juce::Array<juce::File> lv2SearchPath()
{
    const auto* variable = std::getenv ("LV2_PATH");
    const auto* home = std::getenv ("HOME");
    return lv2SearchPath (variable != nullptr ? std::optional (juce::String::fromUTF8 (variable)) : std::nullopt,
                          home != nullptr && juce::File::isAbsolutePath (home) ? juce::File (home) : juce::File());
}
} // namespace kelmsfold::host
