# libFuzzer targets (tests/fuzz/*_fuzz.cpp), with -DTALVEN_FUZZ=ON and clang.
# The core is compiled a second time, instrumented for the fuzzer and for
# AddressSanitizer and UndefinedBehaviorSanitizer, into a library of its own;
# the normal targets are built as without this option.  `fuzz` builds all the
# targets; scripts/test runs each for a bounded time.
option(TALVEN_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(TALVEN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(WARNING "TALVEN_FUZZ needs clang++ (libFuzzer); the compiler is "
      "${CMAKE_CXX_COMPILER_ID}: the fuzz targets are left out. Configure with "
      "-DCMAKE_CXX_COMPILER=clang++.")
  else()
    set(TALVEN_FUZZ_FLAGS -fno-omit-frame-pointer -fno-sanitize-recover=all -g)

    add_library(talven_core_fuzz STATIC ${TALVEN_SOURCES})
    # The same definitions, include directories and libraries as the core,
    # whatever the configure step chose for it (the CRC-32 kernel).
    target_compile_definitions(talven_core_fuzz PUBLIC
      $<TARGET_PROPERTY:talven_core,COMPILE_DEFINITIONS>)
    target_include_directories(talven_core_fuzz PUBLIC
      $<TARGET_PROPERTY:talven_core,INCLUDE_DIRECTORIES>)
    target_link_libraries(talven_core_fuzz PUBLIC
      $<TARGET_PROPERTY:talven_core,LINK_LIBRARIES>)
    target_compile_options(talven_core_fuzz PUBLIC
      -fsanitize=fuzzer-no-link,address,undefined ${TALVEN_FUZZ_FLAGS})

    file(GLOB TALVEN_FUZZ_SOURCES CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
    add_custom_target(fuzz)
    foreach(src ${TALVEN_FUZZ_SOURCES})
      get_filename_component(name ${src} NAME_WE)
      add_executable(${name} ${src})
      target_link_libraries(${name} PRIVATE talven_core_fuzz)
      target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
      add_dependencies(fuzz ${name})
    endforeach()
    list(LENGTH TALVEN_FUZZ_SOURCES TALVEN_FUZZ_COUNT)
    message(STATUS "TALVEN fuzz targets: ${TALVEN_FUZZ_COUNT} (cmake --build <dir> --target fuzz)")
  endif()
endif()
