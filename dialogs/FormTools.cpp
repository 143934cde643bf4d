/*
 * Gives forms their common look and help: font switching, window opacity, help topics for controls
 * and menus, and ready-made button groups. Help requests are caught by event filters, which look
 * up a context number with GetControlHelpContext or GetMenuHelpContext and pass it to IHelp; the
 * filters keep that pointer, so the help object must outlive them. EveryWindow watches the whole
 * application and adds F1 help to each window or dialog as it is shown, unless a property on the
 * form says that its help is already arranged.
 */
#include "dialogs/FormTools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

#include <algorithm>

#include "components/Panels.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {

// Value of the "tag" property that marks an item view as a wide list; SwitchComponentFonts gives
// such a list its own family when it switches to the standard font.
constexpr int kWideListTag = 3458;

bool isSwitchedKind(const QWidget* w) {
    if (qobject_cast<const QFrame*>(w)       // labels, panels, lists, grids, trees, text fields, notebooks
        || qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w)
        || qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)
        || qobject_cast<const QToolBar*>(w) || qobject_cast<const QGroupBox*>(w) || qobject_cast<const QTabBar*>(w)
        || qobject_cast<const QTabWidget*>(w))
        return true;
    // The pages of a notebook or page control.
    return w->parentWidget() && qobject_cast<const QStackedWidget*>(w->parentWidget());
}

void setFamily(QWidget* w, const QString& family) {
    QFont f = w->font();
    // A widget that merely inherits the right family is still set, so that it keeps the family
    // when its parent's font changes. Size and weight stay, because the font is copied from the
    // widget.
    if (f.family() == family && w->testAttribute(Qt::WA_SetFont)) return;
    f.setFamily(family);
    w->setFont(f);
}

} // namespace

QString FormFontFamily() { return QStringLiteral("DejaVu Sans"); }

QString StandardFontFamily() { return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family(); }

QString WideListFontFamily() {
    static const QString liberation = QStringLiteral("Liberation Sans");
    // Falls back to the standard family, so a marked list looks like the other controls where
    // Liberation Sans is not installed.
    return QFontDatabase::hasFamily(liberation) ? liberation : StandardFontFamily();
}

bool IsFormFontInstalled() { return QFontDatabase::hasFamily(FormFontFamily()); }

// Sets the family on the descendants of the form, at every depth, but not on the form itself.
// Kinds that isSwitchedKind does not know are skipped, though their children are still visited.
void SwitchComponentFonts(QWidget* form, bool toFormFont) {
    if (!form) return;
    const QString family = toFormFont ? FormFontFamily() : StandardFontFamily();
    const auto children = form->findChildren<QWidget*>(); // in the order of ownership
    for (QWidget* w : children) {
        if (!isSwitchedKind(w)) continue;
        // The tag matters only on the way to the standard font; with the form font, marked lists
        // get the same family as the rest.
        const bool wideList =
            !toFormFont && qobject_cast<QAbstractItemView*>(w) && w->property("tag").toInt() == kWideListTag;
        setFamily(w, wideList ? WideListFontFamily() : family);
        // Leaves the text of an editable combo box unselected after the font change.
        if (auto* combo = qobject_cast<QComboBox*>(w); combo && combo->lineEdit()) combo->lineEdit()->deselect();
    }
}

void ApplyFormFont(QWidget* form, bool office97Font) {
    // False leaves the fonts as they are; it does not switch a form back to the standard font.
    if (office97Font) SwitchComponentFonts(form, true);
}

void ApplyFormFont(QWidget* form, const TIniEntries& settings) { ApplyFormFont(form, settings.OFFICE97FONT); }

// Menus need this call of their own, because QMenu is not among the kinds that
// SwitchComponentFonts changes.
void SetPopupMenuFont(QMenu* menu, bool toFormFont) {
    if (!menu) return;
    setFamily(menu, toFormFont ? FormFontFamily() : StandardFontFamily());
}

bool IsWin2000OrLater() { return true; }

void SetFormAlphaBlend(QWidget* form, int value) {
    if (!form) return;
    // Values outside 0 to 255 are pulled to the nearest end: 300 becomes 255 and gives opacity
    // 1.0, while 128 gives about 0.5 and 0 makes the form fully transparent.
    value = std::clamp(value, 0, 255);
    form->setWindowOpacity(value / 255.0);
}

