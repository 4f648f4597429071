# Cross build of a static talven.exe for 64-bit Windows with MinGW-w64
# (Debian: g++-mingw-w64-x86-64-posix):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
#         -DTALVEN_LIBDEFLATE=OFF -DTALVEN_BENCH=OFF -DTALVEN_TESTS=OFF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVEN_MINGW x86_64-w64-mingw32)
# The POSIX threads flavour: std::thread and std::mutex need it.
find_program(CMAKE_CXX_COMPILER NAMES ${TALVEN_MINGW}-g++-posix ${TALVEN_MINGW}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${TALVEN_MINGW}-gcc-posix ${TALVEN_MINGW}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${TALVEN_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALVEN_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: no libstdc++, libgcc or winpthread DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# CommandLineToArgvW.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-lshell32")
