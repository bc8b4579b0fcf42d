# Fails when a C++ file of the project differs from .clang-format. Run by the test suite:
#   cmake -DSOURCE_DIR=<source> -DCLANG_FORMAT=<program> -P CheckFormatting.cmake
# Fix with: clang-format -i <files>
if(NOT SOURCE_DIR OR NOT CLANG_FORMAT)
    message(FATAL_ERROR "SOURCE_DIR and CLANG_FORMAT must be set")
endif()

set(files "")
foreach(folder app host sandbox tests bench tools)
    file(GLOB_RECURSE found ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
    list(APPEND files ${found})
endforeach()

# One run over every file; clang-format names each file that differs in its warnings.
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files}
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE warnings)
if(NOT result EQUAL 0)
    string(REGEX MATCHALL "[^\n]*: error: [^\n]*" lines "${warnings}")
    set(unformatted "")
    foreach(line ${lines})
        string(REGEX REPLACE ":[0-9]+:[0-9]+: error:.*$" "" file "${line}")
        file(RELATIVE_PATH relative ${SOURCE_DIR} ${file})
        list(APPEND unformatted ${relative})
    endforeach()
    list(REMOVE_DUPLICATES unformatted)
    list(JOIN unformatted "\n  " unformatted)
    message(FATAL_ERROR "Not formatted as .clang-format says (clang-format -i fixes them):\n"
                        "  ${unformatted}")
endif()
list(LENGTH files count)
message(STATUS "${count} files formatted")
