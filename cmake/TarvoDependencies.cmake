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
endif()