void ClearFormAlphaBlend(QWidget* form) {
    if (form) form->setWindowOpacity(1.0);
}

// Looks in a fixed order: a nonzero HelpContext field, then the "helpContext" property, then, for
// tool buttons only, the "tag" property. 0 means no topic.
std::uint32_t GetControlHelpContext(const QWidget* control) {
    if (!control) return 0;
    // The program's own speed and tool buttons keep their context as a field.
    if (const auto* speed = dynamic_cast<const TMySpeedButton*>(control); speed && speed->HelpContext != 0)
        return static_cast<std::uint32_t>(speed->HelpContext);
    if (const auto* tool = dynamic_cast<const TMyToolButton*>(control); tool && tool->HelpContext != 0)
        return static_cast<std::uint32_t>(tool->HelpContext);
    const QVariant ctx = control->property("helpContext");
    // A property that is set ends the search even when it is 0, so a tool button with helpContext
    // 0 and tag 120 gives 0, not 120.
    if (ctx.isValid()) return ctx.toUInt();
    if (qobject_cast<const QToolButton*>(control)) return control->property("tag").toUInt();
    return 0;
}

// Compares with the class names known to Qt's meta-object system, base classes included, so a form
// declared in a namespace must be named with it, as in "kalmora::TEntryEditDlg". Visibility is not
// asked: a hidden window that still exists counts too.
bool IsFormOfClassOpen(const std::string& className) {
    const auto widgets = QApplication::topLevelWidgets();
    return std::any_of(widgets.begin(), widgets.end(), [&](const QWidget* w) {
        return w->isWindow() && w->inherits(className.c_str());
    });
}

namespace {

// Watches one form and its tool buttons. F1 arrives at the form when the focused control leaves
// the key unhandled, because Qt then offers it to the parents in turn.
class FormHelpFilter : public QObject {
public:
    FormHelpFilter(QWidget* form, IHelp* help, std::uint32_t formContext)
        : QObject(form), form_(form), help_(help), formContext_(formContext) {}

    // Speed buttons answer help requests of their own (their context is read when asked).
    void watchSpeedButtons() {
        // Reaches only the buttons that exist at this moment, so the form must be built before its
        // help is installed.
        for (QToolButton* b : form_->findChildren<QToolButton*>()) b->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WhatsThis && watched != form_) {
            const std::uint32_t ctx = GetControlHelpContext(qobject_cast<QWidget*>(watched));
            // Without a topic the event goes on to Qt's own handling.
            if (ctx == 0) return false;
            // A form with the "?" button in its title bar gets the topic as a pop-up, other forms
            // through ShowHelpContext.
            if (form_->windowFlags().testFlag(Qt::WindowContextHelpButtonHint))
                help_->HelpCommand(hcContextPopup, ctx);
            else
                help_->ShowHelpContext(ctx);
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
            // The focused control's context, else its nearest parent's, else the form's.
            std::uint32_t ctx = 0;
            // Example: an edit field without a context inside a group box with context 40 shows
            // topic 40. The climb stops below the form, so that formContext_ is tried before the
            // form's own properties.
            for (const QWidget* w = form_->focusWidget(); w && w != form_ && ctx == 0; w = w->parentWidget())
                ctx = GetControlHelpContext(w);
            if (ctx == 0) ctx = formContext_;
            if (ctx == 0) ctx = GetControlHelpContext(form_);
            if (ctx == 0) return false;
            help_->ShowHelpContext(ctx);
            return true;
        }
        return false;
    }

private:
    QWidget* form_;
    IHelp* help_;
    std::uint32_t formContext_;
};

} // namespace

// Climbs from the control and takes the first nonzero context. Unlike the F1 search, the form
// itself is asked too, as the last step; a null control gives 0.
std::uint32_t HelpContextWithin(const QWidget* control, const QWidget* form) {
    std::uint32_t ctx = 0;
    for (const QWidget* w = control; w && ctx == 0; w = w->parentWidget()) {
        ctx = GetControlHelpContext(w);
        if (w == form) break;
    }
    return ctx;
}

