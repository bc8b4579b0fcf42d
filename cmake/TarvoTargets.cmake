# Shared helpers for the project's targets: warnings, precompiled headers and tests.

# Strict warnings on our own code only; third-party headers come in as system includes.
function(tarvo_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

# The heavy headers almost every translation unit pulls in.
set(TARVO_PCH_HEADERS
    <QByteArray>
    <QDateTime>
    <QList>
    <QObject>
    <QString>
    <QStringList>
    <nlohmann/json.hpp>
    <qcoro/qcorotask.h>
    <optional>
    <vector>)

function(tarvo_precompile target)
    target_precompile_headers(${target} PRIVATE ${TARVO_PCH_HEADERS})
endfunction()

# tarvo_add_test(<name> SOURCES <files...> LIBS <targets...> [WIDGETS])
# One executable per test folder. The Qt platform is set to offscreen so tests run headless;
# WIDGETS makes the shared main create a QApplication instead of a QGuiApplication.
function(tarvo_add_test name)
    cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} tarvo_test_support GTest::gtest GTest::gmock)
    if(ARG_WIDGETS)
        target_compile_definitions(${name} PRIVATE TARVO_TEST_WIDGETS=1)
        target_link_libraries(${name} PRIVATE Qt6::Widgets)
    endif()
    tarvo_warnings(${name})
    target_precompile_headers(${name} PRIVATE ${TARVO_PCH_HEADERS} <gtest/gtest.h>)
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        TEST_PREFIX "${name}.")
endfunction()
