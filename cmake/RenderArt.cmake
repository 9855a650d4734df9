# Renders one SVG at its size and at twice that size, through a cache shared by build folders:
#   cmake -DRSVG=<rsvg-convert> -DSVG=<file> -DONE=<png> -DTWO=<png@2x> -DCACHE=<folder>
#         -DKEY=<renderer version> -P RenderArt.cmake
# A picture already rendered from the same SVG by the same renderer is copied from the cache;
# otherwise it is rendered and then put in the cache (renamed into place, so that builds
# running side by side never read half a file).
file(SHA256 "${SVG}" hash)
string(SHA256 key "${KEY}")
string(SUBSTRING "${key}" 0 12 key)
set(kept "${CACHE}/${hash}-${key}")
if(NOT EXISTS "${kept}.png" OR NOT EXISTS "${kept}@2x.png")
  file(MAKE_DIRECTORY "${CACHE}")
  string(RANDOM LENGTH 8 tag)
  execute_process(COMMAND "${RSVG}" --format=png "--output=${kept}.${tag}.png" "${SVG}" RESULT_VARIABLE one_failed)
  execute_process(COMMAND "${RSVG}" --format=png --zoom=2 "--output=${kept}.${tag}@2x.png" "${SVG}"
                  RESULT_VARIABLE two_failed)
  if(one_failed OR two_failed)
    file(REMOVE "${kept}.${tag}.png" "${kept}.${tag}@2x.png")
    message(FATAL_ERROR "${SVG}: rsvg-convert could not render it")
  endif()
  file(RENAME "${kept}.${tag}.png" "${kept}.png")
  file(RENAME "${kept}.${tag}@2x.png" "${kept}@2x.png")
endif()
get_filename_component(dir "${ONE}" DIRECTORY)
file(MAKE_DIRECTORY "${dir}")
file(COPY_FILE "${kept}.png" "${ONE}")
file(COPY_FILE "${kept}@2x.png" "${TWO}")
