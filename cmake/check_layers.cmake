# Fails when a source file includes a header of a folder its library does not
# link: the layers link one way only. Run by the build (see ksw_check_layers
# in the top CMakeLists.txt) with TARGET, ALLOWED and FILES (comma lists) and
# STAMP, the file it writes when every include is allowed.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "," ";" allowed "${ALLOWED}")
string(REPLACE "," ";" files "${FILES}")
set(faults "")
foreach(f IN LISTS files)
  file(STRINGS "${f}" includes REGEX "^#include \"[a-z_]+/")
  foreach(inc IN LISTS includes)
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${inc}")
    if(NOT folder IN_LIST allowed)
      string(APPEND faults "\n  ${f}: ${inc}")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN allowed ", " shown)
  message(FATAL_ERROR
    "${TARGET} may include only ${shown}; these include a layer it does not "
    "link (a back edge):${faults}")
endif()
file(WRITE "${STAMP}" "")
