# Writes one hash of a directory's file names and contents to OUT, and touches OUT only
# when that hash changed, so that what depends on OUT follows content, not timestamps.
# Usage: cmake -DDIR=<dir> -DOUT=<file> -P hash_dir.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
set(sums "")
foreach(f IN LISTS files)
  file(SHA256 "${DIR}/${f}" sum)
  string(APPEND sums "${sum}  ${f}\n")
endforeach()
string(SHA256 total "${sums}")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL total)
  file(WRITE "${OUT}" "${total}")
endif()
