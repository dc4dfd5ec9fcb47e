# zel_glob_outside(out root patterns [EXCLUDE sub...]): the files under
# root (and its subfolders) that match the glob patterns, leaving out the
# subfolders of root named after EXCLUDE.
function(zel_glob_outside out root patterns)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" "EXCLUDE")
  list(TRANSFORM patterns PREPEND ${root}/)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${patterns})
  set(kept "")
  foreach(path IN LISTS all)
    file(RELATIVE_PATH rel ${root} ${path})
    set(excluded FALSE)
    foreach(sub IN LISTS arg_EXCLUDE)
      if(rel MATCHES "^${sub}/")
        set(excluded TRUE)
      endif()
    endforeach()
    if(NOT excluded)
      list(APPEND kept ${path})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

# zel_static_library(name dir [EXCLUDE sub...]): a static library of every
# source in dir and its subfolders, leaving out the subfolders named after
# EXCLUDE (they are libraries of their own). Sources in a win32/ folder are
# built only for Windows, sources in a posix/ folder only elsewhere.
function(zel_sources out dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "EXCLUDE")
  zel_glob_outside(all ${CMAKE_SOURCE_DIR}/${dir} "*.cpp;*.c" EXCLUDE ${arg_EXCLUDE})
  set(kept "")
  foreach(src IN LISTS all)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/${dir} ${src})
    if(rel MATCHES "_main\\.cpp$|_dll\\.cpp$")
      # program and library entry points belong to their deliverable
    elseif(rel MATCHES "(^|/)win32/")
      if(WIN32)
        list(APPEND kept ${src})
      endif()
    elseif(rel MATCHES "(^|/)posix/")
      if(NOT WIN32)
        list(APPEND kept ${src})
      endif()
    else()
      list(APPEND kept ${src})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(zel_static_library name dir)
  zel_sources(srcs ${dir} ${ARGN})
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    # Nothing built here yet: an empty library keeps the link lines stable.
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
endfunction()
