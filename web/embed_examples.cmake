cmake_policy(SET CMP0057 NEW)
# Writes OUTPUT, a script that sets NIBL_EXAMPLES to the list of
# {name, description, text} of every source in SOURCES, in the order of
# ORDER (names, the way a learner meets them) and then the rest as they
# come. The description is the example's first comment after its name:
# "; tour.asm - a tour of the language." gives "a tour of the language."
set(ordered "")
foreach(name IN LISTS ORDER)
  foreach(source IN LISTS SOURCES)
    get_filename_component(file "${source}" NAME)
    if(file STREQUAL name)
      list(APPEND ordered "${source}")
    endif()
  endforeach()
endforeach()
foreach(source IN LISTS SOURCES)
  if(NOT source IN_LIST ordered)
    list(APPEND ordered "${source}")
  endif()
endforeach()

# JSON's escapes are also JavaScript's.
function(escape out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "<" "\\u003c" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(body "")
foreach(source IN LISTS ordered)
  get_filename_component(name "${source}" NAME)
  file(READ "${source}" text)
  set(description "")
  string(REGEX MATCH "(^|\n)[ \t]*;[^\r\n]*" comment "${text}")
  if(comment)
    string(REGEX REPLACE "^\n?[ \t]*;[ \t]*" "" description "${comment}")
    string(REGEX REPLACE "^[^ \t]+[ \t]+-[ \t]+" "" description "${description}")
    string(STRIP "${description}" description)
  endif()
  escape(text "${text}")
  escape(description "${description}")
  string(APPEND body "  {\"name\": \"${name}\", \"description\": \"${description}\", \"text\": \"${text}\"},\n")
endforeach()
file(WRITE "${OUTPUT}"
     "// Generated from examples/ when the page is built.\n"
     "var NIBL_EXAMPLES = [\n${body}];\n")
