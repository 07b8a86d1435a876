# Arithmetic stays as written: no fused multiply-add (it rounds once where the
# sound's recursions round twice) and no -march=native (the plug-in must run on
# any x86-64 machine). Applies to everything, JUCE included.
add_compile_options(-ffp-contract=off)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
endif()

# Warnings as errors for the system's own sources only (JUCE's are not ours to fix).
set(RWK_WARNINGS -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion -Werror)

function(rwk_own_sources)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${RWK_WARNINGS}")
endfunction()

if(RWK_SANITIZE STREQUAL "address")
    set(RWK_SAN_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(RWK_SANITIZE STREQUAL "thread")
    set(RWK_SAN_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(RWK_SAN_FLAGS)
    add_compile_options(${RWK_SAN_FLAGS})
    add_link_options(${RWK_SAN_FLAGS})
endif()
