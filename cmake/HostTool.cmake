# Build-time generators (tools/generators/) run on the build machine, also in a cross build.
# They are compiled with the host's C++ compiler through a custom command rather than as
# targets of this build.
#   add_host_tool(<name> SOURCES <file>...)  ->  ${<name>_EXE} is the generator's path
find_program(HOST_CXX NAMES g++ c++ clang++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)

function(add_host_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;INCLUDES" ${ARGN})
  set(exe ${CMAKE_BINARY_DIR}/host-tools/${name})
  set(srcs)
  foreach(s ${ARG_SOURCES})
    get_filename_component(abs ${s} ABSOLUTE)
    list(APPEND srcs ${abs})
  endforeach()
  set(incs)
  foreach(i ${ARG_INCLUDES})
    list(APPEND incs -I${i})
  endforeach()
  add_custom_command(OUTPUT ${exe}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-tools
    COMMAND ${HOST_CXX} -std=c++17 -O2 -Wall -Wextra ${incs} -o ${exe} ${srcs}
    DEPENDS ${srcs}
    COMMENT "Building host tool ${name}"
    VERBATIM)
  add_custom_target(${name}_host DEPENDS ${exe})
  set(${name}_EXE ${exe} PARENT_SCOPE)
endfunction()
