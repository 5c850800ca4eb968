# Run by `cmake --install` (and so by cpack) after the editor files are in
# place. NIBL_DATADIR and NIBL_SOURCE_DIR come from the install rules.

if(IS_ABSOLUTE "${NIBL_DATADIR}")
  set(nibl_share "${NIBL_DATADIR}")
else()
  set(nibl_share "${CMAKE_INSTALL_PREFIX}/${NIBL_DATADIR}")
endif()

# Vim and Neovim load every directory in a pack/*/start of their package
# paths at startup, which hold share/vim/vimfiles and share/nvim/site under
# /usr. The links are relative, so they hold in a staged tree too.
foreach(nibl_pack vim/vimfiles nvim/site)
  set(nibl_link "${nibl_share}/${nibl_pack}/pack/nibl/start/nibl")
  message(STATUS "Installing: $ENV{DESTDIR}${nibl_link}")
  get_filename_component(nibl_dir "$ENV{DESTDIR}${nibl_link}" DIRECTORY)
  file(MAKE_DIRECTORY "${nibl_dir}")
  file(REMOVE "$ENV{DESTDIR}${nibl_link}")
  file(CREATE_LINK "../../../../../vim-nibl" "$ENV{DESTDIR}${nibl_link}"
       SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${nibl_link}")
endforeach()

# Debian's Emacs loads the files of /etc/emacs/site-start.d at startup. As
# with GNUInstallDirs, the prefix /usr has its configuration in /etc; any
# other prefix in its own etc.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(nibl_etc "/etc")
else()
  set(nibl_etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
file(INSTALL "${NIBL_SOURCE_DIR}/editors/emacs/50nibl-mode.el"
     DESTINATION "${nibl_etc}/emacs/site-start.d")
