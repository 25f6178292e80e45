# ZELVANE_SANITIZE=address builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# ZELVANE_SANITIZE=thread with ThreadSanitizer. Flags reach everything that links the target.
#
# With clang, the address build also carries libFuzzer's coverage instrumentation
# (-fsanitize=fuzzer-no-link), so that one build directory serves both the sanitizer unit tests
# and the fuzz targets of tests/fuzz and the JUCE modules are compiled only once for both.
# The instrumentation needs no runtime of its own: the ASan runtime supplies its hooks.
if(ZELVANE_SANITIZE STREQUAL "address" AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(ZELVANE_FUZZING ON)
else()
    set(ZELVANE_FUZZING OFF)
endif()

function(zelvane_apply_sanitizers target)
    if(ZELVANE_SANITIZE STREQUAL "address")
        set(flags -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
        if(ZELVANE_FUZZING)
            list(APPEND flags -fsanitize=fuzzer-no-link)
        endif()
    elseif(ZELVANE_SANITIZE STREQUAL "thread")
        set(flags -fsanitize=thread -fno-omit-frame-pointer)
    elseif(ZELVANE_SANITIZE STREQUAL "")
        return()
    else()
        message(FATAL_ERROR "ZELVANE_SANITIZE must be empty, 'address' or 'thread'")
    endif()
    target_compile_options(${target} PUBLIC ${flags})
    target_link_options(${target} PUBLIC ${flags})

    # JUCE 8.0.12's JSON reader gathers an integer literal in a 64-bit signed value without an
    # overflow check (juce_JSON.cpp, parseNumber), so a preset file or page argument holding
    # "99999999999999999999" is undefined behaviour inside JUCE itself: in practice the value
    # wraps and the parameter clamps it. That one check is left out of JUCE's core module so
    # the fuzz targets can reach everything behind it; Zelvane's own code keeps it.
    if(ZELVANE_SANITIZE STREQUAL "address" AND target STREQUAL "Zelvane")
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_core/juce_core.cpp"
            TARGET_DIRECTORY ${target}
            PROPERTIES COMPILE_OPTIONS -fno-sanitize=signed-integer-overflow)
    endif()
endfunction()
