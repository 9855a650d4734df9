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
  # One target carrying wx's flags, for the GUI libraries only. The web view library (and with
  # it the web engine's) is left out: only the web engine module links it, and the program
  # loads that when it first shows a page (controls/markup/web_engine.h).
  set(_tarvo_wx_libs ${wxWidgets_LIBRARIES})
  list(FILTER _tarvo_wx_libs EXCLUDE REGEX "webview")
  set(_tarvo_wx_webview_libs ${wxWidgets_LIBRARIES})
  list(FILTER _tarvo_wx_webview_libs INCLUDE REGEX "webview")
  add_library(tarvo_wx INTERFACE)
  target_link_libraries(tarvo_wx INTERFACE ${_tarvo_wx_libs})
  target_include_directories(tarvo_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(tarvo_wx INTERFACE ${wxWidgets_DEFINITIONS})
  target_compile_options(tarvo_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  # The web view library, for the web engine module and the tests that look into a view.
  add_library(tarvo_wx_webview INTERFACE)
  target_link_libraries(tarvo_wx_webview INTERFACE ${_tarvo_wx_webview_libs} tarvo_wx)
  # The program loads the engine as a module (src/controls/CMakeLists.txt) but in a sanitizer build.
  string(TOLOWER "${TARVO_SANITIZE}" _tarvo_san_setting)
  if(_tarvo_san_setting STREQUAL "off")
    set(TARVO_WEBENGINE_MODULE ON)
  else()
    set(TARVO_WEBENGINE_MODULE OFF)
  endif()
endif()

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
