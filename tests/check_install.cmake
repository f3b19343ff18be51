# Installs a build into a fresh prefix and checks what lands there: each of
# PROGRAMS in bin/ with its manual page in share/man/man1/ (and velkan-fleet
# with velkan-fleet-blocks in libexec/velkan/), nothing of the programs
# LEFT_OUT, and no installed page that refers to one of those. With
# nothing left out every page is installed as it is in the source tree;
# otherwise each SEE ALSO list still separates its entries with commas and
# ends without one.
# Run as: cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS=a,b [-DLEFT_OUT=c]
#         -P check_install.cmake
string(REPLACE "," ";" programs "${PROGRAMS}")
string(REPLACE "," ";" left_out "${LEFT_OUT}")
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

foreach(program IN LISTS programs)
  foreach(f bin/${program} share/man/man1/${program}.1)
    if(NOT EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "not installed: ${f}")
    endif()
  endforeach()
endforeach()
foreach(program IN LISTS left_out)
  foreach(f bin/${program} share/man/man1/${program}.1)
    if(EXISTS "${PREFIX}/${f}")
      message(FATAL_ERROR "installed though left out of the build: ${f}")
    endif()
  endforeach()
endforeach()

# velkan-fleet's accounting, velkan-fleet-blocks, is installed with it, in
# libexec/velkan, and the installed velkan-fleet finds it there.
set(fleet_blocks "${PREFIX}/libexec/velkan/velkan-fleet-blocks")
list(FIND programs velkan-fleet fleet_at)
if(fleet_at GREATER_EQUAL 0)
  if(NOT EXISTS "${fleet_blocks}")
    message(FATAL_ERROR "not installed with velkan-fleet: libexec/velkan/velkan-fleet-blocks")
  endif()
  file(WRITE "${PREFIX}/fleet.list" "${SOURCE_DIR}/examples/sample_cdu.bin\n/nonexistent/image.bin\n")
  execute_process(COMMAND "${PREFIX}/bin/velkan-fleet" --files-from "${PREFIX}/fleet.list"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 2 OR NOT out MATCHES "^{\"format_version\":[^\n]*\n$"
     OR NOT err STREQUAL "velkan-fleet: velkan-json: /nonexistent/image.bin: No such file or directory\n")
    message(FATAL_ERROR "the installed velkan-fleet does not run: status ${status}, ${err}")
  endif()
  file(REMOVE "${PREFIX}/fleet.list")
elseif(EXISTS "${fleet_blocks}")
  message(FATAL_ERROR "installed though velkan-fleet is left out: libexec/velkan/velkan-fleet-blocks")
endif()

file(GLOB pages "${PREFIX}/share/man/man1/*")
foreach(page IN LISTS pages)
  file(READ "${page}" text)
  get_filename_component(name "${page}" NAME)
  if(NOT left_out)
    file(READ "${SOURCE_DIR}/man/${name}" source_text)
    if(NOT text STREQUAL source_text)
      message(FATAL_ERROR "${name} is installed changed from man/${name}")
    endif()
  endif()
  foreach(program IN LISTS left_out)
    string(FIND "${text}" "${program}" at)
    if(at GREATER_EQUAL 0)
      message(FATAL_ERROR "${name} refers to ${program}, which is not installed")
    endif()
  endforeach()
  # In the SEE ALSO list every entry that ends in a comma is followed by another.
  string(FIND "${text}" "\n.SH SEE ALSO\n" at)
  if(at GREATER_EQUAL 0)
    string(SUBSTRING "${text}" ${at} -1 see_also)
    string(SUBSTRING "${see_also}" 1 -1 see_also)
    string(FIND "${see_also}" "\n.SH " end)
    string(SUBSTRING "${see_also}" 0 ${end} see_also)
    string(APPEND see_also "\n")
    string(REGEX MATCHALL ",\n[^\n]*" commas "${see_also}")
    foreach(after IN LISTS commas)
      if(NOT after MATCHES "^,\n\\.BR ")
        message(FATAL_ERROR "${name}: its SEE ALSO list ends in a comma")
      endif()
    endforeach()
  endif()
endforeach()

execute_process(COMMAND "${PREFIX}/bin/velkan" RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 23)
  message(FATAL_ERROR "the installed velkan does not run: ${status}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