namespace {

// Ends the help mode at the next mouse press and shows the topic of what was pressed.
class ContextHelpClick : public QObject {
public:
    // Creating the object starts the help mode. The filter sits on the application, not the form,
    // so that a press anywhere ends the mode.
    ContextHelpClick(QWidget* form, QWidget* panel, QAbstractButton* button, IHelp* help)
        : QObject(form), form_(form), panel_(panel), button_(button), help_(help) {
        if (panel_) panel_->setEnabled(false);
        form_->setCursor(Qt::WhatsThisCursor);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress) return false;
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        // Removed at once, because the object lives on until deleteLater takes effect and must not
        // catch a second press.
        qApp->removeEventFilter(this);
        form_->unsetCursor();
        if (panel_) panel_->setEnabled(true);
        if (button_) button_->setChecked(false);
        // Disabled controls take no clicks: the one under the mouse is found by place.
        QWidget* target = QApplication::widgetAt(at);
        // A press outside the form ends the mode without showing a topic.
        const std::uint32_t ctx = target && (target == form_ || form_->isAncestorOf(target))
                                      ? HelpContextWithin(target, form_)
                                      : 0;
        if (ctx != 0 && help_) help_->HelpCommand(hcContextPopup, ctx);
        // Deletion has to wait, since the object is still running its own eventFilter.
        deleteLater();
        // The press is swallowed, so the control that was asked about does not act on it.
        return true;
    }

private:
    QWidget* form_;
    // Guarded pointers: the panel or the button may be destroyed while the mode is still waiting
    // for a press.
    QPointer<QWidget> panel_;
    QPointer<QAbstractButton> button_;
    IHelp* help_;
};

} // namespace

void BeginContextHelpClick(QWidget* form, QWidget* panel, QAbstractButton* button, IHelp* help) {
    // No pointer is kept: the object deletes itself after the press, or goes with the form if that
    // is destroyed first.
    if (form) new ContextHelpClick(form, panel, button, help);
}

std::uint32_t GetMenuHelpContext(const QAction* item) {
    if (!item) return 0;
    // Here 0 counts as not set, unlike in GetControlHelpContext, and the search goes on to the
    // menus that hold the item.
    if (const QVariant own = item->property("helpContext"); own.isValid() && own.toUInt() != 0) return own.toUInt();
    for (const QObject* holder : item->associatedObjects())
        if (const auto* menu = qobject_cast<const QMenu*>(holder))
            if (const std::uint32_t c = menu->menuAction()->property("helpContext").toUInt()) return c;
    return 0;
}

namespace {

class MenuHelpFilter : public QObject {
public:
    MenuHelpFilter(QMenu* menu, IHelp* help) : QObject(menu), help_(help) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_F1) return false;
        auto* menu = qobject_cast<QMenu*>(watched);
        const std::uint32_t ctx = menu ? GetMenuHelpContext(menu->activeAction()) : 0;
        if (ctx != 0) help_->ShowHelpContext(ctx);
        // F1 is swallowed even when the item has no topic, so the menu never sees the key.
        return true;
    }

private:
    IHelp* help_;
};

} // namespace

void InstallMenuHelp(QMenu* menu, IHelp* help) {
    if (!menu || !help) return;
    auto* filter = new MenuHelpFilter(menu, help);
    menu->installEventFilter(filter);
    // Each open submenu receives its own key presses, so the one filter is put on all submenus
    // that are descendants of this menu now. The top menu owns it.
    for (QMenu* sub : menu->findChildren<QMenu*>()) sub->installEventFilter(filter);
}

namespace {
// A form that has its F1 help (InstallFormHelp) carries this property.
const char* const kFormHelpMark = "formHelpInstalled";
} // namespace

// The mark set at the end keeps EveryWindow from installing a second filter when the form is
// shown. A null form or help leaves the form unmarked.
void InstallFormHelp(QWidget* form, IHelp* help, std::uint32_t formContext) {
    if (!form || !help) return;
    auto* filter = new FormHelpFilter(form, help, formContext);
    form->installEventFilter(filter);
    filter->watchSpeedButtons();
    form->setProperty(kFormHelpMark, true);
}

