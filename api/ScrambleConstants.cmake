# Turns the service's fixed texts into scrambled byte lists at configure time,
# so that the built library never holds them in the clear. Byte i of a text is
# XORed with a key byte that starts at the text's seed and advances by
# QUORVEL_SCRAMBLE_STEP (mod 256) for every further byte; api/scramble.cpp
# reverses it.
set(QUORVEL_SCRAMBLE_STEP 29)

# Sets out_var to a C initialiser list ("0x1a, 0x2b, ...") of the scrambled text.
function(quorvel_scramble text seed out_var)
    string(HEX "${text}" hex)
    string(LENGTH "${hex}" hex_length)
    if(hex_length EQUAL 0)
        message(FATAL_ERROR "A fixed service text must not be empty")
    endif()
    set(bytes "")
    set(key ${seed})
    math(EXPR last "${hex_length} - 2")
    foreach(i RANGE 0 ${last} 2)
        string(SUBSTRING "${hex}" ${i} 2 pair)
        math(EXPR scrambled "0x${pair} ^ ${key}" OUTPUT_FORMAT HEXADECIMAL)
        list(APPEND bytes ${scrambled})
        math(EXPR key "(${key} + ${QUORVEL_SCRAMBLE_STEP}) % 256")
    endforeach()
    list(JOIN bytes ", " joined)
    set(${out_var} "${joined}" PARENT_SCOPE)
endfunction()

# Writes the generated header that api/fixed_values.cpp includes.
function(quorvel_generate_fixed_values header)
    set(QUORVEL_KEY_SEED 107)
    set(QUORVEL_SECRET_SEED 210)
    set(QUORVEL_AGENT_SEED 57)
    quorvel_scramble("${QUORVEL_APPLICATION_KEY}" ${QUORVEL_KEY_SEED} QUORVEL_KEY_BYTES)
    quorvel_scramble("${QUORVEL_APPLICATION_SECRET}" ${QUORVEL_SECRET_SEED} QUORVEL_SECRET_BYTES)
    quorvel_scramble("${QUORVEL_USER_AGENT}" ${QUORVEL_AGENT_SEED} QUORVEL_AGENT_BYTES)
    # The base URL is no secret; it only needs to be a valid C string literal.
    string(REPLACE "\\" "\\\\" QUORVEL_BASE_URL_LITERAL "${QUORVEL_API_BASE_URL}")
    string(REPLACE "\"" "\\\"" QUORVEL_BASE_URL_LITERAL "${QUORVEL_BASE_URL_LITERAL}")
    configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/scrambled_values.h.in ${header} @ONLY)
endfunction()
