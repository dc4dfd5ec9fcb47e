# What `cmake --install BUILD --prefix P` puts into P:
#   bin/                 the programs, and on Windows zelutil.dll and vexomake.dll
#   lib/                 the import libraries libzelutil.dll.a and
#                        libvexomake.dll.a (elsewhere the static libraries
#                        libzelutil.a and libvexomake.a)
#   include/             the public headers of the two libraries
#   lib/cmake/ZelVideo/  the CMake package: find_package(ZelVideo) gives
#                        ZelVideo::zelutil and ZelVideo::vexomake
#   lib/pkgconfig/       zelutil.pc and vexomake.pc
# The package and the pkg-config files find the rest from where they lie,
# so P may be any folder, given at the install or moved afterwards.
include(CMakePackageConfigHelpers)

# The version the programs give (the update check's), for the package files.
file(STRINGS ${CMAKE_SOURCE_DIR}/update/build_settings.h zel_version_line REGEX "ProgramVersionText\\[\\] = ")
string(REGEX REPLACE ".*\"([0-9.]+)\".*" "\\1" ZEL_VERSION "${zel_version_line}")
if(NOT ZEL_VERSION MATCHES "^[0-9]+(\\.[0-9]+)*$")
  message(FATAL_ERROR "no version number in update/build_settings.h: '${zel_version_line}'")
endif()

set(zel_programs vexo_encode_example vexoinfo)
if(WIN32)
  list(APPEND zel_programs vexoplay zelvideo)
endif()
install(TARGETS ${zel_programs} RUNTIME DESTINATION bin)
if(WIN32 AND CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
  install(PROGRAMS $<TARGET_FILE_DIR:vexoplay>/VexoPl64.exe DESTINATION bin)
endif()

install(TARGETS zelutil vexomake EXPORT ZelVideoTargets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib)
# The decoder runtime's header stays out: no installed library exports
# its routines (the player builds them in).
install(DIRECTORY ${CMAKE_SOURCE_DIR}/include/ DESTINATION include
        FILES_MATCHING PATTERN "*.h" PATTERN "vexo_runtime.h" EXCLUDE)

set(zel_package_dir lib/cmake/ZelVideo)
install(EXPORT ZelVideoTargets NAMESPACE ZelVideo:: DESTINATION ${zel_package_dir})
# The static libraries natively link the threads library.
if(WIN32)
  set(ZEL_PACKAGE_DEPENDENCIES "")
else()
  set(ZEL_PACKAGE_DEPENDENCIES "include(CMakeFindDependencyMacro)\nfind_dependency(Threads)")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/ZelVideoConfig.cmake.in ${CMAKE_BINARY_DIR}/ZelVideoConfig.cmake @ONLY)
# The version file also turns a build for another pointer size away.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZelVideoConfigVersion.cmake VERSION ${ZEL_VERSION}
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZelVideoConfig.cmake ${CMAKE_BINARY_DIR}/ZelVideoConfigVersion.cmake
        DESTINATION ${zel_package_dir})

# zel_pkg_config(name description): lib/pkgconfig/<name>.pc. Natively the
# library is static and its Libs.private (pkg-config --static) names every
# library it needs.
function(zel_pkg_config name description)
  set(ZEL_PC_NAME ${name})
  set(ZEL_PC_DESCRIPTION ${description})
  set(ZEL_PC_PRIVATE_LIBS "${ZEL_TOOL_${name}_PRIVATE_LIBS}")
  configure_file(${CMAKE_SOURCE_DIR}/cmake/zel_library.pc.in ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/pkgconfig/${name}.pc DESTINATION lib/pkgconfig)
endfunction()
zel_pkg_config(zelutil "The ZEL Video Tools utility library and media file framework")
zel_pkg_config(vexomake "The Vexo encoder library of ZEL Video Tools")