// Sets the mark without a filter, for a form that answers F1 itself. Call it before the form is
// first shown, or EveryWindow will already have added its help.
void KeepOwnFormHelp(QWidget* form) {
    if (form) form->setProperty(kFormHelpMark, true);
}

int CaptionWidthNeed(const QString& caption) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const QFontMetrics metrics(font);
    // A title bar is about a line and a margin high; its icon and each of two buttons about as wide.
    const int bar = metrics.height() + 8;
    // With a font 16 high and a caption 200 wide, bar is 24 and the need is 200 + 72 + 8 = 280.
    return metrics.horizontalAdvance(caption) + 3 * bar + 8;
}

// Needs a running QApplication: without one nothing is watched. A null help is allowed and leaves
// only the widening of dialogs.
EveryWindow::EveryWindow(IHelp* help) : help_(help) {
    if (qApp) qApp->installEventFilter(this);
}

EveryWindow::~EveryWindow() {
    if (qApp) qApp->removeEventFilter(this);
}

bool EveryWindow::eventFilter(QObject* watched, QEvent* event) {
    // Other objects than widgets receive Show events too; isWidgetType makes the cast below valid.
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    const Qt::WindowType type = window->windowType();
    // Pop-ups, menus and tool tips are windows as well, but have a different type and are left
    // alone.
    if (!window->isWindow() || (type != Qt::Window && type != Qt::Dialog)) return false;
    if (help_ && !window->property(kFormHelpMark).toBool()) InstallFormHelp(window, help_);
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        const int need = CaptionWidthNeed(dialog->windowTitle());
        if (dialog->width() < need) {
            // Shown as it was laid out, only wider; a fixed width becomes the new one.
            if (dialog->maximumWidth() < need) dialog->setMaximumWidth(need);
            // Set after the maximum has been raised, so that the two limits do not cross.
            dialog->setMinimumWidth(need);
            dialog->resize(need, dialog->height());
        }
    }
    return false;
}

// Builds a "+" and "-" pair that works as a switch: the exclusive group keeps exactly one button
// down, and "-" is down at the start. The owner is the parent of both; placing them in a layout is
// left to the caller.
AddSubButtons MakeAddSubButtons(QWidget* owner, const QString& addHint, const QString& subHint) {
    AddSubButtons pair{new TMySpeedButton(owner), new TMySpeedButton(owner)};
    auto* group = new QButtonGroup(owner);
    group->setExclusive(true);
    const struct {
        QToolButton* button;
        const char* name;
        QString text, hint;
    } rows[] = {{pair.add, "AddBtn", QStringLiteral("+"), addHint}, {pair.sub, "MinBtn", QStringLiteral("-"), subHint}};
    for (const auto& r : rows) {
        r.button->setObjectName(r.name);
        r.button->setText(r.text);
        r.button->setToolTip(r.hint);
        r.button->setCheckable(true);
        r.button->setAutoRaise(true);
        group->addButton(r.button);
    }
    pair.sub->setChecked(true);
    return pair;
}

// The buttons belong to the dialog, but the row has no parent yet: the caller has to add it to the
// dialog's layout.
SaveCancelHelp MakeSaveCancelHelp(QDialog* dialog, IHelp* help, std::uint32_t context) {
    SaveCancelHelp b{new QPushButton(QStringLiteral("Speichern"), dialog),
                     new QPushButton(QStringLiteral("Abbrechen"), dialog),
                     new QPushButton(QStringLiteral("&Hilfe"), dialog), new QHBoxLayout};
    b.save->setObjectName("SaveBtn");
    b.cancel->setObjectName("CancelBtn");
    b.help->setObjectName("HelpBtn");
    // accept and reject are virtual, so a dialog that overrides them gets these clicks in its own
    // version.
    QObject::connect(b.save, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(b.cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(b.help, &QPushButton::clicked, dialog, [help, context] {
        if (help) help->ShowHelpContext(context);
    });
    b.row->addWidget(b.help);
    // The stretch keeps help at the left edge and pushes save and cancel to the right.
    b.row->addStretch();
    b.row->addWidget(b.save);
    b.row->addWidget(b.cancel);
    return b;
}

} // namespace kalmora
