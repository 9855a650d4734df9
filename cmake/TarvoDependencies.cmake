# Third-party libraries, all from Debian packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

if(TARVO_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TARVO_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

if(TARVO_BUILD_GUI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base adv html richtext webview)
  # One target carrying wx's flags, for the GUI libraries only.
  add_library(tarvo_wx INTERFACE)
  target_link_libraries(tarvo_wx INTERFACE ${wxWidgets_LIBRARIES})
  target_include_directories(tarvo_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(tarvo_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(tarvo_wx INTERFACE ${wxWidgets_CXX_FLAGS})
endif()

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
