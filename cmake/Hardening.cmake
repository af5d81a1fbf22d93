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

# Release builds, the package's among them, are hardened as Debian builds its programs
# (dpkg-buildflags with hardening=+all): fortified C library calls, a strong stack protector,
# format checks, relocations read-only and resolved at start (RELRO, BIND_NOW), and a
# position-independent program. Debug builds, and the sanitized and fuzz builds above, keep
# their own flags.
option(STOWBAY_HARDEN "Harden optimised builds as Debian does" ON)
if(STOWBAY_HARDEN AND NOT (STOWBAY_SANITIZE OR STOWBAY_FUZZ) AND NOT WIN32
   AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  set(optimised "$<NOT:$<CONFIG:Debug>>")
  add_compile_options(
    "$<${optimised}:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2;-fstack-protector-strong;-Wformat;-Werror=format-security>")
  add_link_options("$<${optimised}:-Wl,-z,relro,-z,now>")
  # Qt compiles everything with -fPIC already; the program itself is linked as a PIE.
  add_link_options("$<$<AND:${optimised},$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>>:-pie>")
endif()
