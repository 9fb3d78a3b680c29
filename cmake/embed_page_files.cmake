# Writes a C++ source with the page files and the application icon as byte
# arrays (binary-safe) and the table that src/shell/core/page_files.h
# declares.
# Usage: cmake -DPUBLIC_DIR=<dir> "-DFILES=a;b" -DICON=<png> -DOUTPUT=<file.cpp>
#              -P embed_page_files.cmake
function(tw_bytes_of path out_var)
    file(READ "${path}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
    set(${out_var} "${bytes}" PARENT_SCOPE)
endfunction()

function(tw_array name path out_var)
    tw_bytes_of("${path}" bytes)
    if(bytes STREQUAL "")
        set(${out_var} "" PARENT_SCOPE)
    else()
        set(${out_var} "const unsigned char ${name}[] = {\n${bytes}\n};\n" PARENT_SCOPE)
    endif()
endfunction()

function(tw_span name path out_var)
    file(SIZE "${path}" size)
    if(size EQUAL 0)
        set(${out_var} "std::span<const unsigned char>{}" PARENT_SCOPE)
    else()
        set(${out_var} "std::span<const unsigned char>(${name})" PARENT_SCOPE)
    endif()
endfunction()

set(arrays "")
set(entries "")
set(index 0)
list(SORT FILES)
foreach(f IN LISTS FILES)
    tw_array(kFile${index} "${PUBLIC_DIR}/${f}" array)
    tw_span(kFile${index} "${PUBLIC_DIR}/${f}" span)
    string(REPLACE "\\" "\\\\" name "${f}")
    string(REPLACE "\"" "\\\"" name "${name}")
    string(APPEND arrays "${array}")
    string(APPEND entries "    {\"${name}\", content_type_for(\"${name}\"), ${span}},\n")
    math(EXPR index "${index} + 1")
endforeach()
tw_array(kIcon "${ICON}" icon_array)
tw_span(kIcon "${ICON}" icon_span)

set(text "// Generated at build time from the page files and the icon; do not edit.
#include \"shell/core/page_files.h\"

namespace tw::shell::core {

namespace {

${arrays}${icon_array}
constexpr PageFile kFiles[] = {
${entries}};

}  // namespace

std::span<const PageFile> page_files() {
    return kFiles;
}

std::span<const unsigned char> app_icon_png() {
    return ${icon_span};
}

}  // namespace tw::shell::core
")
file(WRITE "${OUTPUT}.tmp" "${text}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
