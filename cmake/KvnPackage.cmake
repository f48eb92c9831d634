# Installation and the Debian package. kvnpack goes to bin/ and the launcher
# stub to share/kvn/, where kvnpack looks for it when a build names no stub
# (../share/kvn/kvnlauncher.exe from its own folder); the native tool also
# gets its man page, made from its own --help texts.
install(TARGETS kvnpack RUNTIME DESTINATION bin)
if(WIN32)
  install(TARGETS kvnlauncher RUNTIME DESTINATION share/kvn)
  return()
endif()

# The native build installs a stub that a Windows build made.
set(KVN_STUB "${PROJECT_SOURCE_DIR}/build/win/kvnlauncher.exe" CACHE FILEPATH
    "The launcher stub (kvnlauncher.exe of a Windows build) installed beside the native kvnpack")
install(CODE "if(NOT EXISTS [==[${KVN_STUB}]==])
  message(FATAL_ERROR [==[no launcher stub at ${KVN_STUB}: build it first (cmake --workflow --preset win-release), or name it with -DKVN_STUB=<kvnlauncher.exe>]==])
endif()")
install(FILES "${KVN_STUB}" DESTINATION share/kvn RENAME kvnlauncher.exe)

# The commands whose --help texts the man page carries, in this order.
set(KVNPACK_MAN_COMMANDS build inspect keys)
set(KVNPACK_MAN_PAGE "${CMAKE_BINARY_DIR}/man/kvnpack.1.gz")
add_custom_command(OUTPUT "${KVNPACK_MAN_PAGE}"
  COMMAND sh "${PROJECT_SOURCE_DIR}/tools/kvnpack/man_page.sh" $<TARGET_FILE:kvnpack> "${KVNPACK_MAN_PAGE}"
          ${KVNPACK_MAN_COMMANDS}
  DEPENDS kvnpack "${PROJECT_SOURCE_DIR}/tools/kvnpack/man_page.sh"
  VERBATIM)
add_custom_target(kvnpack_man_page ALL DEPENDS "${KVNPACK_MAN_PAGE}")
install(FILES "${KVNPACK_MAN_PAGE}" DESTINATION share/man/man1)

# /usr/share/doc/kvnpack: the copyright and the changelog as Debian keeps
# them, and the pages a packager works from, which link to one another.
set(KVNPACK_DOC share/doc/kvnpack)
set(KVNPACK_CHANGELOG "${CMAKE_BINARY_DIR}/doc/changelog.gz")
add_custom_command(OUTPUT "${KVNPACK_CHANGELOG}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/doc"
  COMMAND sh -c "gzip -9n < \"$1\" > \"$2\"" sh "${PROJECT_SOURCE_DIR}/cmake/debian/changelog" "${KVNPACK_CHANGELOG}"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/debian/changelog"
  VERBATIM)
add_custom_target(kvnpack_changelog ALL DEPENDS "${KVNPACK_CHANGELOG}")
install(FILES "${PROJECT_SOURCE_DIR}/cmake/debian/copyright" "${KVNPACK_CHANGELOG}" DESTINATION "${KVNPACK_DOC}")
install(FILES docs/manifest.md docs/manifest.schema.json docs/config-keys.md docs/datafile.md
              docs/release-pipeline.md docs/runtime-download.md docs/java-side.md docs/shipping-a-runtime.md
        DESTINATION "${KVNPACK_DOC}")
install(FILES docs/images/runtime-choice-dialog.png docs/images/runtime-download-progress.png
        DESTINATION "${KVNPACK_DOC}/images")

execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE KVN_DEB_ARCHITECTURE
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE KVN_DPKG_RESULT)
if(NOT KVN_DPKG_RESULT EQUAL 0)
  set(KVN_DEB_ARCHITECTURE amd64)
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvnpack)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds Windows installers from the kvn launcher and a manifest")
set(CPACK_PACKAGE_DESCRIPTION
    "kvnpack writes the DataFile of a manifest behind a copy of the kvn launcher (installed with it) and inspects finished installers.")
set(CPACK_PACKAGE_CONTACT "kvn launcher developers <kvn@kelvane.invalid>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${KVN_DEB_ARCHITECTURE}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME "kvnpack_${PROJECT_VERSION}_${KVN_DEB_ARCHITECTURE}.deb")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/package")
include(CPack)
