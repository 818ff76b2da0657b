# The Debian package, klot_VERSION_ARCH.deb, its dependencies read off the libraries the
# program links (dpkg-shlibdeps). tools/package.sh builds it as Debian keeps games: in
# /usr/games, with the distribution's hardening flags.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME klot)
set(CPACK_PACKAGE_VENDOR "The klot developers")
set(CPACK_PACKAGE_CONTACT "The klot developers <developers@zubiklot.net>")
# Each package's summary is the first line of its description: CPack would put a summary of
# the whole project before both.
set(KLOT_PACKAGE_DESCRIPTION
    "two-player paddle game of 1990, pixel for pixel
Zubi-Klot is a bat-and-ball game for two players at one keyboard,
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
# Two packages: the game, and the match server that players reach across the internet.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL klot server)
set(CPACK_DEBIAN_KLOT_PACKAGE_NAME klot)
set(CPACK_DEBIAN_KLOT_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_KLOT_DESCRIPTION "${KLOT_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME klot-server)
set(CPACK_DEBIAN_SERVER_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "match server for Zubi-Klot, across routers
The server that Zubi-Klot players reach outward from their homes: it pairs
a host and a joiner by a short code, tells each where the other is so that
they can open a direct path through their routers, and relays their match
when none opens, carrying only well-formed match messages within limits
for every address. Browsers play through it over WebSocket, against one
another or against the desktop program. It runs under systemd as a user
made for the run.")
include(CPack)
