# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files of the Debian package,
# installed in its staging directory, before the package is made: what
# Debian's policy asks of a package that a plain install need not do.
#  - The manual pages are compressed with gzip -9n (no name, no time).
#  - The zsh completion moves from share/zsh/site-functions, where zsh looks
#    under /usr/local, to share/zsh/vendor-completions, where Debian's zsh
#    looks for the completions of packages.
#  - share/doc/velkan gets the copyright file, with the year of the release,
#    and a changelog of this version, compressed the same way.
# CPACK_VELKAN_* come from the project's CMakeLists.txt.
set(root "${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
find_program(gzip gzip REQUIRED)

function(compress file)
  execute_process(COMMAND "${gzip}" -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endfunction()

file(GLOB pages "${root}/share/man/man1/*.1")
foreach(page IN LISTS pages)
  compress("${page}")
endforeach()

set(site "${root}/share/zsh/site-functions")
if(EXISTS "${site}/_velkan")
  file(MAKE_DIRECTORY "${root}/share/zsh/vendor-completions")
  file(RENAME "${site}/_velkan" "${root}/share/zsh/vendor-completions/_velkan")
  file(GLOB left "${site}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${site}")
  endif()
endif()

set(doc "${root}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
# The copyright notice names the year of the release.
file(READ "${CPACK_VELKAN_SOURCE_DIR}/packaging/copyright" copyright)
string(REGEX MATCH "[0-9][0-9][0-9][0-9]" year "${CPACK_VELKAN_RELEASE_DATE}")
string(REPLACE "@YEAR@" "${year}" copyright "${copyright}")
file(WRITE "${doc}/copyright" "${copyright}")
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Version ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_VELKAN_RELEASE_DATE}\n")
compress("${doc}/changelog")
