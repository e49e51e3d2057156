# Shared build settings and helpers for every layer.

add_library(nocturo_options INTERFACE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(nocturo_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
    if(NOCTURO_WERROR)
        target_compile_options(nocturo_options INTERFACE -Werror)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(nocturo_options INTERFACE -fcoroutines)
    endif()
endif()

# An optimised application lays out the functions it runs from its start to rest side by side
# (cmake/startup-order.txt, listed by scripts/bench/startup-order): resting then keeps about a third of
# its code resident instead of nearly all of it. Each function in its own section lets the linker move it.
option(NOCTURO_STARTUP_ORDER "Lay out an optimised application's start-up code side by side (needs lld)" ON)
find_program(NOCTURO_LLD ld.lld)
set(nocturo_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
if(NOT NOCTURO_LLD OR NOCTURO_SANITIZE OR NOCTURO_FUZZ)
    set(NOCTURO_STARTUP_ORDER OFF)
endif()
if(NOCTURO_STARTUP_ORDER)
    target_compile_options(nocturo_options INTERFACE $<${nocturo_optimised}:-ffunction-sections>)
endif()

if(NOCTURO_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# Fuzzing needs the libraries under test instrumented for coverage and the sanitizers too, not only
# the fuzzer's own source file. clang 14 cannot emit coroutines with coverage and the function-type
# check together ("difference across sections"), so that one check is left out.
if(NOCTURO_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

# nocturo_soname(out library): the name a library opened at run time is opened by ("libfoo.so.3"), from
# the file the build would link against.
function(nocturo_soname out library)
    get_filename_component(real "${library}" REALPATH)
    get_filename_component(name "${real}" NAME)
    if(NOT name MATCHES "^(lib.+\\.so\\.[0-9]+)")
        message(FATAL_ERROR "no versioned library name in ${real}")
    endif()
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# nocturo_library(name SOURCES ... DEPS ...): one static library per layer.
function(nocturo_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC nocturo_options ${ARG_DEPS})
endfunction()

# nocturo_test(name [QT] SOURCES ... DEPS ... [LABELS ...] [ENVIRONMENT ...]): a GoogleTest executable
# discovered by CTest. QT gives it a main with a QApplication (offscreen unless ENVIRONMENT says otherwise).
# Every test runs in a non-UTC zone with a pinned ICU locale (set up by the shared test main),
# so nothing passes only because the machine happens to be on UTC.
function(nocturo_test name)
    cmake_parse_arguments(ARG "QT" "" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set(main nocturo_test_main)
    set(env "TZ=America/Sao_Paulo" "NOCTURO_TEST_LOCALE=en_US" ${ARG_ENVIRONMENT})
    if(ARG_QT)
        set(main nocturo_test_main_qt)
        if(NOT ARG_ENVIRONMENT MATCHES "QT_QPA_PLATFORM")
            list(APPEND env "QT_QPA_PLATFORM=offscreen")
        endif()
    endif()
    target_link_libraries(${name} PRIVATE nocturo_options ${main} ${ARG_DEPS} GTest::gmock)
    # gtest_discover_tests splits list-valued properties into separate arguments (which also swallowed
    # LABELS), so only one-element values go there. The shared test main applies the zone, locale and
    # platform defaults itself; extra variables go through a launcher used for discovery and every run.
    if(ARG_ENVIRONMENT)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;${env}")
    endif()
    # Tests on the shared services (one keyring item, one notification daemon) take turns.
    set(properties ENVIRONMENT "TZ=America/Sao_Paulo")
    if(ARG_LABELS)
        list(APPEND properties LABELS "${ARG_LABELS}")
    endif()
    # So do tests on the one display, whose focus, workspaces and stacking belong to all windows on it.
    if("services" IN_LIST ARG_LABELS OR "display" IN_LIST ARG_LABELS)
        list(APPEND properties RESOURCE_LOCK test-services)
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# nocturo_fuzzer(name SOURCE file DEPS ... CORPUS dir): with NOCTURO_FUZZ a libFuzzer binary;
# otherwise a plain program that replays the corpus, registered as an ordinary test.
function(nocturo_fuzzer name)
    cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
    if(NOCTURO_FUZZ)
        add_executable(${name} ${ARG_SOURCE})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
        target_link_libraries(${name} PRIVATE nocturo_options ${ARG_DEPS})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    elseif(NOCTURO_TESTS)
        add_executable(${name} ${ARG_SOURCE} ${PROJECT_SOURCE_DIR}/tests/support/FuzzReplayMain.cpp)
        target_link_libraries(${name} PRIVATE nocturo_options ${ARG_DEPS})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
        add_test(NAME ${name}.replay COMMAND ${name} ${ARG_CORPUS})
    endif()
endfunction()

# nocturo_wayland_protocol(target xml): generates the client header and tables of a Wayland protocol
# for the target. A source of the target includes "<name>-protocol.c" inside extern "C" (this project
# builds no C), after "<name>-client-protocol.h".
function(nocturo_wayland_protocol target xml)
    find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
    get_filename_component(name ${xml} NAME_WE)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/wayland)
    add_custom_command(
        OUTPUT ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c
        COMMAND ${CMAKE_COMMAND} -E make_directory ${out}
        COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${out}/${name}-client-protocol.h
        COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${out}/${name}-protocol.c
        DEPENDS ${xml})
    target_sources(${target} PRIVATE ${out}/${name}-client-protocol.h ${out}/${name}-protocol.c)
    set_source_files_properties(${out}/${name}-protocol.c PROPERTIES HEADER_FILE_ONLY ON)
    target_include_directories(${target} PRIVATE ${out})
endfunction()
