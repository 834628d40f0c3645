#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The three groups of sections, in the order the sidebar lists them.
namespace MenuGroup {
Q_NAMESPACE
QML_ELEMENT
enum Value { Downloads, Categories, App };
Q_ENUM_NS(Value)
} // namespace MenuGroup

// One section of the application: shown in the sidebar, titled in the content area.
struct MenuEntry {
    Q_GADGET
    QML_VALUE_TYPE(menuEntry)
    QML_UNCREATABLE("The sections are fixed.")
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    // A symbol name of the icon font.
    Q_PROPERTY(QString icon MEMBER icon CONSTANT)
    Q_PROPERTY(QColor color MEMBER color CONSTANT)
    // A MenuGroup value, handed to QML as a number: QML's compiled bindings of this Qt read a
    // gadget's enumeration property as a type error.
    Q_PROPERTY(int group READ groupValue CONSTANT)

public:
    QString label;
    QString icon;
    QColor color;
    MenuGroup::Value group = MenuGroup::Downloads;

    int groupValue() const { return group; }

    bool operator==(const MenuEntry&) const = default;
};

const QList<MenuEntry>& downloadEntries();
const QList<MenuEntry>& categoryEntries();
const QList<MenuEntry>& appEntries();
// All sections; a section's index is its position here.
const QList<MenuEntry>& menuEntries();

inline constexpr int categoryStartIndex = 6;
inline constexpr int appStartIndex = 11;

} // namespace kvt
