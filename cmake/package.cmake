# The Debian package, klot_VERSION_ARCH.deb, its dependencies read off the libraries the
# program links (dpkg-shlibdeps). tools/package.sh builds it as Debian keeps games: in
# /usr/games, with the distribution's hardening flags.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klot)
set(CPACK_PACKAGE_VENDOR "The klot developers")
set(CPACK_PACKAGE_CONTACT "The klot developers <developers@zubiklot.net>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "two-player paddle game of 1990, pixel for pixel")
set(CPACK_PACKAGE_DESCRIPTION
    "Zubi-Klot is a bat-and-ball game for two players at one keyboard,
re-created as it ran on a 640 by 480, sixteen-colour PC screen in 1990:
the same pixels and the same random draws, so that a recorded match
replays exactly. It plays in a window, on the full screen, or headless
for scripts and tests.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://zubiklot.net/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
