#pragma once

#include <QColor>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace kvt {

// The raw colours of the application, by shade. Only the theme below and the few C++ tables that
// colour a section or a state name them; everything on screen takes a role of the theme instead.
namespace palette {
inline constexpr QRgb white = 0xFFFFFF;
inline constexpr QRgb black = 0x000000;
// Blues: the brand accent and its companions
inline constexpr QRgb blue = 0x1D7DFE;
inline constexpr QRgb bluePressed = 0x1565C0;
inline constexpr QRgb blueDeep = 0x0B4FC4;
inline constexpr QRgb blueInk = 0x16325C;
inline constexpr QRgb blueLight = 0x8DBBFF;
inline constexpr QRgb blueNight = 0x173A74;
inline constexpr QRgb blueMidnight = 0x0E1E3E;
inline constexpr QRgb sky = 0x2196F3;
// Signal colours
inline constexpr QRgb green = 0x4CAF50;
inline constexpr QRgb orange = 0xFF9800;
inline constexpr QRgb red = 0xB00020;
inline constexpr QRgb redPressed = 0x8C0019;
inline constexpr QRgb rose = 0xFF5470;
inline constexpr QRgb teal = 0x03DAC6;
inline constexpr QRgb amber = 0xFFC107;
inline constexpr QRgb grey = 0x9E9E9E;
// The dark surfaces, from the window background up
inline constexpr QRgb ink900 = 0x0D111C;
inline constexpr QRgb ink850 = 0x121825;
inline constexpr QRgb ink800 = 0x141A28;
inline constexpr QRgb ink750 = 0x171E2E;
inline constexpr QRgb ink700 = 0x181F2D;
inline constexpr QRgb ink650 = 0x202637;
inline constexpr QRgb ink600 = 0x232B3D;
inline constexpr QRgb ink550 = 0x262E40;
inline constexpr QRgb ink500 = 0x33405A;
// The accent at 12 % and white at 4 % over ink850, given opaque (lists draw them on every frame
// of a scroll, where a translucent fill costs a blend of every pixel).
inline constexpr QRgb inkSelected = 0x0F1E37;
inline constexpr QRgb inkFocused = 0x1E2436;
} // namespace palette

