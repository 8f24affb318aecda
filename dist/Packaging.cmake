# The Debian package: everything the install rules put under the prefix,
# with the run-time dependencies read from the program's libraries by
# dpkg-shlibdeps. The package keeps the build's prefix, so the program's
# compiled-in folder (CMAKE_INSTALL_FULL_BINDIR) is where the package puts it;
# scripts/package configures a build for /usr.
set(CPACK_PACKAGE_NAME tivrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tivrel authors")
set(CPACK_PACKAGE_CONTACT "${TIVREL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TIVREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "list a KuGou playlist and download its songs as MP3 files")
# Debian's extended description; cpack puts the synopsis (the summary) before
# it and indents its lines, an empty line becoming " .".
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tivrel reads the share link of a playlist of the KuGou music service, lists
every song of it (index, name, singer, duration, hash) and saves the songs as
MP3 files, five at a time, with ID3 tags, cover picture and lyrics. A song
that fails for a passing reason is tried again later; when the service is
asked too often, the whole run pauses and goes on by itself.

It has a Qt window and the sub-commands list and download, which
need no display. Its window and messages are in Chinese.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a font that has Chinese characters every text of the window is a
# row of empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, qt6-translations-l10n")
include(CPack)
