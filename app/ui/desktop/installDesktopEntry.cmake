# Writes the desktop entry into the prefix at install time, so that its Exec line names
# the program where this install puts it (`cmake --install --prefix` included).
# Given: KELVANE_DESKTOP_TEMPLATE (kelvane.desktop.in), KELVANE_BINDIR and
# KELVANE_DATADIR (relative to the prefix, or absolute).
if(IS_ABSOLUTE "${KELVANE_BINDIR}")
  set(program "${KELVANE_BINDIR}/Kelvane")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${KELVANE_BINDIR}/Kelvane")
endif()
if(IS_ABSOLUTE "${KELVANE_DATADIR}")
  set(entry "${KELVANE_DATADIR}/applications/kelvane.desktop")
else()
  set(entry "${CMAKE_INSTALL_PREFIX}/${KELVANE_DATADIR}/applications/kelvane.desktop")
endif()
# The program's path quoted as an Exec argument: inside the quotes `"`, `` ` ``, `$` and
# `\` take a backslash, "%" is doubled, and the entry's own escaping doubles every
# backslash again.
string(REPLACE "\\" "\\\\" quoted "${program}")
string(REPLACE "\"" "\\\"" quoted "${quoted}")
string(REPLACE "`" "\\`" quoted "${quoted}")
string(REPLACE "$" "\\$" quoted "${quoted}")
string(REPLACE "%" "%%" quoted "${quoted}")
string(REPLACE "\\" "\\\\" quoted "${quoted}")
set(KELVANE_EXEC "\"${quoted}\"")
message(STATUS "Installing: $ENV{DESTDIR}${entry}")
configure_file("${KELVANE_DESKTOP_TEMPLATE}" "$ENV{DESTDIR}${entry}" @ONLY)
