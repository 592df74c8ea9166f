# dacbench's own complete source, for the Windows zip (cmake -P):
#
#   cmake -DSOURCE=<tree> -DNAME=dacbench-<version> -DOUT=<file.tar.gz> -P source-tarball.cmake
#
# The programs link Qt statically, so the zip carries the source they were
# built from, for relinking them with another Qt: in a git checkout the
# tracked files as they are in the working tree (changes not yet committed
# included), elsewhere the whole tree but its build folders; all below NAME/.
# OUT is rewritten only when what it holds changed, so that the zip is not
# packed again for nothing.
if(NOT SOURCE OR NOT NAME OR NOT OUT)
  message(FATAL_ERROR
    "usage: cmake -DSOURCE=<tree> -DNAME=<folder> -DOUT=<file.tar.gz> -P source-tarball.cmake")
endif()
find_program(GIT git)
find_program(TAR tar REQUIRED)

set(commit "")
if(GIT AND EXISTS "${SOURCE}/.git")
  # A commit of the working tree as it is, made without touching the branch,
  # the index or the stash list; nothing when the tree has no changes.
  execute_process(COMMAND "${GIT}" -C "${SOURCE}" stash create
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git stash create failed in ${SOURCE}")
  endif()
  if(commit STREQUAL "")
    set(commit HEAD)
  endif()
  execute_process(COMMAND "${GIT}" -C "${SOURCE}" archive --format=tar.gz "--prefix=${NAME}/"
                          -o "${OUT}.new" ${commit}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "git archive could not pack ${SOURCE}")
  endif()
else()
  execute_process(COMMAND "${TAR}" -czf "${OUT}.new" --exclude-vcs "--exclude=./build*"
                          "--transform=s,^\\.,${NAME}," -C "${SOURCE}" .
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "tar could not pack ${SOURCE}")
  endif()
endif()
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
