# JUCE 8.0.6 from Debian's source package, unpacked by scripts/setup.sh into a
# cache folder outside the repository. RWK_JUCE_DIR overrides the location.
if(NOT RWK_JUCE_DIR)
    if(DEFINED ENV{RWK_JUCE_DIR})
        set(RWK_JUCE_DIR "$ENV{RWK_JUCE_DIR}")
    else()
        if(DEFINED ENV{XDG_CACHE_HOME})
            set(_rwk_cache "$ENV{XDG_CACHE_HOME}/rattlewick")
        else()
            set(_rwk_cache "$ENV{HOME}/.cache/rattlewick")
        endif()
        if(DEFINED ENV{RWK_CACHE_DIR})
            set(_rwk_cache "$ENV{RWK_CACHE_DIR}")
        endif()
        if(EXISTS "${_rwk_cache}/juce-path")
            file(STRINGS "${_rwk_cache}/juce-path" RWK_JUCE_DIR LIMIT_COUNT 1)
        endif()
    endif()
endif()

if(NOT RWK_JUCE_DIR OR NOT EXISTS "${RWK_JUCE_DIR}/CMakeLists.txt")
    message(FATAL_ERROR "JUCE not found (looked in '${RWK_JUCE_DIR}'). Run scripts/setup.sh first.")
endif()
set(RWK_JUCE_DIR "${RWK_JUCE_DIR}" CACHE PATH "JUCE source tree" FORCE)

# The Debian source drops JUCE's bundled zlib, libjpeg and libpng; its patches
# make the code use the system's copies, which we link here.
find_package(PkgConfig REQUIRED)
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)

add_subdirectory("${RWK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/juce" EXCLUDE_FROM_ALL)
