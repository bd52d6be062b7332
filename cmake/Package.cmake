# `cpack -G DEB` in a build folder makes a Debian package of what Install.cmake
# installs, under /usr. Its dependencies are the Debian packages of the
# libraries the programs link (found by dpkg-shlibdeps, from dpkg-dev).
set(CPACK_PACKAGE_NAME "veltrana-quorvel")
set(CPACK_PACKAGE_VENDOR "The Veltrana Quorvel team")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Veltrana terminal messenger with the Quorvel protocol plug-in")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "veltrana is a terminal messenger that loads protocol plug-ins. This package brings the Quorvel plug-in, "
    "the host library with its API and a pkg-config file for other plug-ins, and quorvel-sim, a local "
    "stand-in for the service that 'veltrana demo' chats with.")
set(CPACK_PACKAGE_CONTACT "The Veltrana Quorvel team <team@veltrana.example>")
set(CPACK_GENERATOR "DEB")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://veltrana.example/plugins/quorvel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A shlibs file (and ldconfig on install): another plug-in's package built
# against this libveltrana then depends on this package.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)

# A source package (cpack --config CPackSourceConfig.cmake) leaves out builds and caches.
set(CPACK_SOURCE_GENERATOR "TGZ")
set(CPACK_SOURCE_IGNORE_FILES "/\\.git/" "/\\.git$" "/build/" "/\\.cache/")

include(CPack)
