# Warnings are errors everywhere in the project's own code.
function(quorvel_apply_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
