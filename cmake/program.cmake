# A program beside nibl: its version, the C++ runtime linked in as nibl's
# is, and its installation with its manual page, NAME.1 at the top of the
# tree: in bin with the page gzipped into man1, as Debian keeps them, or in
# the Windows zip's folder with the page as plain text with CR LF line
# ends.
function(nibl_program target)
  target_compile_definitions(${target} PRIVATE NIBL_VERSION="${PROJECT_VERSION}")
  if(NIBL_STATIC_RUNTIME AND NOT NIBL_SANITIZE AND NOT NIBL_FUZZ)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  set(page ${PROJECT_SOURCE_DIR}/${target}.1)
  if(WIN32)
    install(TARGETS ${target} RUNTIME DESTINATION .)
    find_program(GROFF groff)
    if(GROFF)
      set(crlf ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
      add_custom_command(OUTPUT ${target}.txt
        COMMAND ${GROFF} -man -Tascii -P-cbou ${page} > ${target}-manual.txt
        COMMAND ${CMAKE_COMMAND} -DINPUT=${target}-manual.txt -DOUTPUT=${target}.txt
                -P ${crlf}
        DEPENDS ${page} ${crlf} VERBATIM)
      add_custom_target(${target}-manual ALL DEPENDS ${target}.txt)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.txt DESTINATION .)
    endif()
  else()
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    find_program(GZIP gzip)
    if(GZIP)
      add_custom_command(OUTPUT ${target}.1.gz
        COMMAND ${GZIP} -9nc ${page} > ${target}.1.gz
        DEPENDS ${page} VERBATIM)
      add_custom_target(${target}-manpage ALL DEPENDS ${target}.1.gz)
      install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${target}.1.gz
              DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endif()
endfunction()
