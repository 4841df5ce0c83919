# What the installation adds beside the programs, and the Debian package made from the install rules.
# Included at the end of the top-level CMakeLists.txt: CPack packs whatever any install rule there
# installs (a new file joins the package with its own install(...) line, nothing to list here).

include(GNUInstallDirs)

# The programs the manual pages describe: every program installed to bin/.
set(QUORVEL_PROGRAMS quorvel-cli quorvel-sim quorvel-trace)
if(QUORVEL_GUI)
    list(APPEND QUORVEL_PROGRAMS quorvel quorvel-traceview quorvel-logview)
endif()

# Manual pages, section 1: made at build time by help2man from each program's --help and --version,
# with the description, files, exit status and examples of share/man/PROGRAM.h2m; compressed as
# Debian wants them. The window programs are asked without a display; the help is read as UTF-8.
find_program(HELP2MAN help2man)
option(QUORVEL_MANPAGES "Make and install the manual pages (help2man)" ON)
if(QUORVEL_MANPAGES AND NOT HELP2MAN)
    message(STATUS "help2man not found: no manual pages (scripts/setup.sh installs it)")
    set(QUORVEL_MANPAGES OFF)
endif()
if(QUORVEL_MANPAGES)
    set(manDir ${CMAKE_BINARY_DIR}/man)
    file(MAKE_DIRECTORY ${manDir})
    set(manPages)
    foreach(program ${QUORVEL_PROGRAMS})
        set(include ${CMAKE_SOURCE_DIR}/share/man/${program}.h2m)
        add_custom_command(
            OUTPUT ${manDir}/${program}.1.gz
            COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
                    ${HELP2MAN} --locale=C.UTF-8 --no-info --no-discard-stderr --section 1 --include ${include}
                    --output ${manDir}/${program}.1 $<TARGET_FILE:${program}>
            COMMAND gzip -9nf ${manDir}/${program}.1
            DEPENDS ${program} ${include}
            COMMENT "Manual page of ${program}"
            VERBATIM)
        list(APPEND manPages ${manDir}/${program}.1.gz)
    endforeach()
    add_custom_target(quorvel_manpages ALL DEPENDS ${manPages})
    install(FILES ${manPages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The licence in Debian's machine-readable form and the package's change log.
install(FILES share/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
set(changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog}
                   COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/share/doc/changelog.Debian > ${changelog}
                   DEPENDS ${CMAKE_SOURCE_DIR}/share/doc/changelog.Debian)
add_custom_target(quorvel_changelog ALL DEPENDS ${changelog})
install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The one lintian tag the package is allowed, with its reason in the file.
install(FILES share/lintian/quorvel DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides)

# Common USB-serial adapters to group dialout and the seat's user. udev reads /usr/lib/udev and
# /etc/udev only, so this counts in an installation to /usr (the package).
install(FILES share/udev/60-quorvel-usb-serial.rules DESTINATION lib/udev/rules.d)
if(QUORVEL_GUI)
    install(FILES share/metainfo/org.quorvel.quorvel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
endif()

# The Debian package: bash scripts/package.sh.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "The Quorvel developers <maintainers@users.noreply.c-seed-39831f1c.example>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service tool for pressure and temperature instruments on RS-485")
set(CPACK_PACKAGE_DESCRIPTION
    "A tool for service technicians: it finds pressure, temperature and level
instruments on one serial line (RS-232/RS-485, Modbus RTU with the
instruments' own function codes), reads and writes their configuration,
reads their identification, drives their outputs for loop checks, trims
zero and span, shows live values and logs many instruments into CSV files.
.
The package holds the window (Chinese texts), the command-line front end
quorvel-cli, the simulated instrument bus quorvel-sim, the trace viewers
quorvel-trace and quorvel-traceview, and the log viewer quorvel-logview.
A udev rule gives common USB-serial adapters to group dialout.")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Dependencies from the libraries the programs link (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Chinese texts need a CJK font; Qt's own dialog texts in Chinese come from its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-wqy-microhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "ser2net")
# Stripped programs, their debug symbols in a separate quorvel-dbgsym package: the split strips them
# (CPACK_STRIP_FILES would strip them before it and leave nothing to split off).
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
include(CPack)