// The values of one theme, by role: what a colour or a size is for, not its shade. The
// application has a single theme, AppTheme.dark.
class ThemeData : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Themes come from AppTheme.")

    Q_PROPERTY(bool isDark MEMBER isDark CONSTANT)

    // The accent marks selection, focus and the main action; what sits on it takes onAccent
    Q_PROPERTY(QColor accent MEMBER accent CONSTANT)
    Q_PROPERTY(QColor accentPressed MEMBER accentPressed CONSTANT)
    Q_PROPERTY(QColor accentDeep MEMBER accentDeep CONSTANT)
    Q_PROPERTY(QColor accentText MEMBER accentText CONSTANT)
    Q_PROPERTY(QColor onAccent MEMBER onAccent CONSTANT)
    Q_PROPERTY(QColor secondary MEMBER secondary CONSTANT)

    // States and signals
    Q_PROPERTY(QColor danger MEMBER danger CONSTANT)
    Q_PROPERTY(QColor dangerPressed MEMBER dangerPressed CONSTANT)
    Q_PROPERTY(QColor dangerText MEMBER dangerText CONSTANT)
    Q_PROPERTY(QColor success MEMBER success CONSTANT)
    Q_PROPERTY(QColor warning MEMBER warning CONSTANT)
    Q_PROPERTY(QColor caution MEMBER caution CONSTANT)
    Q_PROPERTY(QColor info MEMBER info CONSTANT)
    Q_PROPERTY(QColor neutral MEMBER neutral CONSTANT)

    // Text and icons on the dark surfaces, by emphasis
    Q_PROPERTY(QColor text MEMBER text CONSTANT)
    Q_PROPERTY(QColor textStrong MEMBER textStrong CONSTANT)
    Q_PROPERTY(QColor textSecondary MEMBER textSecondary CONSTANT)
    Q_PROPERTY(QColor textMuted MEMBER textMuted CONSTANT)
    Q_PROPERTY(QColor textDim MEMBER textDim CONSTANT)
    Q_PROPERTY(QColor textFaint MEMBER textFaint CONSTANT)
    Q_PROPERTY(QColor textDisabled MEMBER textDisabled CONSTANT)

    // Surfaces, from the window background up
    Q_PROPERTY(QColor windowBackground MEMBER windowBackground CONSTANT)
    Q_PROPERTY(QColor surface MEMBER surface CONSTANT)
    Q_PROPERTY(QColor panel MEMBER panel CONSTANT)
    Q_PROPERTY(QColor tile MEMBER tile CONSTANT)
    Q_PROPERTY(QColor controlFill MEMBER controlFill CONSTANT)
    Q_PROPERTY(QColor controlFillRaised MEMBER controlFillRaised CONSTANT)
    Q_PROPERTY(QColor raised MEMBER raised CONSTANT)
    Q_PROPERTY(QColor raisedBorder MEMBER raisedBorder CONSTANT)
    Q_PROPERTY(QColor divider MEMBER divider CONSTANT)
    Q_PROPERTY(QColor subtleBorder MEMBER subtleBorder CONSTANT)

    // Selection, focus and hover of tiles, rows and cards
    Q_PROPERTY(QColor selectedTile MEMBER selectedTile CONSTANT)
    Q_PROPERTY(QColor selectedNavTile MEMBER selectedNavTile CONSTANT)
    Q_PROPERTY(QColor selectedFill MEMBER selectedFill CONSTANT)
    Q_PROPERTY(QColor selectedCard MEMBER selectedCard CONSTANT)
    Q_PROPERTY(QColor focusedFill MEMBER focusedFill CONSTANT)
    Q_PROPERTY(QColor focusedCard MEMBER focusedCard CONSTANT)
    // The ring around the row or card that has the keyboard.
    Q_PROPERTY(QColor focusRing MEMBER focusRing CONSTANT)
    Q_PROPERTY(QColor hoverFill MEMBER hoverFill CONSTANT)
    Q_PROPERTY(QColor inactiveFill MEMBER inactiveFill CONSTANT)

    // The logo tiles' gradient
    Q_PROPERTY(QColor logoTop MEMBER logoTop CONSTANT)
    Q_PROPERTY(QColor logoBottom MEMBER logoBottom CONSTANT)

    // Touch feedback
    Q_PROPERTY(QColor splash MEMBER splash CONSTANT)
    Q_PROPERTY(QColor highlight MEMBER highlight CONSTANT)
    Q_PROPERTY(QColor hover MEMBER hover CONSTANT)

    // Text fields
    Q_PROPERTY(QColor fieldFill MEMBER fieldFill CONSTANT)
    Q_PROPERTY(QColor fieldBorder MEMBER fieldBorder CONSTANT)
    Q_PROPERTY(QColor fieldFocusedBorder MEMBER fieldFocusedBorder CONSTANT)
    Q_PROPERTY(QColor fieldHint MEMBER fieldHint CONSTANT)
    Q_PROPERTY(QColor fieldLabel MEMBER fieldLabel CONSTANT)

    // Behind the side sheet and the dialogs
    Q_PROPERTY(QColor scrim MEMBER scrim CONSTANT)

    // Sizes, all multiples of one unit
    Q_PROPERTY(qreal unit MEMBER unit CONSTANT)
    Q_PROPERTY(qreal spacingTiny MEMBER spacingTiny CONSTANT)
    Q_PROPERTY(qreal spacingSmall MEMBER spacingSmall CONSTANT)
    Q_PROPERTY(qreal spacing MEMBER spacing CONSTANT)
    Q_PROPERTY(qreal spacingLarge MEMBER spacingLarge CONSTANT)
    Q_PROPERTY(qreal spacingHuge MEMBER spacingHuge CONSTANT)
    Q_PROPERTY(qreal radiusSmall MEMBER radiusSmall CONSTANT)
    Q_PROPERTY(qreal radius MEMBER radius CONSTANT)
    Q_PROPERTY(qreal radiusLarge MEMBER radiusLarge CONSTANT)
    Q_PROPERTY(qreal radiusHuge MEMBER radiusHuge CONSTANT)
    Q_PROPERTY(qreal controlHeight MEMBER controlHeight CONSTANT)
    Q_PROPERTY(qreal iconSizeSmall MEMBER iconSizeSmall CONSTANT)
    Q_PROPERTY(qreal iconSize MEMBER iconSize CONSTANT)
    Q_PROPERTY(qreal iconSizeLarge MEMBER iconSizeLarge CONSTANT)
    Q_PROPERTY(qreal filledButtonPaddingHorizontal MEMBER filledButtonPaddingHorizontal CONSTANT)
    Q_PROPERTY(qreal filledButtonPaddingVertical MEMBER filledButtonPaddingVertical CONSTANT)

    // Type sizes, in pixels
    Q_PROPERTY(qreal fontTiny MEMBER fontTiny CONSTANT)
    Q_PROPERTY(qreal fontCaption MEMBER fontCaption CONSTANT)
    Q_PROPERTY(qreal fontSmall MEMBER fontSmall CONSTANT)
    Q_PROPERTY(qreal fontBody MEMBER fontBody CONSTANT)
    Q_PROPERTY(qreal fontLabel MEMBER fontLabel CONSTANT)
    Q_PROPERTY(qreal fontLead MEMBER fontLead CONSTANT)
    Q_PROPERTY(qreal fontSubtitle MEMBER fontSubtitle CONSTANT)
    Q_PROPERTY(qreal fontHeading MEMBER fontHeading CONSTANT)
    Q_PROPERTY(qreal fontTitleSmall MEMBER fontTitleSmall CONSTANT)
    Q_PROPERTY(qreal fontTitle MEMBER fontTitle CONSTANT)
    Q_PROPERTY(qreal fontHeadline MEMBER fontHeadline CONSTANT)
    Q_PROPERTY(qreal fontDisplaySmall MEMBER fontDisplaySmall CONSTANT)
    Q_PROPERTY(qreal fontDisplay MEMBER fontDisplay CONSTANT)

