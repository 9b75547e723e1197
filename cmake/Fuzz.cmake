# The libFuzzer build (clang only, its own build folder): every object is instrumented for the
# fuzzer's coverage and built with AddressSanitizer and UndefinedBehaviorSanitizer; the fuzz targets
# link libFuzzer's main. Only tests/fuzz is built there, not the application or the other tests.
if(NOT NELVO_FUZZ)
    return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "NELVO_FUZZ needs clang: configure with CC=clang CXX=clang++")
endif()
if(NELVO_SANITIZE OR NELVO_TSAN)
    message(FATAL_ERROR "NELVO_FUZZ brings its own sanitizers")
endif()
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
