# The artwork: every picture is an SVG under resources/art/<kind>/, named "<id>-<word>.svg"
# (animations "<id>-<word>-<frame>.svg"). The build renders each one with rsvg-convert at the
# size written in the SVG and at twice that size, into <build>/generated/art/<kind>/<id>.png
# and <id>@2x.png (animations <id>-<frame>.png), one command per file so that a change
# re-renders only that picture. The program's own icon (resources/art/app/) is rendered into
# a freedesktop hicolor tree beside the program: <build>/share/icons/hicolor/.
find_program(TARVO_RSVG_CONVERT rsvg-convert)
if(NOT TARVO_RSVG_CONVERT)
  message(FATAL_ERROR "rsvg-convert (Debian package librsvg2-bin) renders the artwork; run scripts/install-deps")
endif()

# TARVO_ART_CACHE: a folder that build folders share for their renders (scripts/test's three
# builds render the artwork once); empty renders in each build folder alone.
set(TARVO_ART_CACHE "" CACHE PATH "A folder of rendered artwork shared by build folders")
if(TARVO_ART_CACHE)
  execute_process(COMMAND ${TARVO_RSVG_CONVERT} --version OUTPUT_VARIABLE _tarvo_rsvg_version
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()

set(TARVO_ART_SOURCE ${CMAKE_SOURCE_DIR}/resources/art)
set(TARVO_ART_OUT ${CMAKE_BINARY_DIR}/generated/art)
set(TARVO_HICOLOR_OUT ${CMAKE_BINARY_DIR}/share/icons/hicolor)
# The application icon's fixed sizes; the SVG itself is installed as the scalable one.
set(TARVO_APP_ICON_SIZES 16 22 24 32 48 64 128 256)

# tarvo_render_art(<out var>): adds the render commands and sets <out var> to every PNG made.
function(tarvo_render_art out_var)
  set(outputs "")
  set(seen "")
  foreach(kind IN ITEMS bitmaps icons cursors animations)
    file(GLOB svgs CONFIGURE_DEPENDS ${TARVO_ART_SOURCE}/${kind}/*.svg)
    list(SORT svgs)
    foreach(svg IN LISTS svgs)
      get_filename_component(name "${svg}" NAME_WE)
      if(kind STREQUAL "animations")
        if(NOT name MATCHES "^([0-9]+)-[a-z0-9-]+-([0-9]+)$")
          message(FATAL_ERROR "${svg}: an animation frame is named <id>-<word>-<frame>.svg")
        endif()
        math(EXPR frame "${CMAKE_MATCH_2}")
        set(base "${CMAKE_MATCH_1}-${frame}")
      else()
        if(NOT name MATCHES "^([0-9]+)-[a-z0-9-]+$")
          message(FATAL_ERROR "${svg}: a picture is named <id>-<word>.svg")
        endif()
        set(base "${CMAKE_MATCH_1}")
      endif()
      if("${kind}/${base}" IN_LIST seen)
        message(FATAL_ERROR "${svg}: ${kind} ${base} has a second source")
      endif()
      list(APPEND seen "${kind}/${base}")
      set(one ${TARVO_ART_OUT}/${kind}/${base}.png)
      set(two ${TARVO_ART_OUT}/${kind}/${base}@2x.png)
      if(TARVO_ART_CACHE)
        add_custom_command(
          OUTPUT ${one} ${two}
          COMMAND ${CMAKE_COMMAND} -DRSVG=${TARVO_RSVG_CONVERT} -DSVG=${svg} -DONE=${one} -DTWO=${two}
                  -DCACHE=${TARVO_ART_CACHE} "-DKEY=${_tarvo_rsvg_version}" -P ${CMAKE_SOURCE_DIR}/cmake/RenderArt.cmake
          DEPENDS ${svg} ${CMAKE_SOURCE_DIR}/cmake/RenderArt.cmake
          VERBATIM)
      else()
        add_custom_command(
          OUTPUT ${one} ${two}
          COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVO_ART_OUT}/${kind}
          COMMAND ${TARVO_RSVG_CONVERT} --format=png --output=${one} ${svg}
          COMMAND ${TARVO_RSVG_CONVERT} --format=png --zoom=2 --output=${two} ${svg}
          DEPENDS ${svg}
          VERBATIM)
      endif()
      list(APPEND outputs ${one} ${two})
    endforeach()
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()

# tarvo_render_app_icons(<out var>): the hicolor tree of the program's icon and tray states.
function(tarvo_render_app_icons out_var)
  set(outputs "")
  file(GLOB svgs CONFIGURE_DEPENDS ${TARVO_ART_SOURCE}/app/*.svg)
  foreach(svg IN LISTS svgs)
    get_filename_component(name "${svg}" NAME_WE)
    # The program's icon is an application icon; its tray states are status icons.
    if(name STREQUAL "tarvo")
      set(context apps)
    else()
      set(context status)
    endif()
    set(scalable ${TARVO_HICOLOR_OUT}/scalable/${context}/${name}.svg)
    set(cmds COMMAND ${CMAKE_COMMAND} -E make_directory ${TARVO_HICOLOR_OUT}/scalable/${context}
             COMMAND ${CMAKE_COMMAND} -E copy ${svg} ${scalable})
    set(made ${scalable})
    foreach(size IN LISTS TARVO_APP_ICON_SIZES)
      set(dir ${TARVO_HICOLOR_OUT}/${size}x${size}/${context})
      list(APPEND cmds COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                       COMMAND ${TARVO_RSVG_CONVERT} --format=png --width=${size} --height=${size}
                               --output=${dir}/${name}.png ${svg})
      list(APPEND made ${dir}/${name}.png)
    endforeach()
    add_custom_command(OUTPUT ${made} ${cmds} DEPENDS ${svg} VERBATIM)
    list(APPEND outputs ${made})
  endforeach()
  set(${out_var} ${outputs} PARENT_SCOPE)
endfunction()
