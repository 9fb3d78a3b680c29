# Release builds that a user can trust: hardened and reproducible.
#
# Linux: -O2, _FORTIFY_SOURCE=2, -fstack-protector-strong (and Debian's
# -fstack-clash-protection -fcf-protection), position-independent
# executables, full RELRO (-z relro -z now). Windows: the same
# compile flags, ASLR with high entropy and DEP (--dynamicbase --nxcompat
# --high-entropy-va) and no link time stamp in the PE header. Both: no build
# folder in the binaries (-ffile-prefix-map), so that two builds of the same
# sources in different folders give the same bytes. Packages take their
# binaries stripped (scripts/package.sh, CPack).
#
# Sanitizer and debug builds keep their own flags.
if(TW_SANITIZE OR NOT CMAKE_BUILD_TYPE STREQUAL "Release")
    return()
endif()

foreach(lang C CXX)
    set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG")
endforeach()
add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong
                    "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")

# The stack protector's run-time support (libssp on mingw-w64) comes with
# the flag at link time.
add_link_options(-fstack-protector-strong)

if(WIN32)
    add_link_options(-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va
                     -Wl,--no-insert-timestamp)
else()
    # Debian's defaults on amd64, which hardening-check also looks for.
    add_compile_options(-fstack-clash-protection -fcf-protection)
    set(CMAKE_POSITION_INDEPENDENT_CODE ON)
    include(CheckPIESupported)
    check_pie_supported(LANGUAGES C CXX)
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
