# The application's icon, drawn once as packaging/icon/kelmsfold-delays.svg: PNGs at the sizes of
# the freedesktop hicolor theme, rendered from it with rsvg-convert (librsvg2-bin), and a Windows
# .ico of four of them made with icotool (icoutils) where it is there. Without rsvg-convert only
# the scalable icon is installed, which desktops also take.

set(KELMSFOLD_ICON_SVG "${PROJECT_SOURCE_DIR}/packaging/icon/kelmsfold-delays.svg")
set(KELMSFOLD_ICON_SIZES 16 32 48 64 128 256)
set(KELMSFOLD_ICON_DIR "${CMAKE_CURRENT_BINARY_DIR}/icons")

find_program(KELMSFOLD_RSVG_CONVERT rsvg-convert)
find_program(KELMSFOLD_ICOTOOL icotool)

set(KELMSFOLD_ICON_PNGS)
if(KELMSFOLD_RSVG_CONVERT)
    foreach(size IN LISTS KELMSFOLD_ICON_SIZES)
        set(png "${KELMSFOLD_ICON_DIR}/hicolor/${size}x${size}/apps/kelmsfold-delays.png")
        add_custom_command(OUTPUT "${png}"
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${KELMSFOLD_ICON_DIR}/hicolor/${size}x${size}/apps"
            COMMAND "${KELMSFOLD_RSVG_CONVERT}" --width ${size} --height ${size} --output "${png}" "${KELMSFOLD_ICON_SVG}"
            DEPENDS "${KELMSFOLD_ICON_SVG}"
            COMMENT "Rendering the ${size}x${size} icon"
            VERBATIM)
        list(APPEND KELMSFOLD_ICON_PNGS "${png}")
    endforeach()
else()
    message(STATUS "KelmsfoldDelays: no rsvg-convert (librsvg2-bin); only the scalable icon is installed")
endif()

set(KELMSFOLD_ICON_ICO)
if(KELMSFOLD_RSVG_CONVERT AND KELMSFOLD_ICOTOOL)
    set(KELMSFOLD_ICON_ICO "${KELMSFOLD_ICON_DIR}/kelmsfold-delays.ico")
    set(ico_sources)
    foreach(size 16 32 48)
        list(APPEND ico_sources "${KELMSFOLD_ICON_DIR}/hicolor/${size}x${size}/apps/kelmsfold-delays.png")
    endforeach()
    # The 256-pixel picture is stored as the PNG it is (as Windows reads it since Vista), not as a
    # bitmap four times the size of the whole icon.
    set(ico_large "${KELMSFOLD_ICON_DIR}/hicolor/256x256/apps/kelmsfold-delays.png")
    add_custom_command(OUTPUT "${KELMSFOLD_ICON_ICO}"
        COMMAND "${KELMSFOLD_ICOTOOL}" --create --output "${KELMSFOLD_ICON_ICO}" ${ico_sources} "--raw=${ico_large}"
        DEPENDS ${ico_sources} "${ico_large}"
        COMMENT "Making the Windows icon"
        VERBATIM)
endif()

add_custom_target(kelmsfold_app_icons ALL DEPENDS ${KELMSFOLD_ICON_PNGS} ${KELMSFOLD_ICON_ICO})
