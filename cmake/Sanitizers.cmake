# VELTRANA_SANITIZE: "" (none), "address" (ASan + UBSan) or "thread" (TSan).
set(VELTRANA_SANITIZE "" CACHE STRING "Sanitizer build: address or thread")
if(VELTRANA_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(VELTRANA_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT VELTRANA_SANITIZE STREQUAL "")
    message(FATAL_ERROR "VELTRANA_SANITIZE must be empty, address or thread")
endif()

# The fuzz build instruments everything for libFuzzer's coverage and runs it
# under ASan and UBSan; only the fuzz targets link libFuzzer's main.
if(VELTRANA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VELTRANA_FUZZ needs clang (the fuzz preset uses clang++-14)")
    endif()
    if(NOT VELTRANA_SANITIZE STREQUAL "")
        message(FATAL_ERROR "VELTRANA_FUZZ brings its own sanitizers: leave VELTRANA_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
