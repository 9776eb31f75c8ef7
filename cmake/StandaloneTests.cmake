# The application's tests: played through a private JACK server against the render tool, started
# on ALSA with no sound card, and quit with each of its dialogs and menus open. All run it under X
# (xvfb-run when there is no display), and fail on any report of the sanitizers it is built with.
# The first two take turns: the ALSA test clicks into the application's window on the shared
# display. The quit test runs on a virtual display of its own, where no other window takes the
# focus from the menus it opens.

# Builds that make only the test programs (the sanitizers' stages) make the application too.
add_dependencies(kelmsfold-tests KelmsfoldDelays_Standalone)

find_package(PkgConfig)
if(PkgConfig_FOUND)
    pkg_check_modules(KELMSFOLD_JACK IMPORTED_TARGET jack)
endif()

if(TARGET PkgConfig::KELMSFOLD_JACK)
    # The test's own JACK client, which plays into the application and records it.
    add_executable(kelmsfold-jack-probe tests/standalone/JackProbe.cpp)
    target_link_libraries(kelmsfold-jack-probe PRIVATE PkgConfig::KELMSFOLD_JACK kelmsfold_warnings)
    add_dependencies(kelmsfold-tests kelmsfold-jack-probe)

    if(KELMSFOLD_CHILD_EMULATOR)
        # Their shared memory and metadata database are the machine's architecture's.
        kelmsfold_add_skipped_test(standalone.jack
            "in a cross build: the machine's JACK server takes no client of another architecture")
    else()
        add_test(NAME standalone.jack
                 COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/standalone/check_jack.py"
                         "$<TARGET_FILE:KelmsfoldDelays_Standalone>" "$<TARGET_FILE:kelmsfold-render>"
                         "$<TARGET_FILE:kelmsfold-jack-probe>")
        set_tests_properties(standalone.jack PROPERTIES LABELS host TIMEOUT 300 RESOURCE_LOCK kelmsfold-application)
    endif()
else()
    message(STATUS "KelmsfoldDelays: no JACK development files (libjack-jackd2-dev); the application's JACK test is left out")
endif()

add_test(NAME standalone.alsa
         COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/standalone/check_alsa.py"
                 "$<TARGET_FILE:KelmsfoldDelays_Standalone>")
# The X server's one pointer: the tests that click with it (XTEST) take turns.
set_tests_properties(standalone.alsa PROPERTIES LABELS host TIMEOUT 120
                     RESOURCE_LOCK "kelmsfold-application;x-server-pointer")

add_test(NAME standalone.quit
         COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/standalone/check_quit.py"
                 "$<TARGET_FILE:KelmsfoldDelays_Standalone>")
set_tests_properties(standalone.quit PROPERTIES LABELS host TIMEOUT 300 RESOURCE_LOCK x-server-pointer)

# A cross build's application runs under its emulator (tests/standalone/app_session.py), whose
# pace its waits allow for (tests/standalone/x_display.py).
if(KELMSFOLD_CHILD_EMULATOR)
    list(JOIN KELMSFOLD_CHILD_EMULATOR " " child_emulator)
    foreach(test standalone.alsa standalone.quit)
        if(TEST ${test})
            set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "KELMSFOLD_EMULATOR=${child_emulator}")
        endif()
    endforeach()
endif()
