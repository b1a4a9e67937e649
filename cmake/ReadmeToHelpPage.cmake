# Makes the online-help page from the README's usage sections (from "## Command line" to the
# end): headings become headings, everything else stays preformatted text, as written.
#   cmake -DREADME=README.md -DOUTPUT=help.html -P ReadmeToHelpPage.cmake
file(READ "${README}" text)
string(FIND "${text}" "\n## Command line" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${README} has no \"## Command line\" section")
endif()
string(SUBSTRING "${text}" ${start} -1 text)
string(REPLACE "&" "&amp;" text "${text}")
string(REPLACE "<" "&lt;" text "${text}")
string(REPLACE ">" "&gt;" text "${text}")
# One list element per line; brackets and semicolons would split or join elements.
string(REPLACE "[" "&#91;" text "${text}")
string(REPLACE "]" "&#93;" text "${text}")
string(REPLACE ";" "&#59;" text "${text}")
string(REPLACE "\n" ";" lines "${text}")
set(body "")
set(in_pre FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^(##+) (.*)$")
    if(in_pre)
      string(APPEND body "</pre>\n")
      set(in_pre FALSE)
    endif()
    string(LENGTH "${CMAKE_MATCH_1}" level)
    string(APPEND body "<h${level}>${CMAKE_MATCH_2}</h${level}>\n")
  elseif(line MATCHES "^```")
    # Fences are dropped; their contents are preformatted like the rest.
  else()
    if(NOT in_pre)
      string(APPEND body "<pre>")
      set(in_pre TRUE)
    endif()
    string(APPEND body "${line}\n")
  endif()
endforeach()
if(in_pre)
  string(APPEND body "</pre>\n")
endif()
file(WRITE "${OUTPUT}" "<!DOCTYPE html>
<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Pavona: using the panel</title>
<style>body{font-family:sans-serif;margin:1em 2em;max-width:60em}pre{white-space:pre-wrap}</style>
</head><body>
<h1>Pavona: using the panel</h1>
${body}</body></html>
")
