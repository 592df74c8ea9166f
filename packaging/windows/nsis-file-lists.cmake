# The installer's lists of files (cmake -P):
#
#   cmake -DSTAGE=<folder> -DOUT=<folder> -P nsis-file-lists.cmake
#
# writes OUT/install-files.nsh (SetOutPath and File lines for every file
# below STAGE, named through dacbench.nsi's ${STAGE}) and
# OUT/uninstall-files.nsh (a Delete line for each of them, then RMDir for
# each folder, deepest first, which removes a folder only once it is empty).
# The uninstaller so removes exactly what the installer put there.
if(NOT STAGE OR NOT OUT OR NOT IS_DIRECTORY "${STAGE}")
  message(FATAL_ERROR "usage: cmake -DSTAGE=<folder> -DOUT=<folder> -P nsis-file-lists.cmake")
endif()

# NSIS reads $ as the start of a variable in what it does when installing
# (not in File's source paths); names never hold a double quote.
function(nsis_text out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)
set(install "")
set(uninstall "")
set(folders "")
set(current_folder "-")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  if(NOT folder STREQUAL current_folder)
    set(current_folder "${folder}")
    if(folder STREQUAL "")
      string(APPEND install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(REPLACE "/" "\\" windows_folder "${folder}")
      nsis_text(windows_folder "${windows_folder}")
      string(APPEND install "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      # The folder and each one above it, for RMDir.
      set(above "${folder}")
      while(NOT above STREQUAL "")
        list(APPEND folders "${above}")
        get_filename_component(above "${above}" DIRECTORY)
      endwhile()
    endif()
  endif()
  string(APPEND install "File \"\${STAGE}/${file}\"\n")
  string(REPLACE "/" "\\" windows_file "${file}")
  nsis_text(windows_file "${windows_file}")
  string(APPEND uninstall "Delete \"$INSTDIR\\${windows_file}\"\n")
endforeach()

list(REMOVE_DUPLICATES folders)
# Deepest first: a longer path never sorts after its own parent here.
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(REPLACE "/" "\\" windows_folder "${folder}")
  nsis_text(windows_folder "${windows_folder}")
  string(APPEND uninstall "RMDir \"$INSTDIR\\${windows_folder}\"\n")
endforeach()

file(MAKE_DIRECTORY "${OUT}")
file(WRITE "${OUT}/install-files.nsh" "${install}")
file(WRITE "${OUT}/uninstall-files.nsh" "${uninstall}")
