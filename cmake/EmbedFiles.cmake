# Writes OUTPUT, a C++ source that holds every file of FILES as a byte array, so that a program
# finds its files in itself rather than on a disk.
# Run as `cmake -DOUTPUT=... -DFILES="name=path;..." -P EmbedFiles.cmake` at build
# time: each file is known by its name.
set(arrays "")
set(entries "")
set(index 0)
foreach(entry IN LISTS FILES)
  string(FIND "${entry}" "=" equals)
  string(SUBSTRING "${entry}" 0 ${equals} name)
  math(EXPR pathStart "${equals} + 1")
  string(SUBSTRING "${entry}" ${pathStart} -1 path)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # One line per 32 bytes keeps the source readable by compilers and editors alike.
  string(REGEX REPLACE "((0x..,){32})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${index}[] = {\n${bytes}0};\n")
  string(APPEND entries "    {\"${name}\", {kFile${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by EmbedFiles.cmake from the page's files; not to be edited.
#include \"embedded_files.h\"

namespace morvel::cli {
namespace {
${arrays}
const EmbeddedFile kFiles[] = {
${entries}};
}  // namespace

std::span<const EmbeddedFile> EmbeddedFiles() { return kFiles; }

}  // namespace morvel::cli
")
# Unchanged content keeps its time stamp, so that nothing is compiled again for nothing.
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
