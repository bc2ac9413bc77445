# Cross-compiling veldrak.exe for 64-bit Windows with mingw-w64 on Linux:
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# The posix thread model: the win32 one has no std::thread or std::mutex.
# The compilers are named with their -posix suffix because the plain names
# may point at the win32 model when both are installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELDRAK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELDRAK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELDRAK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${VELDRAK_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELDRAK_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static: the program then needs no DLL beyond the system's own (no
# libstdc++, libgcc or winpthread beside it).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test programs built for Windows run under wine when one is installed,
# started once more where wine failed to start them
# (tests/support/once_more.sh).
find_program(VELDRAK_WINE wine)
if(VELDRAK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR /bin/sh ${CMAKE_CURRENT_LIST_DIR}/../tests/support/once_more.sh ${VELDRAK_WINE})
endif()
