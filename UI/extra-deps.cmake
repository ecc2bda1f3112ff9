# Credential store for the remembered login (Secret Service on Linux).
find_package(Qt5Keychain REQUIRED)
target_include_directories(kiv-ui PUBLIC ${QTKEYCHAIN_INCLUDE_DIRS})
target_link_libraries(kiv-ui PUBLIC ${QTKEYCHAIN_LIBRARIES})

# libcurl, initialised once for the process at start-up.
find_package(CURL REQUIRED)
target_link_libraries(kiv-ui PUBLIC CURL::libcurl)

# The display widget's pictures go straight to its X11 window.
find_package(PkgConfig REQUIRED)
pkg_check_modules(KIV_UI_XCB REQUIRED IMPORTED_TARGET xcb xcb-shm)
target_link_libraries(kiv-ui PRIVATE PkgConfig::KIV_UI_XCB)
