# Writes OUTPUT, a script that sets NIBL_EXAMPLES to the list of
# {name, text} of every source in SOURCES, in order.
set(body "")
foreach(source IN LISTS SOURCES)
  get_filename_component(name "${source}" NAME)
  file(READ "${source}" text)
  # JSON's escapes are also JavaScript's.
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "<" "\\u003c" text "${text}")
  string(APPEND body "  {\"name\": \"${name}\", \"text\": \"${text}\"},\n")
endforeach()
file(WRITE "${OUTPUT}"
     "// Generated from examples/ when the page is built.\n"
     "var NIBL_EXAMPLES = [\n${body}];\n")
