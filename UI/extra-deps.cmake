# Extra libraries of the application units.
find_package(CURL REQUIRED)
target_link_libraries(kiv-ui PUBLIC CURL::libcurl)
