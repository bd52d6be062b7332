# Fails when a component includes what it must not:
# - the plug-in includes only host/ headers, its own headers and the standard library;
# - the runtime never includes plug-in code;
# - the simulator shares no code with the plug-in;
# - a runtime folder includes only the folders before it in RUNTIME_FOLDERS
#   (runtime/testing may include them all), and every folder is listed;
# - app/ includes only the runtime's public headers (RUNTIME_PUBLIC_HEADERS),
#   and those include no other runtime header, so they stand on their own.
# RUNTIME_FOLDERS and RUNTIME_PUBLIC_HEADERS come comma-separated.
cmake_minimum_required(VERSION 3.25)
set(plugin_dirs plugin api receive send ui)
set(failures "")

function(scan dir allowed_regex forbidden_regex)
    file(GLOB_RECURSE files "${SOURCE_DIR}/${dir}/*.h" "${SOURCE_DIR}/${dir}/*.cpp")
    foreach(f ${files})
        file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include")
        foreach(line ${lines})
            string(REGEX MATCH "[<\"]([^>\"]+)[>\"]" _ "${line}")
            set(inc "${CMAKE_MATCH_1}")
            if(NOT allowed_regex STREQUAL "" AND NOT inc MATCHES "${allowed_regex}")
                list(APPEND failures "${f}: ${inc}")
            endif()
            if(NOT forbidden_regex STREQUAL "" AND inc MATCHES "${forbidden_regex}")
                list(APPEND failures "${f}: ${inc}")
            endif()
        endforeach()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

# Quoted includes must name host/ or a plug-in folder; angle includes must be
# standard headers (no slash, no extension).
foreach(dir ${plugin_dirs})
    scan(${dir} "^((host|plugin|api|receive|send|ui)/.*|[a-z_]+)$" "")
endforeach()
scan(runtime "" "^(plugin|api|receive|send|ui)/")
scan(sim "" "^(host|runtime|plugin|api|receive|send|ui)/")

string(REPLACE "," ";" runtime_folders "${RUNTIME_FOLDERS}")
string(REPLACE "," ";" public_headers "${RUNTIME_PUBLIC_HEADERS}")
list(TRANSFORM public_headers PREPEND "runtime/")

# Quoted runtime includes name a header inside a folder, never with "..".
function(runtime_includes file out_var)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    set(found "")
    foreach(line ${lines})
        string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
        set(inc "${CMAKE_MATCH_1}")
        if(inc MATCHES "\\.\\.")
            list(APPEND failures "${file}: ${inc} (no relative includes)")
        elseif(inc MATCHES "^runtime/")
            list(APPEND found "${inc}")
        endif()
    endforeach()
    set(${out_var} "${found}" PARENT_SCOPE)
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

file(GLOB runtime_entries LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}/runtime" "${SOURCE_DIR}/runtime/*")
foreach(entry ${runtime_entries})
    if(IS_DIRECTORY "${SOURCE_DIR}/runtime/${entry}" AND NOT entry STREQUAL "testing"
       AND NOT entry IN_LIST runtime_folders)
        list(APPEND failures "runtime/${entry}: a folder missing from the runtime's order")
    endif()
endforeach()

set(allowed "")
foreach(folder ${runtime_folders} testing)
    list(APPEND allowed "${folder}")
    if(folder STREQUAL "testing")
        set(allowed ${runtime_folders} testing)
    endif()
    file(GLOB_RECURSE files "${SOURCE_DIR}/runtime/${folder}/*.h" "${SOURCE_DIR}/runtime/${folder}/*.cpp")
    foreach(f ${files})
        runtime_includes("${f}" incs)
        foreach(inc ${incs})
            string(REGEX MATCH "^runtime/([^/]+)/[^/]+$" _ "${inc}")
            if(NOT CMAKE_MATCH_1 IN_LIST allowed)
                list(APPEND failures "${f}: ${inc} (runtime/${folder} sees only ${allowed})")
            endif()
        endforeach()
    endforeach()
endforeach()

# Each file includes only public headers of the runtime: `what` says why.
function(check_only_public files what)
    foreach(f ${files})
        runtime_includes("${f}" incs)
        foreach(inc ${incs})
            if(NOT inc IN_LIST public_headers)
                list(APPEND failures "${f}: ${inc} (${what})")
            endif()
        endforeach()
    endforeach()
    set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(public_files "")
foreach(header ${public_headers})
    if(EXISTS "${SOURCE_DIR}/${header}")
        list(APPEND public_files "${SOURCE_DIR}/${header}")
    else()
        list(APPEND failures "${header}: a public header that does not exist")
    endif()
endforeach()
check_only_public("${public_files}" "a public header includes only public ones")

file(GLOB_RECURSE app_files "${SOURCE_DIR}/app/*.h" "${SOURCE_DIR}/app/*.cpp")
check_only_public("${app_files}" "not one of the runtime's public headers")

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Forbidden includes:\n  ${text}")
endif()
