# Sanitizer and fuzzing builds. Included after project() and before any target is defined, so
# the flags reach every target of the tree, the JUCE modules compiled into Torval16 among them:
# a race or an overflow inside the framework is then seen as well as one in our code.
#
#   -DTV16_SANITIZE=address,undefined   the whole test suite under ASan + UBSan (scripts/sanitize)
#   -DTV16_SANITIZE=thread              ThreadSanitizer (scripts/sanitize, the stress test)
#   -DTV16_FUZZ=ON                      libFuzzer targets under fuzz/; needs clang (scripts/fuzz)
#   -DTV16_FUZZ_FRAMEWORK=OFF           ... with coverage and sanitizers in our code only, the JUCE
#                                       modules compiled plainly: a few minutes quicker to build,
#                                       which is what the short run in the test command uses
#
# Every report is fatal: UBSan does not recover, ASan stops at the first error, and TSan ends
# its run with a failing exit code; so a test or a fuzz run that hits one fails.

set(TV16_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined or thread")
option(TV16_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(TV16_FUZZ_FRAMEWORK "Fuzz builds instrument the JUCE modules as well as our code" ON)

if(TV16_SANITIZE AND TV16_FUZZ)
    message(FATAL_ERROR "TV16_FUZZ brings its own sanitizers; leave TV16_SANITIZE empty")
endif()

set(tv16_sanitize_compile)
set(tv16_sanitize_link)

if(TV16_SANITIZE)
    string(REPLACE "," ";" tv16_requested "${TV16_SANITIZE}")
    foreach(s IN LISTS tv16_requested)
        if(NOT s MATCHES "^(address|undefined|thread|leak)$")
            message(FATAL_ERROR "TV16_SANITIZE: unknown sanitizer '${s}'")
        endif()
    endforeach()
    if("thread" IN_LIST tv16_requested AND "address" IN_LIST tv16_requested)
        message(FATAL_ERROR "TV16_SANITIZE: thread and address cannot be combined")
    endif()
    list(APPEND tv16_sanitize_compile -fsanitize=${TV16_SANITIZE} -fno-omit-frame-pointer)
    list(APPEND tv16_sanitize_link -fsanitize=${TV16_SANITIZE})
    if("undefined" IN_LIST tv16_requested)
        list(APPEND tv16_sanitize_compile -fno-sanitize-recover=undefined)
    endif()
endif()

if(TV16_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "TV16_FUZZ needs clang (configure with CC=clang CXX=clang++)")
    endif()
    # Coverage for the fuzzer; the fuzz targets add the libFuzzer driver at link time.
    set(tv16_fuzz_compile
        -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
        -fno-omit-frame-pointer -gline-tables-only)
    if(TV16_FUZZ_FRAMEWORK)
        # In all code, the framework's XML and string handling among it.
        list(APPEND tv16_sanitize_compile ${tv16_fuzz_compile})
        list(APPEND tv16_sanitize_link -fsanitize=address,undefined)
    endif()
    # Otherwise fuzz/CMakeLists.txt gives tv16_fuzz_compile to our own sources only.
endif()

if(tv16_sanitize_compile)
    # Line tables are enough for readable reports and keep the instrumented framework quick to
    # build; the build type's own optimisation stays.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        list(APPEND tv16_sanitize_compile -gline-tables-only)
        list(REMOVE_DUPLICATES tv16_sanitize_compile)
    else()
        list(APPEND tv16_sanitize_compile -g1)
    endif()
    # Through the language flags rather than directory options, so that configure-time checks
    # compile with them too (a check for another, incompatible sanitizer then fails as it should).
    list(JOIN tv16_sanitize_compile " " tv16_compile_text)
    list(JOIN tv16_sanitize_link " " tv16_link_text)
    string(APPEND CMAKE_C_FLAGS " ${tv16_compile_text}")
    string(APPEND CMAKE_CXX_FLAGS " ${tv16_compile_text}")
    foreach(kind EXE SHARED MODULE)
        string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${tv16_link_text}")
    endforeach()
    message(STATUS "Instrumented build: ${tv16_sanitize_compile}")
endif()
