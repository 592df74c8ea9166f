# Cross-building for 64-bit Windows with Debian's mingw-w64, the POSIX threads
# variant (std::thread and std::mutex need it): make windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DACBENCH_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DACBENCH_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DACBENCH_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DACBENCH_MINGW_TRIPLE}-windres)

# Libraries and headers for Windows only, never the build machine's; its
# programs (pkg-config, scdoc) still run from the build machine.
# Besides mingw-w64's own, libusb built for Windows (scripts/build-libusb-windows),
# where DACBENCH_LIBUSB_WINDOWS says, and Qt built for Windows
# (scripts/build-qt-windows --print-prefix), where DACBENCH_QT_WINDOWS says.
set(CMAKE_FIND_ROOT_PATH /usr/${DACBENCH_MINGW_TRIPLE} ${DACBENCH_LIBUSB_WINDOWS}
                         ${DACBENCH_QT_WINDOWS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# That Qt's moc, rcc and uic are the build machine's own, Debian's Linux Qt
# of the same version.
if(DACBENCH_QT_WINDOWS)
  list(APPEND CMAKE_PREFIX_PATH ${DACBENCH_QT_WINDOWS})
  if(NOT DEFINED QT_HOST_PATH)
    set(QT_HOST_PATH /usr)
  endif()
  if(NOT DEFINED QT_HOST_PATH_CMAKE_DIR)
    execute_process(COMMAND dpkg-architecture -qDEB_BUILD_MULTIARCH
                    OUTPUT_VARIABLE build_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/${build_multiarch}/cmake)
  endif()
endif()

# The programs run under wine in the tests.
find_program(DACBENCH_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(DACBENCH_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DACBENCH_WINE})
endif()

# Release at -O2, as the Linux build optimises: at -O3 GCC 12 warns falsely
# inside libstdc++'s strings (-Wrestrict), which CI's -Werror would stop at.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Flags of a release build")
