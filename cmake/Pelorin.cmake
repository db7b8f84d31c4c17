# Shared build helpers: one library or program per folder, tests beside their module.

include(GoogleTest)

# Sources of a folder, excluding its tests/ and bench/ subfolders.
function(pelorin_sources out dir)
    file(GLOB srcs CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/*.c")
    set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# pelorin_tests(<name> LABEL <label>... [LIBS ...] [SOURCES ...])
# Without SOURCES, every tests/*.cpp of the calling folder goes into one executable.
# Only the build for the tests (PELORIN_TEST_HOOKS) builds and registers them, window tests
# (label gui) only with PELORIN_WINDOW_TESTS; elsewhere the target exists, outside `all`, so
# that a folder's settings for it still apply.
function(pelorin_tests name)
    cmake_parse_arguments(T "" "TIMEOUT" "LABEL;LIBS;SOURCES;PROPERTIES" ${ARGN})
    if(NOT T_SOURCES)
        file(GLOB T_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
    endif()
    if(NOT T_SOURCES)
        return()
    endif()
    if(NOT T_LABEL)
        set(T_LABEL unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 120)
    endif()
    if(NOT PELORIN_TEST_HOOKS OR ("gui" IN_LIST T_LABEL AND NOT PELORIN_WINDOW_TESTS))
        add_executable(${name} EXCLUDE_FROM_ALL ${T_SOURCES})
        return()
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
    # The process list is machine-wide: each build's tests see only the processes they started.
    set(process_scope "WIN32_STANDIN_PROCESS_SCOPE=set:${CMAKE_BINARY_DIR}")
    list(LENGTH T_LABEL label_count)
    if(label_count GREATER 1)
        # The discovered tests' properties cannot hold a list, so a program with more than one
        # label runs as one test.
        add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
        set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES}
            ENVIRONMENT_MODIFICATION "${process_scope}")
        return()
    endif()
    gtest_discover_tests(${name}
        WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
        PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES}
        ENVIRONMENT_MODIFICATION "${process_scope}"
        DISCOVERY_TIMEOUT 60)
endfunction()

# pelorin_library(<name> [LIBS ...]): a static library of the calling folder's sources, with the
# folder as its public include directory; LIBS are linked publicly.
function(pelorin_library name)
    cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
    pelorin_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
    if(srcs)
        add_library(${name} STATIC ${srcs})
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${L_LIBS} Threads::Threads)
    else()
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${L_LIBS} Threads::Threads)
    endif()
endfunction()

# pelorin_benchmark(<name> SOURCES ... LIBS ...): a Google Benchmark program, run by `bench`.
function(pelorin_benchmark name)
    cmake_parse_arguments(B "" "" "LIBS;SOURCES;ARGS;ENV" ${ARGN})
    if(NOT benchmark_FOUND OR NOT PELORIN_BENCHMARKS)
        return()
    endif()
    add_executable(${name} ${B_SOURCES})
    target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
    add_custom_target(run_${name}
        COMMAND ${CMAKE_COMMAND} -E env ${B_ENV} $<TARGET_FILE:${name}> ${B_ARGS}
        DEPENDS ${name} USES_TERMINAL)
    add_dependencies(bench run_${name})
endfunction()
