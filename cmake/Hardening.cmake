# Debian's hardening for the Linux binaries: a plug-in runs inside a DAW's process, and a fault in
# it there is the host's fault too. The flags are the ones every Debian package gets, read from
# dpkg-buildflags at configure time (so a newer Debian's set comes with it): fortified C library
# calls, the stack protector, a read-only relocation table bound at load (relro, bindnow), and,
# where this Debian's dpkg does not give them yet but the compiler takes them, stack-clash and
# control-flow protection as newer releases do. Executables are position-independent.
#
# The project's own optimisation stays: dpkg-buildflags' -O2 and -g are left out, and so are its
# reproducibility flags (the packaging makes the build reproducible its own way). Nothing here
# changes a floating-point result; the engine's maths options are its own (cmake/Engine.cmake).
#
# Not for the sanitizer and libFuzzer builds (their instrumentation brings its own checks, and
# fortified calls hide accesses from it) nor for Windows, whose binaries get ASLR, high-entropy
# addresses and NX from the linker.

option(KELMSFOLD_HARDENING "Build the Linux binaries with Debian's hardening flags (dpkg-buildflags)" ON)

set(KELMSFOLD_HARDENED OFF)
if(NOT KELMSFOLD_HARDENING OR NOT CMAKE_SYSTEM_NAME STREQUAL "Linux" OR KELMSFOLD_SANITIZE OR KELMSFOLD_LIBFUZZER)
    return()
endif()

find_program(KELMSFOLD_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT KELMSFOLD_DPKG_BUILDFLAGS)
    message(STATUS "KelmsfoldDelays: no dpkg-buildflags, the binaries are built without Debian's hardening flags")
    return()
endif()

# The flags are those of the architecture built for: a cross build (cmake/toolchains/) asks for
# the target's, not this machine's (dpkg-buildflags answers for DEB_HOST_ARCH).
set(hardening_arch_env)
find_program(KELMSFOLD_DPKG_ARCHITECTURE dpkg-architecture)
if(CMAKE_LIBRARY_ARCHITECTURE AND KELMSFOLD_DPKG_ARCHITECTURE)
    execute_process(
        COMMAND "${KELMSFOLD_DPKG_ARCHITECTURE}" -t "${CMAKE_LIBRARY_ARCHITECTURE}" -q DEB_HOST_ARCH
        OUTPUT_VARIABLE hardening_arch
        OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET
        RESULT_VARIABLE status)
    if(status EQUAL 0 AND hardening_arch)
        set(hardening_arch_env "DEB_HOST_ARCH=${hardening_arch}")
    endif()
endif()

# One of dpkg-buildflags' variables as a list, without its optimisation and debugging options.
function(kelmsfold_hardening_flags variable out)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" -E env "DEB_BUILD_MAINT_OPTIONS=hardening=+all reproducible=-all"
                ${hardening_arch_env} "${KELMSFOLD_DPKG_BUILDFLAGS}" --get ${variable}
        OUTPUT_VARIABLE flags
        OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "dpkg-buildflags --get ${variable} failed (${status})")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O|g)")
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

kelmsfold_hardening_flags(CPPFLAGS hardening_cppflags)
kelmsfold_hardening_flags(CFLAGS hardening_cflags)
kelmsfold_hardening_flags(CXXFLAGS hardening_cxxflags)
kelmsfold_hardening_flags(LDFLAGS hardening_ldflags)

# Debian 12's dpkg gives none of these yet; Debian 13's gives stack-clash protection on every
# architecture, and control-flow protection: -fcf-protection on x86-64, its counterpart
# -mbranch-protection=standard (return addresses signed, branch targets marked) on arm64. The
# compiler's check keeps each off a target that has no such thing.
include(CheckCXXCompilerFlag)
foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    if(NOT flag IN_LIST hardening_cxxflags)
        string(MAKE_C_IDENTIFIER "KELMSFOLD_HAS${flag}" has_flag)
        check_cxx_compiler_flag(${flag} ${has_flag})
        if(${has_flag})
            list(APPEND hardening_cflags ${flag})
            list(APPEND hardening_cxxflags ${flag})
        endif()
    endif()
endforeach()

# Fortified calls need the optimiser; an unoptimised Debug build would only warn that it has none.
set(optimised $<NOT:$<CONFIG:Debug>>)
foreach(flag IN LISTS hardening_cppflags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options($<${optimised}:${flag}>)
    else()
        add_compile_options(${flag})
    endif()
endforeach()
add_compile_options("$<$<COMPILE_LANGUAGE:C>:${hardening_cflags}>" "$<$<COMPILE_LANGUAGE:CXX>:${hardening_cxxflags}>")
add_link_options(${hardening_ldflags})

# CMAKE_POSITION_INDEPENDENT_CODE (cmake/CompilerSettings.cmake) then links executables with -pie
# too, where the compiler would not already.
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

set(KELMSFOLD_HARDENED ON)
list(JOIN hardening_cppflags " " cppflags_text)
list(JOIN hardening_cxxflags " " cxxflags_text)
list(JOIN hardening_ldflags " " ldflags_text)
message(STATUS "KelmsfoldDelays: hardened with ${cppflags_text} ${cxxflags_text} ${ldflags_text}")
