# JUCE 8.0.6 from Debian's source package, unpacked (and patched) by
# scripts/setup.sh into a cache folder outside the repository; the folder it
# names in juce-path is read again at every configure, so a build folder
# follows a new set of patches. RWK_JUCE_DIR (cmake -D or the environment)
# overrides the location.
include(${CMAKE_CURRENT_LIST_DIR}/CacheFolder.cmake)
set(_rwk_cache "${RWK_CACHE_FOLDER}")

# A value this file took from juce-path before is not an override: neither the
# one it recorded, nor, in a build folder from before it recorded them, one in
# the cache folder.
string(FIND "${RWK_JUCE_DIR}" "${_rwk_cache}/" _rwk_in_cache)
if(RWK_JUCE_DIR AND (RWK_JUCE_DIR STREQUAL RWK_JUCE_DIR_FROM_SETUP
                     OR (NOT DEFINED RWK_JUCE_DIR_FROM_SETUP AND _rwk_in_cache EQUAL 0)))
    unset(RWK_JUCE_DIR CACHE)
    unset(RWK_JUCE_DIR)
endif()

if(NOT RWK_JUCE_DIR)
    if(DEFINED ENV{RWK_JUCE_DIR})
        set(RWK_JUCE_DIR "$ENV{RWK_JUCE_DIR}")
    elseif(EXISTS "${_rwk_cache}/juce-path")
        file(STRINGS "${_rwk_cache}/juce-path" RWK_JUCE_DIR LIMIT_COUNT 1)
        set(RWK_JUCE_DIR_FROM_SETUP "${RWK_JUCE_DIR}" CACHE INTERNAL "")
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

# A build folder of its own for each JUCE tree: the framework's helper build
# (juceaide) refuses a build folder that another source tree configured.
get_filename_component(_rwk_juce_name "${RWK_JUCE_DIR}" NAME)
add_subdirectory("${RWK_JUCE_DIR}" "${CMAKE_BINARY_DIR}/${_rwk_juce_name}" EXCLUDE_FROM_ALL)
