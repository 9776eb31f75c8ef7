#pragma once

#include <pluginterfaces/vst/ivstcomponent.h>

namespace vst3_state
{
/** The framework's audio processor component, answering setState itself: it reads the host's
    stream (at most maxStateBytes of it), checks the trailer (StateTrailerCheck.h) and hands the
    framework's component the very bytes it checked, or refuses the state with kResultFalse before
    the framework reads a byte. Every other call goes to the framework's component as it is.

    Takes over the reference that comes with `framework`, and releases it if it returns nullptr
    (out of memory). `classId` is the component's class ID. Throws nothing.
*/
Steinberg::Vst::IComponent* makeGuardedComponent (Steinberg::Vst::IComponent* framework,
                                                  const Steinberg::TUID classId) noexcept;
} // namespace vst3_state
