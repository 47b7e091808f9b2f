# Runs at install time (cmake --install, CPack): writes the file managers'
# actions with the absolute paths of the prefix being installed to, then
# installs them. Set beforehand: FLATTEN_DESKTOP_SOURCE, FLATTEN_DESKTOP_STAGE
# and the install folders FLATTEN_BINDIR, FLATTEN_LIBEXECDIR, FLATTEN_DATADIR.

function(flatten_full_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
flatten_full_dir(bindir "${FLATTEN_BINDIR}")
flatten_full_dir(libexecdir "${FLATTEN_LIBEXECDIR}")
flatten_full_dir(datadir "${FLATTEN_DATADIR}")
set(program "${bindir}/flatten")
set(dialog "${libexecdir}/flatten/flatten-dialog")

# A word for sh: in single quotes, each ' as '\''.
function(flatten_sh_word out value)
  string(REPLACE "'" "'\\''" value "${value}")
  set(${out} "'${value}'" PARENT_SCOPE)
endfunction()
# A value in a desktop entry or a Nemo action: each backslash doubled.
function(flatten_key_value out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
# The program of an Exec line: in double quotes, with \ " ` $ escaped by a
# backslash, then written as a key's value. A desktop entry (Dolphin) reads
# %% as a percent sign; a Nemo action has no such escape.
function(flatten_exec_word out value percent)
  string(REGEX REPLACE "([\\\\\"`$])" "\\\\\\1" value "${value}")
  if(percent)
    string(REPLACE "%" "%%" value "${value}")
  endif()
  flatten_key_value(value "\"${value}\"")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()
flatten_sh_word(FLATTEN_PROGRAM "${program}")
flatten_sh_word(FLATTEN_DIALOG_SH "${dialog}")
flatten_exec_word(FLATTEN_DIALOG_EXEC "${dialog}" ON)
flatten_exec_word(FLATTEN_DIALOG_NEMO "${dialog}" OFF)
flatten_key_value(FLATTEN_DIALOG_TRY "${dialog}")

function(flatten_install_desktop_file source destination name permissions)
  file(READ "${FLATTEN_DESKTOP_SOURCE}/${source}" text)
  string(CONFIGURE "${text}" text @ONLY)
  file(MAKE_DIRECTORY "${FLATTEN_DESKTOP_STAGE}")
  file(WRITE "${FLATTEN_DESKTOP_STAGE}/${name}" "${text}")
  file(INSTALL DESTINATION "${destination}" TYPE FILE PERMISSIONS ${permissions}
       FILES "${FLATTEN_DESKTOP_STAGE}/${name}")
endfunction()
set(executable OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

flatten_install_desktop_file(flatten-dialog "${libexecdir}/flatten" flatten-dialog "${executable}")
set(ACTION flatten)
flatten_install_desktop_file(nautilus-script.in "${datadir}/flatten/nautilus-scripts" "Flatten this folder..." "${executable}")
set(ACTION undo)
flatten_install_desktop_file(nautilus-script.in "${datadir}/flatten/nautilus-scripts" "Undo the last flatten here" "${executable}")
flatten_install_desktop_file(flatten.nemo_action.in "${datadir}/nemo/actions" flatten.nemo_action "${readable}")
flatten_install_desktop_file(flatten-undo.nemo_action.in "${datadir}/nemo/actions" flatten-undo.nemo_action "${readable}")
# Dolphin runs a service menu only when its file is executable.
flatten_install_desktop_file(flatten.desktop.in "${datadir}/kio/servicemenus" flatten.desktop "${executable}")
