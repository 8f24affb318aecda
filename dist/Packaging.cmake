# The Debian package: everything the install rules put under the prefix,
# with the run-time dependencies read from the program's libraries by
# dpkg-shlibdeps. The package keeps the build's prefix, so the program's
# compiled-in folder (CMAKE_INSTALL_FULL_BINDIR) is where the package puts it;
# scripts/package configures a build for /usr.
set(CPACK_PACKAGE_NAME tivrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tivrel authors")
set(CPACK_PACKAGE_CONTACT "The Tivrel authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "列出酷狗音乐歌单里的歌曲，并下载为 MP3 文件")
set(CPACK_PACKAGE_DESCRIPTION
    "贴入酷狗音乐的歌单分享链接，列出歌单里的每一首歌，再把它们保存为 MP3 文件，一次下载五首。")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
