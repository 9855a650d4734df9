# Helpers shared by every folder: one static library per source folder, one test
# program per test folder and label, warnings as errors on our own code.

set(TARVO_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

# Build speed. A good part of a test file's compile time is GoogleTest's headers: they are
# precompiled once per build and shared by every test program. The test programs are also
# compiled in batches of files (unity build). The toolkit's headers are read again in every
# batch of a GUI library or GUI test program (with GoogleTest's, 7 s unoptimised): they are
# precompiled too, once for the GUI libraries and once (with GoogleTest's) for the GUI test
# programs. The precompiled header is large (over 200 MB with the sanitizers) and takes about a
# second to load, so an optimised library batch, whose time is mostly code generation, gains a
# second or two; an unoptimised test batch gains most.
option(TARVO_PCH "Precompile the GoogleTest and toolkit headers" ON)
option(TARVO_UNITY_TESTS "Compile the test programs in batches of files (unity build)" ON)
set(TARVO_UNITY_BATCH 16 CACHE STRING "Files per batch in the test programs' unity build")
# The test programs that run longest, longest first (under the sanitizers, on 2 cores).
set(_tarvo_long_test_programs tarvo_services_tests tarvo_net_net_tests tarvo_mainwnd_gui_tests tarvo_dialogs_gui_tests
    tarvo_pictures_tests tarvo_database_tests tarvo_controls_gui_tests tarvo_platform_tests tarvo_messages_tests)
# The libraries are compiled in batches too: most of a library file's compile time is the
# headers it shares with its neighbours. A file whose file-local names or macros would meet a
# neighbour's is listed after UNITY_EXCLUDE in its folder and compiled alone.
option(TARVO_UNITY_LIBS "Compile the libraries in batches of files (unity build)" ON)
set(TARVO_UNITY_LIB_BATCH 8 CACHE STRING "Files per batch in the libraries' unity build")
# The tests that start the real program (label "program") and their programs; scripts/test's
# sanitizer stage, which does not run them, leaves them out of its build.
option(TARVO_PROGRAM_TESTS "Build the tests that start the real program (label program)" ON)
# How the unit, net and GUI tests reach ctest: one entry per test (ctest -R picks one test; each
# runs in a process of its own), or one entry per test program, which runs all its tests in one
# process. Starting a process is most of a small test's time (0.2 s under the thread sanitizer,
# more for a program with windows), so scripts/test runs whole programs. The tests that start
# the real program stay one entry per test either way.
option(TARVO_TESTS_PER_PROGRAM "One ctest entry per unit, net and GUI test program, not per test" OFF)

add_library(tarvo_options INTERFACE)
target_compile_options(tarvo_options INTERFACE
  -Wall -Wextra -Werror -Wno-unused-parameter -Wno-missing-field-initializers
  # GCC 12 reports std::string copies as overlapping at -O3 (a known false positive).
  $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
target_include_directories(tarvo_options INTERFACE ${TARVO_SOURCE_ROOT} ${CMAKE_BINARY_DIR}/generated)

string(TOLOWER "${TARVO_SANITIZE}" _tarvo_san)
if(_tarvo_san STREQUAL "on")
  set(_tarvo_san "address,undefined")
endif()
if(_tarvo_san AND NOT _tarvo_san STREQUAL "off")
  message(STATUS "Tarvo: sanitizers ${_tarvo_san}")
  add_compile_options(-fsanitize=${_tarvo_san} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_tarvo_san})
  # The sanitizers' instrumentation makes GCC 12 see uninitialised members inside libstdc++
  # (std::regex) once optimised; builds without sanitizers keep the warning.
  add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  if(_tarvo_san MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# _tarvo_glob(<out> <pattern> [subdirs...]): the files matching <pattern> in the calling folder
# and in each of its listed wings (sub-folders), sorted so that builds see one order.
function(_tarvo_glob out pattern)
  set(_files "")
  foreach(dir IN ITEMS "." ${ARGN})
    file(GLOB _f CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${pattern})
    list(APPEND _files ${_f})
  endforeach()
  list(SORT _files)
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# tarvo_unity_library(<target> [files...]): compiles <target>'s files in batches, all but the
# listed ones (paths relative to the calling folder, or generated files by their full path).
function(tarvo_unity_library target)
  if(NOT TARVO_UNITY_LIBS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVO_UNITY_LIB_BATCH})
  # As for the test programs: a type in an anonymous namespace held by a class of its file is
  # fine in a .cpp, but GCC warns about it once the file is included into a batch.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  foreach(f IN LISTS ARGN)
    if(NOT IS_ABSOLUTE ${f} AND NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${f})
      message(FATAL_ERROR "tarvo_unity_library(${target}): no file ${f}")
    endif()
    set_source_files_properties(${f} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
endfunction()

# tarvo_library(<name> [DEPS libs...] [SOURCES extra...] [SUBDIRS wings...] [UNITY_EXCLUDE files...])
# Builds every .cpp in the calling folder and in its listed wings into the static library
# tarvo_<name>. A wing is a sub-folder of one library, not a library of its own: its headers
# are included by their path from src/ ("services/peer/access_policy.h"). The files are
# compiled in batches (see TARVO_UNITY_LIBS) but for those after UNITY_EXCLUDE.
function(tarvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;SUBDIRS;UNITY_EXCLUDE" ${ARGN})
  _tarvo_glob(_srcs "*.cpp" ${ARG_SUBDIRS})
  if(NOT _srcs AND NOT ARG_SOURCES)
    # A library whose files are still to come: its users link it already.
    add_library(tarvo_${name} INTERFACE)
    target_link_libraries(tarvo_${name} INTERFACE tarvo_options ${ARG_DEPS})
    return()
  endif()
  add_library(tarvo_${name} STATIC ${_srcs} ${ARG_SOURCES})
  target_link_libraries(tarvo_${name} PUBLIC tarvo_options ${ARG_DEPS})
  tarvo_unity_library(tarvo_${name} ${ARG_UNITY_EXCLUDE})
endfunction()

# tarvo_gui_library(<name> [DEPS libs...] [SUBDIRS wings...]): like tarvo_library, linked with
# wxWidgets.
function(tarvo_gui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES;SUBDIRS;UNITY_EXCLUDE" ${ARGN})
  tarvo_library(${name} DEPS ${ARG_DEPS} tarvo_wx SOURCES ${ARG_SOURCES} SUBDIRS ${ARG_SUBDIRS}
                UNITY_EXCLUDE ${ARG_UNITY_EXCLUDE})
  tarvo_gui_pch(tarvo_${name})
endfunction()

# tarvo_gui_pch(<target>): <target>, a library with windows, reuses the toolkit's precompiled
# headers.
function(tarvo_gui_pch target)
  if(NOT TARVO_PCH)
    return()
  endif()
  _tarvo_pch_object(tarvo_pch_gui_lib "${_tarvo_gui_pch_headers}" tarvo_options tarvo_wx Threads::Threads)
  _tarvo_reuse_pch(${target} tarvo_pch_gui_lib)
endfunction()

# The headers precompiled. Each set is compiled once, in a small object library of its own, and
# reused by every target of its kind: reuse needs the same compile flags, which is why the test
# programs' sets are built at -O0 like the test programs.
set(_tarvo_pch_std_headers <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstring>
    <filesystem> <functional> <map> <memory> <mutex> <optional> <set> <string> <thread> <vector>)
set(_tarvo_pch_headers <gtest/gtest.h> <gmock/gmock.h> ${_tarvo_pch_std_headers})
set(_tarvo_gui_pch_headers <wx/wx.h> ${_tarvo_pch_std_headers})
set(_tarvo_gui_test_pch_headers <wx/wx.h> ${_tarvo_pch_headers})

# _tarvo_pch_object(<target> <headers> <usage requirements...>): creates (once) the object
# library that holds the precompiled <headers>. It takes the same usage requirements as the
# targets that reuse it: GCC refuses a precompiled header when a macro it looks at is defined
# differently (-pthread defines _REENTRANT, for one).
function(_tarvo_pch_object target headers)
  if(TARGET ${target})
    return()
  endif()
  set(_src ${CMAKE_BINARY_DIR}/pch/${target}.cpp)
  if(NOT EXISTS ${_src})
    file(WRITE ${_src} "// Compiled only for the precompiled headers it carries.\n")
  endif()
  add_library(${target} OBJECT ${_src})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# _tarvo_test_pch(<target> <headers> [usage requirements...]): a test programs' set, at -O0.
function(_tarvo_test_pch target headers)
  if(TARGET ${target})
    return()
  endif()
  _tarvo_pch_object(${target} "${headers}" tarvo_options tarvo_platform tarvo_test_support GTest::gmock ${ARGN})
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# _tarvo_reuse_pch(<target> <pch target>): a flag that still differs makes GCC skip the
# precompiled header with a warning; it stays a warning, so the file is compiled the slow way
# instead of failing the build.
function(_tarvo_reuse_pch target pch)
  target_precompile_headers(${target} REUSE_FROM ${pch})
  target_compile_options(${target} PRIVATE -Wno-error=invalid-pch)
endfunction()

# tarvo_tests(<name> [DEPS libs...])
# Every *_test.cpp of the calling folder goes into tarvo_<name>_tests (label "unit"),
# every *_net_test.cpp into tarvo_<name>_net_tests (label "net"), every *_gui_test.cpp into
# tarvo_<name>_gui_tests (label "gui", built only with the GUI) and every *_program_test.cpp,
# a test that starts the real program, into tarvo_<name>_program_tests (label "program", built
# only with the GUI, one such test at a time: they hold the lock "tarvo_program").
# The programs are unity builds: files that cannot share a batch (two files defining the same
# file-local name, a macro that leaks) are listed after UNITY_EXCLUDE, or NO_UNITY turns the
# batches off for the whole folder:
#   tarvo_tests(core DEPS tarvo_core UNITY_EXCLUDE odd_test.cpp)
# GUI_LOCK names a lock the folder's GUI tests hold one at a time (ctest runs other tests
# meanwhile), for tests too heavy to run beside each other.
# SUBDIRS names the test folder's wings (mirroring the library's): their files join the same
# programs, so a wing costs no extra link, and they find the folder's shared helpers by name.
function(tarvo_tests name)
  cmake_parse_arguments(ARG "NO_UNITY" "GUI_LOCK" "DEPS;UNITY_EXCLUDE;SUBDIRS" ${ARGN})
  _tarvo_glob(_all "*_test.cpp" ${ARG_SUBDIRS})
  set(_unit "")
  set(_net "")
  set(_gui "")
  set(_program "")
  foreach(f IN LISTS _all)
    if(f MATCHES "_gui_test\\.cpp$")
      list(APPEND _gui ${f})
    elseif(f MATCHES "_program_test\\.cpp$")
      list(APPEND _program ${f})
    elseif(f MATCHES "_net_test\\.cpp$")
      list(APPEND _net ${f})
    else()
      list(APPEND _unit ${f})
    endif()
  endforeach()
  foreach(kind IN ITEMS unit net gui program)
    if(NOT _${kind})
      continue()
    endif()
    set(_windows OFF)
    if(kind STREQUAL "gui" OR kind STREQUAL "program")
      set(_windows ON)
    endif()
    if(_windows AND NOT TARVO_BUILD_GUI)
      continue()
    endif()
    if(kind STREQUAL "program" AND NOT TARVO_PROGRAM_TESTS)
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(_exe tarvo_${name}_tests)
    else()
      set(_exe tarvo_${name}_${kind}_tests)
    endif()
    add_executable(${_exe} ${_${kind}})
    if(NOT _windows)
      set_property(GLOBAL APPEND PROPERTY TARVO_HEADLESS_TEST_PROGRAMS ${_exe})
    endif()
    if(ARG_SUBDIRS)
      target_include_directories(${_exe} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    # Test code is compiled without optimisation in every build type: the optimiser's
    # warnings are wanted for the program's code, and unoptimised the tests (mostly
    # GoogleTest's templates) compile in half the time.
    target_compile_options(${_exe} PRIVATE -O0)
    if(TARVO_PCH AND _windows)
      _tarvo_test_pch(tarvo_pch_gui_test "${_tarvo_gui_test_pch_headers}" tarvo_wx)
      _tarvo_reuse_pch(${_exe} tarvo_pch_gui_test)
    elseif(TARVO_PCH)
      _tarvo_test_pch(tarvo_pch_test "${_tarvo_pch_headers}")
      _tarvo_reuse_pch(${_exe} tarvo_pch_test)
    endif()
    if(TARVO_UNITY_TESTS AND NOT ARG_NO_UNITY)
      set_target_properties(${_exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TARVO_UNITY_BATCH})
      # A fixture in an anonymous namespace is fine in a .cpp, but GCC warns about it once the
      # file is included into a batch.
      target_compile_options(${_exe} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
      foreach(f IN LISTS ARG_UNITY_EXCLUDE)
        set_source_files_properties(${f} TARGET_DIRECTORY ${_exe} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
    endif()
    if(_windows)
      # GUI tests run inside a real wxApp on the test's main thread (tests/support/gui_test_main.cpp).
      target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} tarvo_gui_test_support tarvo_test_support GTest::gmock)
    else()
      target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} tarvo_test_main tarvo_test_support GTest::gmock)
    endif()
    set(_props LABELS ${kind} ENVIRONMENT "TARVO_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures")
    if(_windows)
      # Each GUI test takes a display of its own from ctest's resources (scripts/test starts
      # one Xvfb per job and names them in a resource file); without that file the programs
      # take turns on $DISPLAY (tests/support/gui_test_main.cpp).
      list(APPEND _props RESOURCE_GROUPS displays:1)
    endif()
    if(kind STREQUAL "program")
      # The real program is a heavy process, and its tests wait for its windows with
      # deadlines: two at once on a small machine would starve each other.
      list(APPEND _props RESOURCE_LOCK tarvo_program)
    elseif(kind STREQUAL "gui" AND ARG_GUI_LOCK)
      list(APPEND _props RESOURCE_LOCK ${ARG_GUI_LOCK})
    endif()
    if(TARVO_TESTS_PER_PROGRAM AND NOT kind STREQUAL "program")
      add_test(NAME ${_exe} COMMAND ${_exe})
      # A whole program runs far longer than one of its tests.
      set_tests_properties(${_exe} PROPERTIES ${_props} TIMEOUT 1800)
      # The longest programs start first (ctest runs the costliest first while it has no times
      # of its own yet, as on a fresh clone), so that a stage does not end on one of them
      # running alone while the other cores wait.
      list(FIND _tarvo_long_test_programs ${_exe} _rank)
      if(_rank GREATER -1)
        math(EXPR _cost "1000 - ${_rank}")
        set_tests_properties(${_exe} PROPERTIES COST ${_cost})
      endif()
    else()
      gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST PROPERTIES ${_props})
    endif()
  endforeach()
endfunction()

# tarvo_bench(<name> SOURCES ... DEPS ...)
function(tarvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()

# _tarvo_executables_under(<out> <dir>): the executable targets defined in <dir> and below.
function(_tarvo_executables_under out dir)
  set(_found "")
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS _targets)
    get_target_property(_type ${t} TYPE)
    if(_type STREQUAL "EXECUTABLE")
      list(APPEND _found ${t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS _subdirs)
    _tarvo_executables_under(_more ${sub})
    list(APPEND _found ${_more})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()

# tarvo_test_programs(<target>): a target that builds every test program of the calling folder
# and below (and what they start), but not the program itself unless a test needs it.
# scripts/test builds it for the sanitizer stage.
function(tarvo_test_programs target)
  _tarvo_executables_under(_all ${CMAKE_CURRENT_SOURCE_DIR})
  add_custom_target(${target})
  add_dependencies(${target} ${_all})
endfunction()

# tarvo_window_test_programs(<target>): a target that builds the program and every test
# program of the calling folder and below that has windows: the GUI and program tests, the
# programs added by name (walks) and the service double, but not the headless unit and net
# test programs. scripts/test builds it for the stage on the optimised build.
function(tarvo_window_test_programs target)
  _tarvo_executables_under(_all ${CMAKE_CURRENT_SOURCE_DIR})
  get_property(_headless GLOBAL PROPERTY TARVO_HEADLESS_TEST_PROGRAMS)
  if(_headless)
    list(REMOVE_ITEM _all ${_headless})
  endif()
  add_custom_target(${target})
  add_dependencies(${target} tarvo ${_all})
endfunction()
