# Fails when a folder of app/ includes a header of a folder above it. Run by the test suite:
#   cmake -DAPP_DIR=<source>/app -P CheckLayering.cmake
#
# Folders of one rank may use each other (both screens open the cash register), but never a folder
# of a higher rank; what both screens share about sales documents lives in sales/ below them.
set(rank_core 0)
set(rank_platform 1)
set(rank_backend 2)
set(rank_offline 3)
set(rank_printing 3)
set(rank_till 4)
set(rank_ui 5)
set(rank_sales 6)
set(rank_retail 7)
set(rank_restaurant 7)
set(rank_cash_register 7)
set(rank_shell 8)

if(NOT APP_DIR)
    message(FATAL_ERROR "APP_DIR is not set")
endif()

set(violations "")
file(GLOB_RECURSE sources RELATIVE ${APP_DIR} ${APP_DIR}/*.h ${APP_DIR}/*.cpp)
foreach(source ${sources})
    string(REGEX MATCH "^[^/]+" folder "${source}")
    if(NOT DEFINED rank_${folder})
        continue()  # app_entry.cpp and other files at the top sit above every folder
    endif()
    file(STRINGS ${APP_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[a-z_]+/")
    foreach(line ${includes})
        string(REGEX REPLACE "^[^\"]*\"([a-z_]+)/.*$" "\\1" target "${line}")
        if(NOT DEFINED rank_${target} OR target STREQUAL folder)
            continue()
        endif()
        if(rank_${target} GREATER rank_${folder})
            string(APPEND violations "  ${source}: ${line}\n")
        endif()
    endforeach()
endforeach()

if(violations)
    message(FATAL_ERROR "Includes of a folder above the including one:\n${violations}"
                        "Order: core < platform < backend < offline, printing < till < ui < sales < "
                        "retail, restaurant, cash_register < shell")
endif()
message(STATUS "Layering holds for ${APP_DIR}")
