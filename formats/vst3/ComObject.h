#pragma once

#include <pluginterfaces/base/funknown.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>

// What every object of the VST3 layer shares: how it matches interface IDs, and how it counts the
// references to it (each deletes itself when the last one goes).
namespace vst3_com
{
inline bool isOneOf (const Steinberg::TUID iid, std::initializer_list<const Steinberg::TUID*> iids)
{
    return std::any_of (iids.begin(), iids.end(),
                        [iid] (const Steinberg::TUID* candidate)
                        { return Steinberg::FUnknownPrivate::iidEqual (iid, *candidate); });
}

class RefCount
{
public:
    Steinberg::uint32 add() { return ++count; }

    // One reference fewer; the object goes with its last.
    template <typename Object>
    Steinberg::uint32 release (Object* object)
    {
        const auto left = --count;

        if (left == 0)
            delete object;

        return left;
    }

private:
    std::atomic<Steinberg::uint32> count { 1 };
};
} // namespace vst3_com
