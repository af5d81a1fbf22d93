# Sanitized builds, each in its own build folder, with clang:
#   STOWBAY_SANITIZE=ON  everything with AddressSanitizer (with LeakSanitizer) and UBSan
#   STOWBAY_FUZZ=ON      the same, plus coverage for libFuzzer and the targets in fuzz/
# Qt itself stays uninstrumented: ASan and LeakSanitizer still see its allocations through the
# allocator they replace, and the suite runs clean without any suppression.
option(STOWBAY_SANITIZE "Build with clang's AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(STOWBAY_FUZZ "Build the libFuzzer targets of fuzz/ (sanitized, with clang)" OFF)

if(STOWBAY_SANITIZE OR STOWBAY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Sanitized builds need clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  if(STOWBAY_FUZZ)
    # -O1 for speed: a fuzz run's worth is in the inputs it gets through.
    add_compile_options(-fsanitize=fuzzer-no-link -O1)
  endif()
  # What every sanitized program runs with, tests and fuzz targets alike: stop at the first
  # finding with a stack, check leaks at the end. ctest sets it for each test; other runs
  # source sanitizer-options.sh from the build folder.
  set(STOWBAY_SANITIZER_ENV
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  list(TRANSFORM STOWBAY_SANITIZER_ENV PREPEND "export " OUTPUT_VARIABLE exports)
  list(JOIN exports "\n" exports)
  file(WRITE ${CMAKE_BINARY_DIR}/sanitizer-options.sh "${exports}\n")
endif()
