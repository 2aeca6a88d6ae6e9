# Writes a C++ source holding the bytes of IN as `const unsigned char
# NAME[]` and their count as `const size_t NAMESize`, 16 bytes a line.
# cmake -DIN=file -DOUT=file.cpp -DNAME=kName -DHEADER=dir/header.h -P embed_file.cmake
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
set(line "")
foreach(i RANGE 1 16)
  string(APPEND line "0x..,")
endforeach()
string(REGEX REPLACE "(${line})" "\\1\n" body "${body}")
file(WRITE "${OUT}.tmp"
     "// Generated from ${IN}: do not edit.\n#include \"${HEADER}\"\n\n"
     "const unsigned char ${NAME}[] = {\n${body}\n};\nconst size_t ${NAME}Size = ${size};\n")
file(RENAME "${OUT}.tmp" "${OUT}")
