# The Debian package: `cpack -G DEB` in a build configured with
# CMAKE_INSTALL_PREFIX=/usr. The suite lands in /usr/lib/tolmview/, the links in
# /usr/bin, the machine hive as the conffile /etc/tolm/registry.ini.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qzb-zumapod-exporter)
set(CPACK_PACKAGE_VENDOR "Tolm Corporation")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Tolm Corporation <support@tolm.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "copies photos and videos from QZB onto a ZUMAPOD player")
set(CPACK_PACKAGE_DESCRIPTION "The exporter copies photos and videos chosen in the QZB photo browser onto a
ZUMAPOD portable media player. Photos are turned upright, resized and
re-encoded with their Exif kept, videos are converted to WMV with a still
picture beside them, and files already on the player are not written twice.
The package holds the exporter's window, a QZB browser stand-in and the
command-line exporter zpexport.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Run-time tools the programs start: the desktop's opener for folders and help.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "xdg-utils")

set(zp_package_out ${CMAKE_BINARY_DIR}/package)
file(WRITE ${zp_package_out}/conffiles "/etc/tolm/registry.ini\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${zp_package_out}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Debian's documentation files: the copyright and a compressed changelog.
configure_file(${CMAKE_SOURCE_DIR}/resources/package/changelog ${zp_package_out}/changelog @ONLY)
add_custom_command(
    OUTPUT ${zp_package_out}/changelog.gz
    COMMAND gzip -9 -n -c ${zp_package_out}/changelog > ${zp_package_out}/changelog.gz
    DEPENDS ${zp_package_out}/changelog)
add_custom_target(zp_package_docs ALL DEPENDS ${zp_package_out}/changelog.gz)
install(FILES ${CMAKE_SOURCE_DIR}/resources/package/copyright
        DESTINATION share/doc/${CPACK_PACKAGE_NAME})
install(FILES ${zp_package_out}/changelog.gz DESTINATION share/doc/${CPACK_PACKAGE_NAME})
set(zp_manuals)
foreach(page zpexport qzb-exporter qzb-browser)
    add_custom_command(
        OUTPUT ${zp_package_out}/${page}.1.gz
        COMMAND gzip -9 -n -c ${CMAKE_SOURCE_DIR}/resources/package/${page}.1 > ${zp_package_out}/${page}.1.gz
        DEPENDS ${CMAKE_SOURCE_DIR}/resources/package/${page}.1)
    list(APPEND zp_manuals ${zp_package_out}/${page}.1.gz)
endforeach()
add_custom_target(zp_manual ALL DEPENDS ${zp_manuals})
install(FILES ${zp_manuals} DESTINATION share/man/man1)

include(CPack)
