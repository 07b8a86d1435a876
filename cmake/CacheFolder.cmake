# The folder outside the repository that scripts/setup.sh unpacks JUCE into and
# where it records the tree's path (juce-path): RWK_CACHE_DIR when set, else
# $XDG_CACHE_HOME/rattlewick, else ~/.cache/rattlewick. Juce.cmake includes
# this; setup.sh runs it as a script (cmake -P), which prints the folder.
if(NOT "$ENV{RWK_CACHE_DIR}" STREQUAL "")
    set(RWK_CACHE_FOLDER "$ENV{RWK_CACHE_DIR}")
elseif(NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(RWK_CACHE_FOLDER "$ENV{XDG_CACHE_HOME}/rattlewick")
else()
    set(RWK_CACHE_FOLDER "$ENV{HOME}/.cache/rattlewick")
endif()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${RWK_CACHE_FOLDER}")
endif()
