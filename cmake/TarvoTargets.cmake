# Helpers shared by every folder: one static library per source folder, one test
# program per test folder and label, warnings as errors on our own code.

set(TARVO_SOURCE_ROOT ${CMAKE_SOURCE_DIR}/src)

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

# tarvo_library(<name> [DEPS libs...] [SOURCES extra...])
# Builds every .cpp in the calling folder into the static library tarvo_<name>.
function(tarvo_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tarvo_${name} STATIC ${_srcs} ${ARG_SOURCES})
  target_link_libraries(tarvo_${name} PUBLIC tarvo_options ${ARG_DEPS})
endfunction()

# tarvo_gui_library(<name> [DEPS libs...]): like tarvo_library, linked with wxWidgets.
function(tarvo_gui_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  tarvo_library(${name} DEPS ${ARG_DEPS} tarvo_wx SOURCES ${ARG_SOURCES})
endfunction()

# tarvo_tests(<name> [DEPS libs...])
# Every *_test.cpp of the calling folder goes into tarvo_<name>_tests (label "unit"),
# every *_net_test.cpp into tarvo_<name>_net_tests (label "net") and every
# *_gui_test.cpp into tarvo_<name>_gui_tests (label "gui", built only with the GUI).
function(tarvo_tests name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_unit "")
  set(_net "")
  set(_gui "")
  foreach(f IN LISTS _all)
    if(f MATCHES "_gui_test\\.cpp$")
      list(APPEND _gui ${f})
    elseif(f MATCHES "_net_test\\.cpp$")
      list(APPEND _net ${f})
    else()
      list(APPEND _unit ${f})
    endif()
  endforeach()
  foreach(kind IN ITEMS unit net gui)
    if(NOT _${kind})
      continue()
    endif()
    if(kind STREQUAL "gui" AND NOT TARVO_BUILD_GUI)
      continue()
    endif()
    if(kind STREQUAL "unit")
      set(_exe tarvo_${name}_tests)
    else()
      set(_exe tarvo_${name}_${kind}_tests)
    endif()
    add_executable(${_exe} ${_${kind}})
    # Test code is compiled without optimisation in every build type: the optimiser's
    # warnings are wanted for the program's code, and unoptimised the tests (mostly
    # GoogleTest's templates) compile in half the time.
    target_compile_options(${_exe} PRIVATE -O0)
    if(kind STREQUAL "gui")
      # GUI tests run inside a real wxApp on the test's main thread (tests/support/gui_test_main.cpp).
      target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} tarvo_gui_test_support tarvo_test_support GTest::gmock)
    else()
      target_link_libraries(${_exe} PRIVATE ${ARG_DEPS} tarvo_test_support GTest::gmock GTest::gtest_main)
    endif()
    set(_props LABELS ${kind} ENVIRONMENT "TARVO_FIXTURES=${CMAKE_SOURCE_DIR}/tests/fixtures")
    if(kind STREQUAL "gui")
      # GUI tests share one display: run them one at a time.
      list(APPEND _props RESOURCE_LOCK tarvo_display)
    endif()
    gtest_discover_tests(${_exe} DISCOVERY_MODE PRE_TEST PROPERTIES ${_props})
  endforeach()
endfunction()

# tarvo_bench(<name> SOURCES ... DEPS ...)
function(tarvo_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
