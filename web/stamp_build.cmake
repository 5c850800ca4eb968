# Writes OUTPUT from TEMPLATE with @NIBL_BUILD@ replaced by a hash of the
# FILES, the page's built files: another build is another name.
set(hashes "")
foreach(file IN LISTS FILES)
  file(SHA256 "${file}" hash)
  string(APPEND hashes "${hash}\n")
endforeach()
string(SHA256 build "${hashes}")
string(SUBSTRING "${build}" 0 16 NIBL_BUILD)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
