#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The values of one theme. The application has a single one, AppTheme.dark.
class ThemeData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Themes come from AppTheme.")

    Q_PROPERTY(bool isDark MEMBER isDark CONSTANT)

    // Colour scheme
    Q_PROPERTY(QColor primary MEMBER primary CONSTANT)
    Q_PROPERTY(QColor onPrimary MEMBER onPrimary CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)
    Q_PROPERTY(QColor error MEMBER error CONSTANT)
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor windowBackground MEMBER windowBackground CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor card MEMBER card CONSTANT)
    Q_PROPERTY(QColor canvas MEMBER canvas CONSTANT)
    Q_PROPERTY(QColor sideSheet MEMBER sideSheet CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)

    // Touch feedback
    Q_PROPERTY(QColor splash MEMBER splash CONSTANT)
    Q_PROPERTY(QColor highlight MEMBER highlight CONSTANT)
    Q_PROPERTY(QColor hover MEMBER hover CONSTANT)

    // Filled buttons
    Q_PROPERTY(QColor filledButtonBackground MEMBER filledButtonBackground CONSTANT)
    Q_PROPERTY(QColor filledButtonForeground MEMBER filledButtonForeground CONSTANT)
    Q_PROPERTY(qreal filledButtonElevation MEMBER filledButtonElevation CONSTANT)
    Q_PROPERTY(qreal filledButtonFontSize MEMBER filledButtonFontSize CONSTANT)
    Q_PROPERTY(int filledButtonFontWeight MEMBER filledButtonFontWeight CONSTANT)
    Q_PROPERTY(qreal filledButtonPaddingHorizontal MEMBER filledButtonPaddingHorizontal CONSTANT)
    Q_PROPERTY(qreal filledButtonPaddingVertical MEMBER filledButtonPaddingVertical CONSTANT)
    Q_PROPERTY(qreal filledButtonRadius MEMBER filledButtonRadius CONSTANT)

    // Text and icon buttons
    Q_PROPERTY(QColor textButtonForeground MEMBER textButtonForeground CONSTANT)
    Q_PROPERTY(qreal textButtonFontSize MEMBER textButtonFontSize CONSTANT)
    Q_PROPERTY(int textButtonFontWeight MEMBER textButtonFontWeight CONSTANT)
    Q_PROPERTY(QColor iconButtonColor MEMBER iconButtonColor CONSTANT)

    // Text fields
    Q_PROPERTY(QColor fieldFill MEMBER fieldFill CONSTANT)
    Q_PROPERTY(QColor fieldBorder MEMBER fieldBorder CONSTANT)
    Q_PROPERTY(QColor fieldFocusedBorder MEMBER fieldFocusedBorder CONSTANT)
    Q_PROPERTY(QColor fieldHint MEMBER fieldHint CONSTANT)
    Q_PROPERTY(qreal fieldHintFontSize MEMBER fieldHintFontSize CONSTANT)
    Q_PROPERTY(QColor fieldLabel MEMBER fieldLabel CONSTANT)

    // Side sheet
    Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)

public:
    using QObject::QObject;

    // Font weights on the scale QML's Font.Weight uses.
    static constexpr int semiBold = 600;

    bool isDark = false;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor error;
    QColor text;
    QColor windowBackground;
    QColor surface;
    QColor card;
    QColor canvas;
    QColor sideSheet;
    QColor divider;
    QColor splash;
    QColor highlight;
    QColor hover;
    QColor filledButtonBackground;
    QColor filledButtonForeground;
    qreal filledButtonElevation = 0;
    qreal filledButtonFontSize = 0;
    int filledButtonFontWeight = 0;
    qreal filledButtonPaddingHorizontal = 0;
    qreal filledButtonPaddingVertical = 0;
    qreal filledButtonRadius = 0;
    QColor textButtonForeground;
    qreal textButtonFontSize = 0;
    int textButtonFontWeight = 0;
    QColor iconButtonColor;
    QColor fieldFill;
    QColor fieldBorder;
    QColor fieldFocusedBorder;
    QColor fieldHint;
    qreal fieldHintFontSize = 0;
    QColor fieldLabel;
    QColor scrim;
};

// The application's themes, reached from QML as the singleton AppTheme. There is only the dark
// one; it applies whatever the system's appearance.
class AppTheme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(kvt::ThemeData* dark READ dark CONSTANT)

public:
    explicit AppTheme(QObject* parent = nullptr);

    ThemeData* dark() const { return m_dark; }

private:
    ThemeData* m_dark;
};

} // namespace kvt
