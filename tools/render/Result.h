#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <variant>

namespace kelmsfold::render
{
// Exit codes: 0 success, 1 a failure while working (files, plug-in, memory), 2 a bad command line or
// value, 130 interrupted (Ctrl-C or a request to terminate), as shells report a death by SIGINT.
enum ExitCode
{
    success = 0,
    failure = 1,
    badUsage = 2,
    interrupted = 130
};

// Why a step of the tool cannot go on: the exit code it ends with and the one line it prints.
struct Problem
{
    int exitCode = failure;
    juce::String message;
};

// The value of a step that succeeded, or the problem that stopped it: the one way the tool's parts
// report failure.
template <typename T>
class [[nodiscard]] Result
{
public:
    // Implicit, so that a function returns its value or its problem as it is.
    Result (T value) :
        content (std::move (value))
    {
    }
    Result (Problem problem) :
        content (std::move (problem))
    {
    }

    bool ok() const noexcept { return std::holds_alternative<T> (content); }

    T& value() { return std::get<T> (content); }
    const T& value() const { return std::get<T> (content); }
    const Problem& problem() const { return std::get<Problem> (content); }

private:
    std::variant<T, Problem> content;
};

// The value of a step that gives nothing but success.
struct Done
{
};

using Status = Result<Done>;

inline Status done() { return Done {}; }

inline Problem badUsageProblem (juce::String message) { return { badUsage, std::move (message) }; }
inline Problem failureProblem (juce::String message) { return { failure, std::move (message) }; }
} // namespace kelmsfold::render
