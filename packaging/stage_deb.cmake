# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files of the Debian package,
# installed in its staging directory, before the package is made: what
# Debian's policy asks of a package that a plain install need not do.
#  - The manual pages are compressed with gzip -9n (no name, no time).
#  - The zsh completion moves from share/zsh/site-functions, where zsh looks
#    under /usr/local, to share/zsh/vendor-completions, where Debian's zsh
#    looks for the completions of packages.
#  - share/doc/velkan gets the copyright file, made from LICENSE, and a
#    changelog of this version, compressed the same way.
#  - share/lintian/overrides/velkan gets the overrides of lintian's tags
#    that do not hold for the package, each with its reason.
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
# The copyright file, in Debian's machine-readable format, takes its notice
# and the license's text from LICENSE, where they are written once: the
# years and holders of its "Copyright (c)" line, and the text from its
# first "Permission" on, each line indented by a space and an empty line
# written as " .".
file(READ "${CPACK_VELKAN_SOURCE_DIR}/packaging/copyright" copyright)
file(READ "${CPACK_VELKAN_SOURCE_DIR}/LICENSE" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line")
endif()
set(notice "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission" start)
if(start EQUAL -1)
  message(FATAL_ERROR "LICENSE has no permission text")
endif()
string(SUBSTRING "${license}" ${start} -1 text)
string(STRIP "${text}" text)
string(REPLACE "\n\n" "\n.\n" text "${text}")
string(REPLACE "\n" "\n " text " ${text}")
string(REPLACE "@COPYRIGHT@" "${notice}" copyright "${copyright}")
string(REPLACE "@LICENSE_TEXT@" "${text}" copyright "${copyright}")
file(WRITE "${doc}/copyright" "${copyright}")
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Version ${CPACK_PACKAGE_VERSION}.\n\n"
  " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${CPACK_VELKAN_RELEASE_DATE}\n")
compress("${doc}/changelog")

set(overrides "${root}/share/lintian/overrides")
file(MAKE_DIRECTORY "${overrides}")
file(COPY_FILE "${CPACK_VELKAN_SOURCE_DIR}/packaging/lintian-overrides" "${overrides}/${CPACK_PACKAGE_NAME}")
