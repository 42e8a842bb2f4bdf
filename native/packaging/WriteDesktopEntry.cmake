# Runs at install time: writes the application's desktop entry for the prefix being installed
# into. Given: entry_template, entry_file, app_id, wm_class, bindir.
set(program "${CMAKE_INSTALL_PREFIX}/${bindir}/velmora")
# The Exec rules: an argument with a reserved character is quoted, with \, ", ` and $ escaped
# inside the quotes; then the string value's own escape of \, and %% for a literal %.
if(program MATCHES "[] \t\"'\\><~|&;$*?#()`[]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" program "${program}")
  set(program "\"${program}\"")
endif()
string(REPLACE "\\" "\\\\" program "${program}")
string(REPLACE "%" "%%" VELMORA_EXEC "${program}")
set(VELMORA_APP_ID "${app_id}")
set(VELMORA_WM_CLASS "${wm_class}")
configure_file("${entry_template}" "${entry_file}" @ONLY)
