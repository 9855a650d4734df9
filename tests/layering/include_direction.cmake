# Checks the direction of every #include "..." under src/ (run by ctest; see CMakeLists.txt):
#   cmake -DSRC=<src folder> -P include_direction.cmake
# A file may include headers of its own library and of the libraries below it in the order
#   platform <- core <- database, messages <- net, pictures <- services <- controls <- mainwnd
#   <- dialogs <- app
# (libraries on one step do not include each other; the controls' window-free half,
# controls/model, sits between the services and the controls, and the main window's,
# mainwnd/model, beside the controls: it may use controls/model but no window; the dialogs'
# window-free half, dialogs/model, likewise beside the main window). A header whose opening comment
# says "Private to the" belongs to its own library: no other library includes it. Nothing
# below the controls includes a wxWidgets header. A folder of src/ that is not in the table
# below fails too, so a new library is placed in the order when it is made.

if(NOT SRC)
  message(FATAL_ERROR "usage: cmake -DSRC=<src folder> -P include_direction.cmake")
endif()

# Library (its folder under src/) and its step. The first folder that matches wins, so a
# library inside another one's folder (controls/model) is listed before it.
set(_layers
  platform 1
  core 2
  database 3
  messages 3
  net 4
  pictures 4
  services 5
  controls/model 6
  controls 7
  mainwnd/model 7
  mainwnd 8
  dialogs/model 8
  dialogs 9
  app 10)
set(_gui_step 7)
# Window-free halves of GUI libraries: no wxWidgets header either.
set(_no_wx mainwnd/model dialogs/model)

set(_names "")
list(LENGTH _layers _n)
math(EXPR _last "${_n} - 1")
foreach(i RANGE 0 ${_last} 2)
  list(GET _layers ${i} _name)
  math(EXPR j "${i} + 1")
  list(GET _layers ${j} _step)
  list(APPEND _names ${_name})
  set(_step_of_${_name} ${_step})
endforeach()

# _library_of(<out> <path below src/>): the library a path belongs to, "" when none.
function(_library_of out path)
  set(found "")
  foreach(name IN LISTS _names)
    if(path MATCHES "^${name}/" AND NOT found)
      set(found ${name})
    endif()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.cpp)
list(SORT _files)
set(_faults 0)
foreach(file IN LISTS _files)
  _library_of(from ${file})
  if(NOT from)
    message(SEND_ERROR "${file}: its folder is no library of the include order (tests/layering)")
    math(EXPR _faults "${_faults} + 1")
    continue()
  endif()
  set(from_step ${_step_of_${from}})
  list(FIND _no_wx ${from} _window_free)
  file(STRINGS ${SRC}/${file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS _lines)
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<wx/")
      if(from_step LESS _gui_step OR _window_free GREATER -1)
        message(SEND_ERROR "${file}: includes a wxWidgets header below the controls: ${line}")
        math(EXPR _faults "${_faults} + 1")
      endif()
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      continue()
    endif()
    set(target ${CMAKE_MATCH_1})
    # A name without a folder is a file next to the includer (generated code).
    if(NOT target MATCHES "/")
      continue()
    endif()
    _library_of(to ${target})
    if(NOT to)
      continue()  # not a header of src/ (a system or generated path)
    endif()
    set(to_step ${_step_of_${to}})
    if(NOT to STREQUAL from AND NOT to_step LESS from_step)
      message(SEND_ERROR "${file}: ${from} may not include ${to} (up or across the order): ${target}")
      math(EXPR _faults "${_faults} + 1")
      continue()
    endif()
    if(NOT to STREQUAL from AND EXISTS ${SRC}/${target})
      if(NOT DEFINED _private_${target})
        file(READ ${SRC}/${target} _head LIMIT 2000)
        string(REGEX MATCH "^(//[^\n]*\n)+" _opening "${_head}")
        string(REPLACE "\n//" " " _opening "${_opening}")
        string(REGEX REPLACE "[ \t]+" " " _opening "${_opening}")
        string(FIND "${_opening}" "Private to the" _at)
        if(_at GREATER -1)
          set(_private_${target} 1)
        else()
          set(_private_${target} 0)
        endif()
      endif()
      if(_private_${target})
        message(SEND_ERROR "${file}: ${target} is private to ${to}")
        math(EXPR _faults "${_faults} + 1")
      endif()
    endif()
  endforeach()
endforeach()

list(LENGTH _files _count)
if(_faults GREATER 0)
  message(FATAL_ERROR "${_faults} include(s) against the order in ${_count} files")
endif()
message(STATUS "Include direction: ${_count} files checked")
