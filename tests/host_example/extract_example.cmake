# Writes the C block that follows the "<!-- host example" line of README
# (a Markdown file) to OUT, with a #line directive so that the compiler names its lines.
#   cmake -DREADME=README.md -DOUT=readme_host.c -P extract_example.cmake
file(READ ${README} text)
string(FIND "${text}" "<!-- host example" marker)
if(marker LESS 0)
  message(FATAL_ERROR "${README} has no '<!-- host example' line before the host example")
endif()
string(SUBSTRING "${text}" ${marker} -1 rest)
string(FIND "${rest}" "```c\n" open)
if(open LESS 0)
  message(FATAL_ERROR "${README}: no ```c block after the host example's marker")
endif()
math(EXPR code "${open} + 5")
string(SUBSTRING "${rest}" ${code} -1 rest)
string(FIND "${rest}" "\n```" close)
if(close LESS 0)
  message(FATAL_ERROR "${README}: the host example's block does not end")
endif()
math(EXPR close "${close} + 1")
string(SUBSTRING "${rest}" 0 ${close} example)

# The example's first line in README.md.
math(EXPR before "${marker} + ${code}")
string(SUBSTRING "${text}" 0 ${before} head)
string(REGEX REPLACE "[^\n]" "" newlines "${head}")
string(LENGTH "${newlines}" line)
math(EXPR line "${line} + 1")
file(WRITE ${OUT} "#line ${line} \"${README}\"\n${example}")
