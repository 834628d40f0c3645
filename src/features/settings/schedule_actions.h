#pragma once

#include "core/settings/settings_store.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QtQml/qqml.h>

namespace kvt {

// What the schedule card and the removal card do: they read and write times of day as "HH:mm",
// the days of the week, the scheduled cap, keeping the computer awake, the trash and the
// remembered answer of the remove dialog.
class ScheduleActions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kvt::SettingsStore* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    // Short names of the days, Monday first, as the day buttons read.
    Q_PROPERTY(QStringList dayNames READ dayNames CONSTANT)
    // What the remembered remove answer does, in words; empty while the dialog asks.
    Q_PROPERTY(QString rememberedRemovalText READ rememberedRemovalText NOTIFY settingsChanged)

public:
    enum Field { StartTime, PauseTime, LimitFrom, LimitTo };
    Q_ENUM(Field)

    explicit ScheduleActions(QObject* parent = nullptr);

    SettingsStore* settings() const { return m_settings; }
    void setSettings(SettingsStore* settings);
    static QStringList dayNames();
    QString rememberedRemovalText() const;

    // "HH:mm" for minutes after midnight.
    Q_INVOKABLE static QString timeText(int minute);
    // Minutes after midnight for "H:mm" or "HH:mm" (24 hours), or -1 when it is no time.
    Q_INVOKABLE static int parseTime(const QString& text);
    // Stores the time when it reads as one; answers whether it did.
    Q_INVOKABLE bool setTime(kvt::ScheduleActions::Field field, const QString& text);
    Q_INVOKABLE bool isDayChosen(int days, int day) const { return (days >> day) & 1; }
    // Turns one day (0 = Monday) on or off.
    Q_INVOKABLE void toggleDay(int day);
    Q_INVOKABLE void setStartEnabled(bool enabled);
    Q_INVOKABLE void setPauseEnabled(bool enabled);
    Q_INVOKABLE void setLimitEnabled(bool enabled);
    Q_INVOKABLE void setLimit(double bytesPerSecond);
    Q_INVOKABLE void setKeepAwake(bool enabled);
    Q_INVOKABLE void setDeleteToTrash(bool enabled);
    // The remove dialog asks again.
    Q_INVOKABLE void forgetRemovalChoice();

signals:
    void settingsChanged();

private:
    QPointer<SettingsStore> m_settings;
    QMetaObject::Connection m_settingsConnection;
};

} // namespace kvt
