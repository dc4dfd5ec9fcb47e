# zel_static_library(name dir): a static library of every source in dir and
# its subfolders. Sources in a win32/ folder are built only for Windows,
# sources in a posix/ folder only elsewhere.
function(zel_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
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
  zel_sources(srcs ${dir})
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    # Nothing built here yet: an empty library keeps the link lines stable.
    add_library(${name} STATIC ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
endfunction()
