# Builds the host's Windows-only code (and the app's Qt-free Windows code: the token's stored form
# with DPAPI, the console code page of process output) with the MinGW-w64 cross compiler:
# the resource script with windres, every source with -Wall -Wextra -Werror, then links them
# into a Windows program. Run by CTest; fails on the first step that fails.
#   -DCXX=... -DWINDRES=... -DSOURCE_DIR=<repo> -DOUTPUT_DIR=<scratch folder>

foreach(variable CXX WINDRES SOURCE_DIR OUTPUT_DIR)
    if(NOT ${variable})
        message(FATAL_ERROR "${variable} is not set (is g++-mingw-w64-x86-64 installed?)")
    endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR})
file(MAKE_DIRECTORY ${OUTPUT_DIR})

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "failed: ${ARGN}\n${out}${err}")
    endif()
    list(GET ARGN -1 product)
    message(STATUS "ok: ${product}")
endfunction()

set(flags -std=c++20 -municode -Wall -Wextra -Werror -O1
    -I${SOURCE_DIR}/host -I${SOURCE_DIR}/app -DUNICODE -D_UNICODE)

run(${WINDRES} --input-format=rc --output-format=coff
    -I${SOURCE_DIR}/host/win32
    ${SOURCE_DIR}/host/win32/TarvoPOSRestaurante.rc ${OUTPUT_DIR}/resources.o)

set(objects ${OUTPUT_DIR}/resources.o)
foreach(source host/win32/win32_integration.cpp app/platform/secret_dpapi.cpp
               app/platform/secret_stored_form.cpp app/platform/process_runner_win32.cpp
               app/platform/code_pages.cpp tests/host/win32_smoke_main.cpp)
    get_filename_component(name ${source} NAME_WE)
    run(${CXX} ${flags} -c ${SOURCE_DIR}/${source} -o ${OUTPUT_DIR}/${name}.o)
    list(APPEND objects ${OUTPUT_DIR}/${name}.o)
endforeach()

run(${CXX} -municode -mwindows -static -o ${OUTPUT_DIR}/TarvoPOSWin32Smoke.exe ${objects}
    -ldwmapi -lole32 -ladvapi32 -lcrypt32 -luser32)

# The resources made it into the program: version text (UTF-16) and the DPI-aware manifest.
set(exe ${OUTPUT_DIR}/TarvoPOSWin32Smoke.exe)
file(STRINGS ${exe} version ENCODING UTF-16LE REGEX "^1\\.2\\.1\\+8$")
file(STRINGS ${exe} manifest REGEX "PerMonitorV2")
if(NOT version OR NOT manifest)
    message(FATAL_ERROR "${exe} lacks the version resource or the manifest")
endif()
message(STATUS "built ${exe}")
