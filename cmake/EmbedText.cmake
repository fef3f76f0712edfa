# Writes a C++ source defining `const std::string_view ${NAME}` with the exact
# bytes of ${IN} (line ends included), in namespace lumeda.
#   cmake -DIN=file -DOUT=source.cpp -DNAME=kSymbol -P EmbedText.cmake
file(READ "${IN}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n"
  "#include <string_view>\n\n"
  "namespace lumeda {\n"
  "extern const std::string_view ${NAME};\n"
  "const std::string_view ${NAME}{\"${escaped}\", sizeof(\"${escaped}\") - 1};\n"
  "}  // namespace lumeda\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
