# `cmake --install` and the Debian package (`cpack -G DEB`).
#
# The launcher and its branding go to lib/quarnvale-launcher, with a link in bin: it finds its
# branding beside itself, and a system folder that the player cannot write makes it keep its files
# in the player's own data folder instead.
set(QV_INSTALL_DIR lib/quarnvale-launcher)
install(TARGETS quarnvale-launcher RUNTIME DESTINATION ${QV_INSTALL_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/branding/QV_Icon.ico ${PROJECT_SOURCE_DIR}/branding/QV_Icon.png
              ${PROJECT_SOURCE_DIR}/branding/QV_Background.png
        DESTINATION ${QV_INSTALL_DIR}/branding)
install(CODE "
  set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
  file(MAKE_DIRECTORY \"\${bin}\")
  file(CREATE_LINK ../${QV_INSTALL_DIR}/quarnvale-launcher \"\${bin}/quarnvale-launcher\" SYMBOLIC)
")
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quarnvale-launcher.desktop DESTINATION share/applications)
# The branding's one picture of the icon, 256 × 256.
install(FILES ${PROJECT_SOURCE_DIR}/branding/QV_Icon.png DESTINATION share/icons/hicolor/256x256/apps
        RENAME quarnvale-launcher.png)

set(CPACK_PACKAGE_NAME quarnvale-launcher)
set(CPACK_PACKAGE_VENDOR "Quarnvale")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher for Quarnvale: sign in, install the host's build and play")
set(CPACK_PACKAGE_INSTALL_DIRECTORY quarnvale-launcher)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quarnvale launcher developers")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# The libraries it links are found by dpkg-shlibdeps; Qt's platform plugins are loaded at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-dejavu-core)
include(CPack)
