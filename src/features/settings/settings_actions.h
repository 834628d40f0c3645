#pragma once

#include "core/downloads/download_manager.h"
#include "core/network/extension_server_io.h"
#include "core/settings/settings_store.h"
#include "features/settings/folder_picker.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

namespace kvt {

// What the settings screen does: it validates and applies the bridge port, asks the folder
// picker for the download folder, writes every control through to the settings store and
// words the screen's texts. The screen creates one and hands it the store and the picker;
// the notices it reports are meant for the main screen's bottom notice.
class SettingsActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::SettingsStore* settings READ settings WRITE setSettings NOTIFY wiringChanged)
    Q_PROPERTY(kvt::DownloadManager* manager READ manager WRITE setManager NOTIFY wiringChanged)
    Q_PROPERTY(kvt::FolderPicker* folderPicker READ folderPicker WRITE setFolderPicker NOTIFY
                   wiringChanged)
    // The bridge, whose answer to a new port the port's notice tells.
    Q_PROPERTY(kvt::ExtensionServer* server READ server WRITE setServer NOTIFY wiringChanged)
    // The stored limits and the data used so far, in bytes, as the screen's numbers.
    Q_PROPERTY(double downloadLimit READ downloadLimit NOTIFY limitsChanged)
    Q_PROPERTY(double uploadLimit READ uploadLimit NOTIFY limitsChanged)
    Q_PROPERTY(double maxUsage READ maxUsage NOTIFY limitsChanged)
    Q_PROPERTY(double scheduleLimit READ scheduleLimit NOTIFY limitsChanged)
    Q_PROPERTY(double usedBytes READ usedBytes NOTIFY usedBytesChanged)
    // The message under the port field; empty when there is none.
    Q_PROPERTY(QString portError READ portError NOTIFY portErrorChanged)
    Q_PROPERTY(QList<qreal> speedPresets READ speedPresets CONSTANT)
    Q_PROPERTY(QList<qreal> usagePresets READ usagePresets CONSTANT)
    // What the sliders' badges read for each preset, in the presets' order.
    Q_PROPERTY(QStringList speedPresetTexts READ speedPresetTexts CONSTANT)
    Q_PROPERTY(QStringList usagePresetTexts READ usagePresetTexts CONSTANT)
    // The speed presets without "Unlimited", for a cap that always caps, and their texts.
    Q_PROPERTY(QList<qreal> cappingSpeedPresets READ cappingSpeedPresets CONSTANT)
    Q_PROPERTY(QStringList cappingSpeedPresetTexts READ cappingSpeedPresetTexts CONSTANT)

public:
    explicit SettingsActions(QObject* parent = nullptr);

    SettingsStore* settings() const { return m_settings; }
    void setSettings(SettingsStore* settings);
    DownloadManager* manager() const { return m_manager; }
    void setManager(DownloadManager* manager);
    FolderPicker* folderPicker() const { return m_folderPicker; }
    void setFolderPicker(FolderPicker* picker);
    ExtensionServer* server() const { return m_server; }
    void setServer(ExtensionServer* server);
    QString portError() const { return m_portError; }
    double downloadLimit() const;
    double uploadLimit() const;
    double maxUsage() const;
    double scheduleLimit() const;
    double usedBytes() const { return double(m_usedBytes); }
    static QList<qreal> speedPresets();
    static QList<qreal> usagePresets();
    static QStringList speedPresetTexts();
    static QStringList usagePresetTexts();
    static QList<qreal> cappingSpeedPresets();
    static QStringList cappingSpeedPresetTexts();

    // Stores the typed port when it is a port from 1024 to 65535, then reports it; otherwise
    // shows the range error and stores nothing.
    Q_INVOKABLE void applyPort(const QString& text);
    // Any edit of the port field takes a shown error away.
    Q_INVOKABLE void clearPortError();
    // Asks the picker for a folder and stores the chosen one.
    Q_INVOKABLE void chooseFolder();
    // Downloads go to the system's Downloads folder again.
    Q_INVOKABLE void useDefaultFolder();

    Q_INVOKABLE void setDownloadLimit(double bytesPerSecond);
    Q_INVOKABLE void setUploadLimit(double bytesPerSecond);
    Q_INVOKABLE void setMaxUsage(double bytes);
    Q_INVOKABLE void setStartupEnabled(bool enabled);
    Q_INVOKABLE void setBackgroundEnabled(bool enabled);
    Q_INVOKABLE void setNotificationsEnabled(bool enabled);
    Q_INVOKABLE void setExtensionEnabled(bool enabled);
    Q_INVOKABLE void setAllowWebPageDownloads(bool allowed);
    Q_INVOKABLE void setAutoRetry(bool enabled);
    // "rename", "ask", "overwrite" or "skip"; anything else changes nothing.
    Q_INVOKABLE void setExistingFilePolicy(const QString& policy);
    Q_INVOKABLE void setDownloadConnections(int connections);
    Q_INVOKABLE void setMaxActiveDownloads(int downloads);
    // How long a download may go without data before it reconnects.
    Q_INVOKABLE void setStallTimeoutSeconds(int seconds);

    // The slider stop for a stored value: the nearest preset, a tie going to the lower one.
    Q_INVOKABLE int presetIndex(const QList<qreal>& presets, double value) const;
    Q_INVOKABLE QString usageText(double used, double limit) const;
    Q_INVOKABLE QString usagePercentText(double used, double limit) const;
    Q_INVOKABLE double usageFraction(double used, double limit) const;
    Q_INVOKABLE bool usageLimitReached(double used, double limit) const;
    Q_INVOKABLE QString bridgeStatusText(bool running, int port, const QString& lastError) const;

signals:
    void wiringChanged();
    void portErrorChanged();
    void limitsChanged();
    void usedBytesChanged();
    // A short outcome text for the bottom notice.
    void notice(const QString& text);

private:
    void setPortError(const QString& text);

    void followUsage();

    QPointer<SettingsStore> m_settings;
    QPointer<DownloadManager> m_manager;
    QPointer<FolderPicker> m_folderPicker;
    QPointer<ExtensionServer> m_server;
    QMetaObject::Connection m_settingsConnection;
    QMetaObject::Connection m_managerConnection;
    qint64 m_usedBytes = 0;
    QString m_portError;
};

} // namespace kvt
