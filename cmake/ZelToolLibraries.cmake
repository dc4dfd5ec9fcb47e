# The two libraries tool programs link, zelutil and vexomake: DLLs with
# their import libraries on Windows, static archives elsewhere. A tool's
# CMake file names them ZelVideo::zelutil and ZelVideo::vexomake, in the
# tree as against an install (cmake/ZelInstall.cmake), and gets the public
# headers' folder with them.

# What a tool program sees of the library `name`: include/, installed as
# include/.
function(zel_tool_interface name)
  target_include_directories(${name} INTERFACE $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}/include>
                                               $<INSTALL_INTERFACE:include>)
  add_library(ZelVideo::${name} ALIAS ${name})
endfunction()

# zel_tool_dll(name def): the DLL `name`.dll (a SHARED target whose exports
# `def` lists under their plain names) and its import library lib`name`.dll.a,
# which -l`name` finds.
function(zel_tool_dll name def)
  set_target_properties(${name} PROPERTIES PREFIX "")
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # The import library the linker writes names the exports as the .def
    # does, while i686 callers of the public headers name each
    # standard-call routine Name@n. Once the DLL is linked, its import
    # library is written anew with the Name@n each plain name stands for,
    # so that it resolves every routine the headers declare, as the x86_64
    # one does.
    add_custom_command(TARGET ${name} POST_BUILD
                       COMMAND ${CMAKE_SOURCE_DIR}/scripts/stdcall-implib.sh $<TARGET_FILE:${name}>
                               ${CMAKE_SOURCE_DIR}/${def} $<TARGET_LINKER_FILE:${name}>
                       VERBATIM)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/scripts/stdcall-implib.sh)
  endif()
  zel_tool_interface(${name})
endfunction()

# zel_link_closure(targets_out others_out libraries...): the libraries
# given and all they link, followed through the targets of this tree: our
# static libraries into targets_out, the rest (system libraries, imported
# targets) into others_out, each once.
function(zel_link_closure targets_out others_out)
  set(queue ${ARGN})
  set(targets "")
  set(others "")
  while(queue)
    list(POP_FRONT queue item)
    if(item IN_LIST targets OR item IN_LIST others)
      continue()
    endif()
    set(ours FALSE)
    if(TARGET ${item})
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported)
        set(ours TRUE)
      endif()
    endif()
    if(ours)
      list(APPEND targets ${item})
      get_target_property(links ${item} LINK_LIBRARIES)
      if(links)
        list(APPEND queue ${links})
      endif()
    else()
      list(APPEND others ${item})
    endif()
  endwhile()
  set(${targets_out} ${targets} PARENT_SCOPE)
  set(${others_out} ${others} PARENT_SCOPE)
endfunction()

# zel_tool_archive(name layers...): the static library lib`name`.a of the
# objects of the layers and of all they link, carrying the system
# libraries they need. ZEL_TOOL_<name>_PRIVATE_LIBS holds those as a
# static link line for the pkg-config file.
function(zel_tool_archive name)
  zel_link_closure(layers others ${ARGN})
  set(objects "")
  foreach(layer IN LISTS layers)
    list(APPEND objects $<TARGET_OBJECTS:${layer}>)
  endforeach()
  add_library(${name} STATIC ${objects})
  # The layers are C++: a program in C links them with what the C++
  # compiler adds to a link beyond the C compiler's libraries (its
  # runtime).
  set(runtime ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(CMAKE_C_IMPLICIT_LINK_LIBRARIES)
    list(REMOVE_ITEM runtime ${CMAKE_C_IMPLICIT_LINK_LIBRARIES})
  endif()
  list(APPEND others ${runtime} m)
  list(REMOVE_DUPLICATES others)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  target_link_libraries(${name} PRIVATE ${others})
  zel_tool_interface(${name})

  set(line "")
  foreach(library IN LISTS others)
    if(library STREQUAL "Threads::Threads")
      list(APPEND line ${CMAKE_THREAD_LIBS_INIT})
    elseif(library MATCHES "^-")
      list(APPEND line ${library})
    else()
      list(APPEND line -l${library})
    endif()
  endforeach()
  list(JOIN line " " line)
  set(ZEL_TOOL_${name}_PRIVATE_LIBS "${line}" PARENT_SCOPE)
endfunction()
