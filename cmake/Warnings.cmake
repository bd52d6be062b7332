# Warnings are errors everywhere in the project's own code.
function(quorvel_apply_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
    # GCC 12 (Debian 12 ships 12.2) reports a false -Wrestrict inside inlined
    # std::string concatenation when optimising ("#" + std::to_string(n) + ...);
    # GCC 13 no longer does. Only that one warning is turned off, only there.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
       AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
        target_compile_options(${target} PRIVATE -Wno-restrict)
    endif()
endfunction()
