# The update-signing public key compiled into the program. Whoever signs the update packages
# sets it at configure time:
#   cmake ... -DTARVO_UPDATE_SIGNING_KEY_FILE=/path/to/update-signing-key.pub
# The file holds the Base64 text of the key's X.509 SubjectPublicKeyInfo (an RSA key), on one
# line or several. Without it the program is built with no key, and no update verifies.
set(TARVO_UPDATE_SIGNING_KEY_FILE "" CACHE FILEPATH
    "File holding the Base64 text of the update-signing public key (X.509 SubjectPublicKeyInfo); empty: no update verifies")

# tarvo_update_signing_key_source(<out-var> <key-file> <name>): makes the source that defines
# dialogs::BuiltInUpdateSigningKey() with the key text of <key-file> (empty: no key) and sets
# <out-var> to its path. <name> keeps the sources of several keys apart (a test builds its own).
function(tarvo_update_signing_key_source out_var key_file name)
  set(_key "")
  if(key_file)
    if(NOT EXISTS "${key_file}")
      message(FATAL_ERROR "The update-signing key file ${key_file} does not exist")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${key_file}")
    file(READ "${key_file}" _key)
    string(REGEX REPLACE "[ \t\r\n]+" " " _key "${_key}")
    string(STRIP "${_key}" _key)
    if(_key STREQUAL "" OR NOT _key MATCHES "^[A-Za-z0-9+/= ]+$")
      message(FATAL_ERROR "${key_file} does not hold the Base64 text of a public key")
    endif()
  endif()
  set(TARVO_UPDATE_KEY_TEXT "${_key}")
  set(_out "${CMAKE_CURRENT_BINARY_DIR}/update_signing_key_${name}.cpp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/update_signing_key.cpp.in" "${_out}" @ONLY)
  set(${out_var} "${_out}" PARENT_SCOPE)
endfunction()
