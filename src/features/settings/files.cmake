# The settings screen: the screen's actions and texts in C++, its components in QML.
set(KVT_SETTINGS_SOURCES
    settings/logic/settings_texts.cpp settings/logic/settings_texts.h
    settings/logic/folder_picker.cpp settings/logic/folder_picker.h
    settings/logic/settings_actions.cpp settings/logic/settings_actions.h
)
# The generated QML type registration includes the registered headers by their bare names.
include_directories(${CMAKE_CURRENT_LIST_DIR}/logic)
set(KVT_SETTINGS_QML
    settings/screen/SettingsPanel.qml
    settings/screen/SettingsCard.qml
    settings/screen/SwitchRow.qml
    settings/screen/LimitSlider.qml
    settings/screen/UsageMeter.qml
    settings/screen/UsageWarning.qml
    settings/screen/StatusLine.qml
    settings/screen/AddressRow.qml
    settings/screen/ExtensionInstructions.qml
    settings/screen/SystemFolderPicker.qml
)
