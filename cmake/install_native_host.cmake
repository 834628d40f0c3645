# Installs the browser extension's native messaging host manifest into the system folders of
# Chromium and Chrome. Runs at install time, when the prefix is known (cmake --install --prefix,
# or /usr when cpack builds the Debian package), since the manifest names the host's full path.
# Set before it: KVT_NATIVE_HOST_NAME, KVT_EXTENSION_ID, KVT_INSTALL_BINDIR.

# The browsers read /etc whatever the prefix; a prefix of /usr puts the files there, any other
# prefix (a test's, /usr/local, /opt/...) keeps them under itself.
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(kvt_etc /etc)
else()
    set(kvt_etc "${CMAKE_INSTALL_PREFIX}/etc")
endif()
set(kvt_host "${CMAKE_INSTALL_PREFIX}/${KVT_INSTALL_BINDIR}/kvt-native-host")
set(kvt_manifest "{
    \"name\": \"${KVT_NATIVE_HOST_NAME}\",
    \"description\": \"KVT download manager\",
    \"path\": \"${kvt_host}\",
    \"type\": \"stdio\",
    \"allowed_origins\": [
        \"chrome-extension://${KVT_EXTENSION_ID}/\"
    ]
}
")
foreach(kvt_folder chromium/native-messaging-hosts opt/chrome/native-messaging-hosts)
    set(kvt_file "$ENV{DESTDIR}${kvt_etc}/${kvt_folder}/${KVT_NATIVE_HOST_NAME}.json")
    message(STATUS "Installing: ${kvt_file}")
    file(WRITE "${kvt_file}" "${kvt_manifest}")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${kvt_file}")
endforeach()
