# The settings screen.
set(KVT_SETTINGS_SOURCES
)
set(KVT_SETTINGS_QML
    settings/screen/SettingsPanel.qml
)
