# Cross-builds the Mac bundle and object module, universal x86_64 and arm64, with zig's clang
# and Debian's ld64.lld (see zig-macos beside this file). Nothing built here runs on this machine.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_VERSION 20)
set(CMAKE_OSX_ARCHITECTURES x86_64 arm64)
set(CMAKE_OSX_DEPLOYMENT_TARGET 11.0)
# zig carries its SDK; there is no Apple SDK here to look for.
set(CMAKE_OSX_SYSROOT macosx)
set(CMAKE_C_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-macos cc)
set(CMAKE_CXX_COMPILER ${CMAKE_CURRENT_LIST_DIR}/zig-macos c++)
# The Mac has no GL libraries to find here, and the build machine's GL headers describe the same
# OpenGL 1.1 interface as the Mac's frameworks.
set(CMAKE_FIND_ROOT_PATH ${CMAKE_CURRENT_LIST_DIR}/../build/zig-0.11.0/lib/libc/darwin)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ORBELLE_GL_HEADERS_FROM /usr/include)
