# Packages of the program.
#
# Linux: the installed layout of src/ and src/shell/ plus the hicolor icons at
# several sizes, the AppStream metainfo, the man page and the Debian
# copyright and changelog; `cpack --config CPackConfig.cmake` turns it into
# the Debian package tarn-wick (Depends computed by dpkg-shlibdeps, files
# stripped).
#
# Windows: the target `windows_packages` stages the program into
# packages/stage/ and builds the per-user NSIS installer and the portable zip
# into packages/ (makensis and zip from Debian).
#
# scripts/package.sh builds everything into build/dist/.

set(TW_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(TW_PACKAGE_OUT ${PROJECT_BINARY_DIR}/packages)

# Names that the program and its packages must agree on are read from the
# program's own sources, so that each has one definition: the first line of
# `file` that matches `regex` gives its first group. A source that no longer
# has the line stops the configuration.
function(tw_read_definition var file regex)
    file(STRINGS ${file} lines REGEX "${regex}")
    if(NOT lines)
        message(FATAL_ERROR "packaging: no line matching '${regex}' in ${file}")
    endif()
    list(GET lines 0 line)
    string(REGEX MATCH "${regex}" unused "${line}")
    set(${var} "${CMAKE_MATCH_1}" PARENT_SCOPE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
endfunction()

if(NOT WIN32)
    include(GNUInstallDirs)

    # Icons at the theme's usual sizes, scaled from the 256 px master
    # (icons/icon.png, installed by src/shell/) without time stamps.
    find_program(TW_CONVERT convert)
    if(TW_CONVERT)
        set(tw_icon_files)
        foreach(size 16 24 32 48 64 128)
            set(out ${PROJECT_BINARY_DIR}/icons/${size}x${size}/tarn-wick.png)
            add_custom_command(
                OUTPUT ${out}
                COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/icons/${size}x${size}
                COMMAND ${TW_CONVERT} ${PROJECT_SOURCE_DIR}/icons/icon.png -filter Lanczos
                        -resize ${size}x${size} -strip -define png:exclude-chunks=date,time
                        PNG32:${out}
                DEPENDS ${PROJECT_SOURCE_DIR}/icons/icon.png
                COMMENT "Icon ${size}x${size}"
                VERBATIM)
            list(APPEND tw_icon_files ${out})
            install(FILES ${out} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
        endforeach()
        add_custom_target(tw_icons ALL DEPENDS ${tw_icon_files})
    else()
        message(WARNING "ImageMagick's convert is missing: only the 256 px icon is installed")
    endif()

    # Man page and Debian changelog, compressed without name or time stamp.
    set(tw_gz_files)
    foreach(pair "tarn-wick.1;tarn-wick.1.gz" "changelog;changelog.gz")
        list(GET pair 0 in)
        list(GET pair 1 out)
        add_custom_command(
            OUTPUT ${PROJECT_BINARY_DIR}/packaging/${out}
            COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/packaging
            COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${TW_PACKAGING_DIR}/linux/${in}
                    ${PROJECT_BINARY_DIR}/packaging/${out}
            DEPENDS ${TW_PACKAGING_DIR}/linux/${in}
            VERBATIM)
        list(APPEND tw_gz_files ${PROJECT_BINARY_DIR}/packaging/${out})
    endforeach()
    add_custom_target(tw_package_docs ALL DEPENDS ${tw_gz_files})
    install(FILES ${PROJECT_BINARY_DIR}/packaging/tarn-wick.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${TW_PACKAGING_DIR}/linux/com.tarnwick.app.metainfo.xml
            DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
    install(FILES ${TW_PACKAGING_DIR}/linux/copyright ${PROJECT_BINARY_DIR}/packaging/changelog.gz
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tarn-wick)
    install(FILES ${TW_PACKAGING_DIR}/linux/tarn-wick.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tarn-wick)

    # Everything the package's install step takes (scripts/package.sh builds
    # this rather than the tests and benchmarks).
    add_custom_target(linux_package_files)
    add_dependencies(linux_package_files tarn_wick tarn_wick_shell tw_package_docs)
    if(TARGET tw_icons)
        add_dependencies(linux_package_files tw_icons)
    endif()

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME tarn-wick)
    set(CPACK_PACKAGE_VENDOR "The Tarn Wick developers")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
        "count chosen Steam games as played on the running Steam client")
    set(CPACK_PACKAGE_DESCRIPTION
        "Tarn Wick makes the Steam client that is already running and logged in on this\n"
        "computer count the games you choose as being played, so that play time\n"
        "accrues. It never asks for credentials and makes no network traffic of its\n"
        "own.\n\n"
        "One window shows the game library read from the local Steam installation,\n"
        "with covers, search, favourites, start and stop, live counters and a run\n"
        "log. Closing it hides the program to a tray icon. The user interface is in\n"
        "Chinese.")
    string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_DIRECTORY ${TW_PACKAGE_OUT})
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Tarn Wick developers <maintainers@tarnwick.invalid>")
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
    set(CPACK_THREADS 1)
    include(CPack)
endif()

if(WIN32)
    set(src ${PROJECT_SOURCE_DIR}/src)
    tw_read_definition(TW_PRODUCT ${src}/app.cpp "product_name = \"([^\"]+)\"")
    # The file whose presence tells the self-uninstall that it runs from an
    # installed copy: the installer writes its uninstaller under this name.
    tw_read_definition(TW_UNINSTALLER ${src}/platform/win32/uninstall_host.cpp "^ *\"([^\"]+[.]exe)\",$")
    # The auto-start value under HKCU\...\Run, as the program's own auto-start
    # setting writes it (the self-uninstall removes the same name).
    tw_read_definition(TW_RUN_VALUE ${src}/platform/autostart.h "kAutostartRunValue = \"([^\"]+)\"")
    tw_read_definition(TW_DATA_FOLDER ${src}/data_dir.cpp "return [*]data / \"([^\"]+)\";")
    get_target_property(tw_exe_base tarn_wick OUTPUT_NAME)
    set(TW_EXE_NAME "${tw_exe_base}${CMAKE_EXECUTABLE_SUFFIX}")
    set(TW_PUBLISHER "The Tarn Wick developers")
    set(TW_STAGE ${TW_PACKAGE_OUT}/stage)
    set(TW_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico)
    set(TW_INSTALLER "${TW_PACKAGE_OUT}/${TW_PRODUCT}-${PROJECT_VERSION}-windows-x64-setup.exe")
    set(TW_PORTABLE "${TW_PACKAGE_OUT}/${TW_PRODUCT}-${PROJECT_VERSION}-windows-x64-portable.zip")
    configure_file(${TW_PACKAGING_DIR}/windows/defines.nsh.in ${TW_PACKAGE_OUT}/defines.nsh @ONLY)

    find_program(TW_MAKENSIS makensis)
    find_program(TW_ZIP zip)
    if(TW_MAKENSIS AND TW_ZIP)
        add_custom_target(windows_packages
            COMMAND sh ${TW_PACKAGING_DIR}/windows/make-packages.sh
                    $<TARGET_FILE:tarn_wick> ${TW_ICON} ${TW_PACKAGE_OUT}/defines.nsh
                    ${TW_PACKAGING_DIR}/windows ${TW_STAGE} ${TW_INSTALLER} ${TW_PORTABLE}
                    ${CMAKE_STRIP} ${TW_MAKENSIS}
            DEPENDS tarn_wick ${TW_PACKAGING_DIR}/windows/make-packages.sh
                    ${TW_PACKAGING_DIR}/windows/installer.nsi
                    ${TW_PACKAGING_DIR}/windows/README.txt
            COMMENT "Windows installer and portable zip"
            VERBATIM)
    else()
        message(STATUS "makensis or zip missing: no Windows packages")
    endif()
endif()
