# Runs at install time (from the install rules in Install.cmake): writes the desktop entry with
# the installed program's full path, so the menu finds the program even where its folder is not
# on the desktop session's PATH, and installs it like any other file (it enters the manifest).
#
# In: TV16_DESKTOP_TEMPLATE, TV16_DESKTOP_WORK_DIR, TV16_DESKTOP_BIN_DIR, TV16_DESKTOP_DATA_DIR,
#     and the install script's CMAKE_INSTALL_PREFIX.

set(tv16_program "${CMAKE_INSTALL_PREFIX}/${TV16_DESKTOP_BIN_DIR}/TORVAL-16")

# Exec quoting of the desktop entry format: an argument with a reserved character goes inside
# double quotes, where " ` $ and \ take a backslash; % is always doubled.
string(REPLACE "%" "%%" tv16_exec "${tv16_program}")
if(tv16_exec MATCHES "[] \t\n\"'\\\\><~|&;$*?#()`[]")
    string(REPLACE "\\" "\\\\" tv16_exec "${tv16_exec}")
    string(REPLACE "\"" "\\\"" tv16_exec "${tv16_exec}")
    string(REPLACE "`" "\\`" tv16_exec "${tv16_exec}")
    string(REPLACE "$" "\\$" tv16_exec "${tv16_exec}")
    set(tv16_exec "\"${tv16_exec}\"")
endif()
# Then the escapes of any string value.
string(REPLACE "\\" "\\\\" tv16_exec "${tv16_exec}")
string(REPLACE "\n" "\\n" tv16_exec "${tv16_exec}")
string(REPLACE "\t" "\\t" tv16_exec "${tv16_exec}")
string(REPLACE "\r" "\\r" tv16_exec "${tv16_exec}")
set(TV16_DESKTOP_EXEC "${tv16_exec}")

# One work file per destination, so installs into different places never share one.
string(MD5 tv16_destination_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(tv16_entry_dir "${TV16_DESKTOP_WORK_DIR}/${tv16_destination_key}")
set(tv16_entry "${tv16_entry_dir}/torval16.desktop")
configure_file("${TV16_DESKTOP_TEMPLATE}" "${tv16_entry}" @ONLY)

file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${TV16_DESKTOP_DATA_DIR}/applications"
    TYPE FILE
    PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
    FILES "${tv16_entry}")
file(REMOVE_RECURSE "${tv16_entry_dir}")
