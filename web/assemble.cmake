cmake_minimum_required(VERSION 3.25)
# Writes OUTPUT, the page: TEMPLATE with its markers replaced by the style,
# the module's script, the calls into it, the page's script and the worker's script, each
# inlined as it is. A script that holds "</script" would end its element
# early, so the assembly stops on one.
# Run as: cmake -DTEMPLATE=... -DSTYLE=... -DMODULE=... -DAPI=... -DPAGE=... -DWORKER=...
#         -DVERSION=... -DOUTPUT=... -P assemble.cmake
file(READ "${TEMPLATE}" page)
string(REPLACE "@VERSION@" "${VERSION}" page "${page}")
foreach(part STYLE MODULE API PAGE WORKER)
  file(READ "${${part}}" text)
  string(TOLOWER "${text}" lower)
  string(FIND "${lower}" "</script" at)
  if(at GREATER_EQUAL 0)
    message(FATAL_ERROR "${${part}} holds </script, which would end its element in the page")
  endif()
  string(FIND "${page}" "/*@${part}@*/" marker)
  if(marker LESS 0)
    message(FATAL_ERROR "${TEMPLATE} has no marker /*@${part}@*/")
  endif()
  string(REPLACE "/*@${part}@*/" "${text}" page "${page}")
endforeach()
file(WRITE "${OUTPUT}.new" "${page}")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
