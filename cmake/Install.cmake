# What `cmake --install` puts where, and the Debian package CPack makes of it.
include(GNUInstallDirs)

set(ORVO_SHARE ${CMAKE_INSTALL_DATADIR}/orvotron-screensaver)

# libkelvo is ours alone: it goes in a folder of the package's own, where the
# programs find it through their run path.
set(ORVO_LIBDIR lib/orvotron-screensaver)
set_target_properties(orvotron-screensaver orvotron-sim orvotron-snapshot PROPERTIES
  INSTALL_RPATH "$ORIGIN/../${ORVO_LIBDIR}")
install(TARGETS orvotron-screensaver orvotron-sim orvotron-snapshot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kelvo LIBRARY DESTINATION ${ORVO_LIBDIR} NAMELINK_SKIP)

# The demo: the server's values and icons, the dashboard's settings and background.
install(FILES server/demo-vars.txt docs/demo/background.jpg DESTINATION ${ORVO_SHARE})
install(DIRECTORY server/demo/ DESTINATION ${ORVO_SHARE}/demo)
# Files that name installed paths: @PREFIX@ becomes the prefix of the install
# at hand, known only when it runs (CPack installs with a prefix of its own),
# and @DEMO@ the folder of the demo files.
function(orvo_install_with_prefix source destination)
  get_filename_component(name ${source} NAME)
  install(CODE "
    file(READ \"${CMAKE_SOURCE_DIR}/${source}\" text)
    string(REPLACE \"@DEMO@\" \"\${CMAKE_INSTALL_PREFIX}/${ORVO_SHARE}\" text \"\${text}\")
    string(REPLACE \"@PREFIX@\" \"\${CMAKE_INSTALL_PREFIX}\" text \"\${text}\")
    file(WRITE \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\" \"\${text}\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/${name}\")
  ")
endfunction()
orvo_install_with_prefix(docs/demo/demo.ini ${ORVO_SHARE})

install(FILES README.md docs/protocol.md docs/screenshot.png resources/fonts/LICENSE-InHisHand.txt
              resources/fonts/LICENSE-LCD.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvotron-screensaver)
install(FILES docs/man/orvotron-screensaver.1 docs/man/orvotron-sim.1 docs/man/orvotron-snapshot.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES resources/desktop/orvotron-screensaver.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
orvo_install_with_prefix(resources/systemd/orvotron-sim.service lib/systemd/user)
install(FILES resources/images/Logo.png DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps RENAME orvotron-screensaver.png)
if(EXISTS ${CMAKE_SOURCE_DIR}/resources/xscreensaver/orvotron-screensaver.xml)
  install(FILES resources/xscreensaver/orvotron-screensaver.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/xscreensaver/config)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME orvotron-screensaver)
set(CPACK_PACKAGE_VENDOR "Orvotron")
set(CPACK_PACKAGE_CONTACT "Orvotron Screensaver developers <screensaver@orvotron.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screensaver that shows a live home-automation dashboard")
set(CPACK_PACKAGE_DESCRIPTION "Turns an idle screen into a live dashboard of an Orvotron home-automation
installation: clock, texts, LCD readout, pictures, notes and news, with values
pulled from and pushed by an Orvotron server. Includes the reference server
orvotron-sim and the snapshot tool orvotron-snapshot.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${PROJECT_HOMEPAGE_URL})
# The libraries the programs link come from dpkg-shlibdeps; what they load
# later or only read is named here: OpenSSL for https icons (Qt loads it at
# run time) and the fonts the dashboard draws with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
# qt6-wayland: the platform plugin Qt loads in a Wayland session; nothing links
# it, so shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libssl3, qt6-wayland, fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xscreensaver | xss-lock")
set(CPACK_STRIP_FILES ON)
include(CPack)
