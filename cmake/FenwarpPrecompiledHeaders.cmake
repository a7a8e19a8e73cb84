# Precompiled headers: the Qt Core headers that most files include, and for
# the test programs GoogleTest's as well, are compiled once per build and
# reused by every target (parsing them took a large share of each file's
# compile time). Two small anchor targets own the two precompiled headers;
# fenwarp_precompile_headers() then points every other target of the tree at
# one of them, so a new library or test needs no line of its own.
# CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds without them.
set(fenwarp_pch_core
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QMutex>
    <QObject> <QProcess> <QRegularExpression> <QSet> <QString> <QStringList> <QThread> <QUrl>)

function(fenwarp_pch_anchor target)
    set(anchor ${CMAKE_BINARY_DIR}/${target}.cpp)
    if(NOT EXISTS ${anchor})
        file(WRITE ${anchor} "// Anchor of a shared precompiled header.\n")
    endif()
    add_library(${target} STATIC ${anchor})
    target_link_libraries(${target} PRIVATE ${ARGN})
    set_property(TARGET ${target} PROPERTY AUTOMOC OFF)
endfunction()

# Every target below the calling folder that compiles C++ reuses the core
# header, the test programs (marked by fenwarp_test) the test header.
function(fenwarp_precompile_headers)
    fenwarp_pch_anchor(fw_pch_core Qt6::Core)
    target_precompile_headers(fw_pch_core PRIVATE ${fenwarp_pch_core})
    find_package(GTest REQUIRED)
    fenwarp_pch_anchor(fw_pch_tests Qt6::Core GTest::gtest)
    target_precompile_headers(fw_pch_tests PRIVATE ${fenwarp_pch_core} <gtest/gtest.h>)

    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
    while(dirs)
        list(POP_FRONT dirs dir)
        get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
        list(APPEND dirs ${subdirs})
        get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
        foreach(target ${targets})
            get_target_property(type ${target} TYPE)
            if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$" OR target MATCHES "^fw_pch_")
                continue()
            endif()
            get_target_property(kind ${target} FENWARP_PCH)
            if(kind STREQUAL "tests")
                target_precompile_headers(${target} REUSE_FROM fw_pch_tests)
            else()
                target_precompile_headers(${target} REUSE_FROM fw_pch_core)
            endif()
        endforeach()
    endwhile()
endfunction()
