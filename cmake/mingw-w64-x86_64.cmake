# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 toolchain.
# The -posix compilers are the ones whose libstdc++ has std::thread, std::mutex
# and friends (the -win32 ones do not), so both Qt and our code use them.
#
# Building against a Qt cross-built for Windows (scripts/windows.sh puts one in
# build-win/qt): pass -DORVO_WIN_QT=<its prefix> (or set it in the environment).
# That prefix joins the find roots, and Qt's build tools (moc, rcc, uic) come
# from the host's Qt of the same version, found through QT_HOST_PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ORVO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ORVO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ORVO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${ORVO_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${ORVO_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${ORVO_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again but see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES ORVO_WIN_QT QT_HOST_PATH QT_HOST_PATH_CMAKE_DIR)

if(NOT ORVO_WIN_QT AND DEFINED ENV{ORVO_WIN_QT})
  set(ORVO_WIN_QT "$ENV{ORVO_WIN_QT}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${ORVO_MINGW_TRIPLE})
if(ORVO_WIN_QT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${ORVO_WIN_QT})
  list(APPEND CMAKE_PREFIX_PATH ${ORVO_WIN_QT})
  if(NOT QT_HOST_PATH)
    set(QT_HOST_PATH /usr CACHE PATH "Qt for the build machine, same version as the Windows one")
  endif()
  if(NOT QT_HOST_PATH_CMAKE_DIR)
    set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
  endif()
endif()

# Programs (compilers, moc, ninja) are the build machine's; headers, libraries
# and CMake packages only ever the Windows ones, never the Linux ones in /usr.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

