# fenwarp_library(<target> [GLOB_DIR <dir>] [SOURCES ...] [LINK ...])
# Builds a static library from the .cpp/.h files of the calling folder (or the
# given sources) with the folder itself as public include root.
function(fenwarp_library target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
    if(ARG_SOURCES)
        set(sources ${ARG_SOURCES})
    else()
        file(GLOB sources CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LINK})
endfunction()

# fenwarp_test(<name> SOURCES ... LINK ... [LABELS ...] [GUI])
# One GoogleTest executable registered with CTest. GUI tests run offscreen.
function(fenwarp_test name)
    cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;LINK;LABELS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    # A unity build: the files of one test program compile as one unit, so
    # the test-framework and Qt headers they share are parsed once (that
    # parsing was most of their compile time; a program of four files builds
    # in half the processor time). A file that cannot share its unit sets the
    # source property SKIP_UNITY_BUILD_INCLUSION.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
    # In one unit, a fixture in a file's anonymous namespace is no longer in
    # the unit's main file, and g++ warns about every test derived from it.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    target_link_libraries(${name} PRIVATE ${ARG_LINK} fw_testsupport GTest::gtest)
    add_test(NAME ${name} COMMAND ${name})
    set(env "FENWARP_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
    if(ARG_GUI)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${ARG_TIMEOUT})
    if(ARG_LABELS)
        set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    endif()
endfunction()
