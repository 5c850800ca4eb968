cmake_policy(SET CMP0057 NEW)
# Writes OUTPUT from TEMPLATE with @NIBL_BUILD@ replaced by a hash of the
# FILES, the page's built files (another build is another name), and
# @NIBL_FILES@ by the list of the files the page loads, each with its own
# hash, by which the worker checks what it finds in the browser's cache;
# LEFT_OUT are not kept on the first visit.
set(hashes "")
set(list "")
foreach(file IN LISTS FILES)
  file(SHA256 "${file}" hash)
  string(APPEND hashes "${hash}\n")
  get_filename_component(name "${file}" NAME)
  if(NOT name IN_LIST LEFT_OUT)
    if(NOT list STREQUAL "")
      string(APPEND list ",\n  ")
    endif()
    string(APPEND list "['${name}', '${hash}']")
  endif()
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING "${build}" 0 16 NIBL_BUILD)
set(NIBL_FILES "[\n  ${list}]")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
