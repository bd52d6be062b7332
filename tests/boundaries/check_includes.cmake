# Fails when a component includes what it must not:
# - the plug-in includes only host/ headers, its own headers and the standard library;
# - the runtime never includes plug-in code;
# - the simulator shares no code with the plug-in.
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

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "Forbidden includes:\n  ${text}")
endif()
