# 32-bit x86 Linux with the host gcc (g++-multilib): the portable core and
# its tests as 32-bit code, so the MMX routines, the 32-bit layouts and the
# x87 floating point are exercised. The programs run directly where the
# kernel executes 32-bit code, otherwise under qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
set(CMAKE_EXE_LINKER_FLAGS_INIT -m32)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -m32)
set(CMAKE_MODULE_LINKER_FLAGS_INIT -m32)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# The toolchain file is read again for every compiler check: probe once.
if(NOT DEFINED ENV{ZEL_I386_RUNNER})
  execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/../scripts/i386-probe.sh
                  RESULT_VARIABLE zel_i386_native OUTPUT_QUIET ERROR_QUIET)
  if(zel_i386_native EQUAL 0)
    set(ENV{ZEL_I386_RUNNER} direct)
  else()
    find_program(ZEL_QEMU_I386 qemu-i386)
    if(NOT ZEL_QEMU_I386)
      message(FATAL_ERROR "This machine cannot run 32-bit code and qemu-i386 (package qemu-user) is missing")
    endif()
    set(ENV{ZEL_I386_RUNNER} ${ZEL_QEMU_I386})
  endif()
endif()
if(NOT "$ENV{ZEL_I386_RUNNER}" STREQUAL "direct")
  set(CMAKE_CROSSCOMPILING_EMULATOR $ENV{ZEL_I386_RUNNER})
endif()
