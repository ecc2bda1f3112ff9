# Credential store for the remembered login (Secret Service on Linux).
find_package(Qt5Keychain REQUIRED)
target_include_directories(kiv-ui PUBLIC ${QTKEYCHAIN_INCLUDE_DIRS})
target_link_libraries(kiv-ui PUBLIC ${QTKEYCHAIN_LIBRARIES})