public:
    using QObject::QObject;

    // A colour at another opacity: the tints of a state or a section colour.
    Q_INVOKABLE QColor alpha(const QColor& colour, qreal opacity) const;

    bool isDark = false;
    QColor accent, accentPressed, accentDeep, accentText, onAccent, secondary;
    QColor danger, dangerPressed, dangerText, success, warning, caution, info, neutral;
    QColor text, textStrong, textSecondary, textMuted, textDim, textFaint, textDisabled;
    QColor windowBackground, surface, panel, tile, controlFill, controlFillRaised, raised,
        raisedBorder, divider, subtleBorder;
    QColor selectedTile, selectedNavTile, selectedFill, selectedCard, focusedFill, focusedCard,
        focusRing, hoverFill, inactiveFill;
    QColor logoTop, logoBottom;
    QColor splash, highlight, hover;
    QColor fieldFill, fieldBorder, fieldFocusedBorder, fieldHint, fieldLabel;
    QColor scrim;
    qreal unit = 0, spacingTiny = 0, spacingSmall = 0, spacing = 0, spacingLarge = 0,
          spacingHuge = 0, radiusSmall = 0, radius = 0, radiusLarge = 0, radiusHuge = 0,
          controlHeight = 0, iconSizeSmall = 0, iconSize = 0, iconSizeLarge = 0,
          filledButtonPaddingHorizontal = 0, filledButtonPaddingVertical = 0;
    qreal fontTiny = 0, fontCaption = 0, fontSmall = 0, fontBody = 0, fontLabel = 0, fontLead = 0,
          fontSubtitle = 0, fontHeading = 0, fontTitleSmall = 0, fontTitle = 0, fontHeadline = 0,
          fontDisplaySmall = 0, fontDisplay = 0;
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
