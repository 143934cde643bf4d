/*
 * Three serial-port windows share the COM base addresses, the lamp table and the port naming set
 * up at the top. ChooseComPort collects the present ports, runs the choice dialog modally and
 * writes the caller's port only on acceptance. RunPortsCfgDlg works the same way for the four base
 * addresses: values go in as text such as "3F8h", are checked against the list items and are
 * parsed back after "Übernehmen". The modem status window is not modal: it keeps the last line
 * states, turns them into lamp colours and places itself anew at each show.
 */
#include "monitoring/ui/SerialPortDlgs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include "components/Panels.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "monitoring/SerialLines.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

// Ports 1 to 4 are named as COM ports, any other number as a plain port: 3 gives " COM 3", 5 gives
// " Port 5".
QString portText(int port) {
    return port >= 1 && port <= 4 ? QStringLiteral(" COM %1").arg(port) : QStringLiteral(" Port %1").arg(port);
}

// Index i belongs to COM i+1. The lists are filled in this same order, so CheckList can use a
// port's index as the item index of its standard; reordering the table changes both.
const std::array<std::uint16_t, 4> kStandardBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

// Upper-case hex padded to at least three digits plus "h": 0x3F8 gives "3F8h", 0x60 gives "060h".
// CheckList compares this text exactly and Bases cuts off the last character, so the three must
// stay in step.
QString baseText(std::uint16_t base) {
    return QString::number(base, 16).toUpper().rightJustified(3, QLatin1Char('0')) + QLatin1Char('h');
}

// One lamp: a round light in its colour.
class Lamp : public QWidget {
public:
    explicit Lamp(QWidget* parent) : QWidget(parent) { setFixedSize(14, 14); }
    // Written from outside by SetLeds; the assignment alone repaints nothing.
    QColor color;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(color);
        p.setPen(palette().color(QPalette::Dark));
        // Shrunk by one pixel on each side so that the outline stays inside the 14 by 14 widget.
        p.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
};

struct LampSpec {
    const char* label;
    const char* hint;
    Qt::GlobalColor on;
};
// The order is the lamp index used by LampColor and by the lamp array of the window. A row that
// moves here must move in LampColor's list of states as well, or a lamp shows another line's
// state.
const std::array<LampSpec, 8> kLamps = {{{"RING", "Ring", Qt::green},
                                         {"CTS", "Clear To Send", Qt::green},
                                         {"DSR", "Data Set Ready", Qt::green},
                                         {"DCD", "Data Carrier Detect", Qt::magenta},
                                         {"RTS", "Request To Send", Qt::green},
                                         {"DTR", "Data Terminal Ready", Qt::green},
                                         {"RxD", "Received Data Ready", Qt::red},
                                         {"TxD", "Data Transmitter Empty", Qt::red}}};

} // namespace

// ---- TCOMDirectDlg -------------------------------------------------------------------------

TCOMDirectDlg::TCOMDirectDlg(const std::vector<int>& ports, IMessages* messages, QWidget* parent)
    : QDialog(parent), ports_(ports), messages_(messages) {
    setObjectName(QStringLiteral("TCOMDirectDlg"));
    setWindowTitle(QStringLiteral("COM - Schnittstelle überwachen"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Die ausgewählte COM - Schnittstelle wird überwacht."), this));
    auto* warn = new QLabel(
        QStringLiteral("Achtung!!! Eingehende Anrufe werden als gebührenpflichtige Verbindungen angesehen."), this);
    QFont bold = warn->font();
    bold.setBold(true);
    warn->setFont(bold);
    warn->setWordWrap(true);
    layout->addWidget(warn);
    auto* box = new QGroupBox(QStringLiteral(" COM - Schnittstelle  "), this);
    box->setObjectName(QStringLiteral("RadioComports"));
    auto* boxLayout = new QVBoxLayout(box);
    group_ = new QButtonGroup(this);
    // The port number serves as the button's id in the group, which ChosenPort returns, and as
    // part of its object name, by which ChooseComPort finds the button to preselect.
    for (int port : ports_) {
        auto* b = new QRadioButton(portText(port), box);
        b->setObjectName(QStringLiteral("Port%1").arg(port));
        b->setToolTip(QString::fromStdString(SerialDeviceOf(port)));
        group_->addButton(b, port);
        boxLayout->addWidget(b);
    }
    // The first port is the default, so with a non-empty list there is a choice from the start.
    if (!group_->buttons().isEmpty()) group_->buttons().front()->setChecked(true);
    layout->addWidget(box);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    auto* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Without ports there is nothing to accept; showEvent then tells the user why.
    OKBtn->setEnabled(!ports_.empty());
}

void TCOMDirectDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (ports_.empty() && !told_) {
        // Set before the box opens, so a further show event, even one arriving while the box is
        // up, does not bring the message again.
        told_ = true;
        if (messages_)
            messages_->ProgMsgBox("In Ihrem System existieren keine freien COM - Schnittstellen oder Kalmora konnte "
                                  "diese nicht öffnen, da sie bereits von einer anderen Anwendung geöffnet wurden!",
                                  "", mkFehler, mbOK);
    }
}

// The group reports -1 when no button is checked; callers get 0 for "no port" instead.
int TCOMDirectDlg::ChosenPort() const { return group_->checkedId() > 0 ? group_->checkedId() : 0; }

// Asks `present` for each number from 1 to lastPort, both included. An empty function counts as no
// port present, which leads to the empty dialog with its message. `port` keeps its old value
// whenever the result is false.
bool ChooseComPort(QWidget* parent, IMessages* messages, int& port, const std::function<bool(int)>& present,
                   int lastPort) {
    std::vector<int> ports;
    for (int p = 1; p <= lastPort; ++p)
        if (present && present(p)) ports.push_back(p);
    TCOMDirectDlg dlg(ports, messages, parent);
    // Replaces the constructor's default choice. A port that is no longer present has no button,
    // and the first one stays checked.
    if (auto* b = dlg.findChild<QRadioButton*>(QStringLiteral("Port%1").arg(port))) b->setChecked(true);
    if (ExecModal(dlg) != QDialog::Accepted || dlg.ChosenPort() == 0) return false;
    port = dlg.ChosenPort();
    return true;
}

// ---- TPortsCfgDlg --------------------------------------------------------------------------

TPortsCfgDlg::TPortsCfgDlg(QWidget* parent, IMessages* messages) : QDialog(parent), messages_(messages) {
    setObjectName(QStringLiteral("TPortsCfgDlg"));
    setWindowTitle(QStringLiteral("Anschlüsse der COM - Schnittstellen"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(QStringLiteral("Stellen Sie die Anschlussadressen der COM - Schnittstellen ein. Ändern Sie "
                                            "diese nur, wenn sie vom Standard abweichen."),
                             this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout();
    for (int i = 0; i < 4; ++i) {
        auto* cb = new QComboBox(this);
        cb->setObjectName(QStringLiteral("COM%1CB").arg(i + 1));
        cb->setEditable(true);
        for (std::uint16_t base : kStandardBases) cb->addItem(baseText(base));
        cb->setToolTip(QStringLiteral("(Standard %1)").arg(baseText(kStandardBases[static_cast<std::size_t>(i)])));
        cb->setProperty("tag", i + 1);
        // Keys can reach the editable box or the line edit inside it, so both need the filter.
        cb->installEventFilter(this);
        cb->lineEdit()->installEventFilter(this);
        // Leaving the field checks it at once, so a wrong text is reported while the user is still
        // at that port.
        connect(cb->lineEdit(), &QLineEdit::editingFinished, this, [this, i] { CheckList(i); });
        COMCB[static_cast<std::size_t>(i)] = cb;
        form->addRow(QStringLiteral("COM %1").arg(i + 1), cb);
    }
    layout->addLayout(form);
    NoComCheckChkBox = new QCheckBox(QStringLiteral(" COM-Schnittstellen nicht überprüfen."), this);
    NoComCheckChkBox->setObjectName(QStringLiteral("NoComCheckChkBox"));
    NoComCheckChkBox->installEventFilter(this);
    layout->addWidget(NoComCheckChkBox);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton(QStringLiteral("Übernehmen"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("OKBtn"));
    auto* cancel = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // All four lists are checked again before the dialog closes, so Bases then reads texts
        // that are list items; a wrong one has been replaced by its port's standard.
        for (int i = 0; i < 4; ++i) CheckList(i);
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Watches the four lists, their line edits and the check box. Returning true swallows the key, so
// it reaches neither the widget nor the dialog.
bool TPortsCfgDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Enter moves on to the next field instead of pressing the dialog's default button.
            focusNextChild();
            return true;
        }
        // The lists offer their items only; the arrows and Tab still move.
        const bool moves = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_Tab ||
                           key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Space || key->key() == Qt::Key_F1;
        if (!moves) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// `index` is the port number minus one and must be 0 to 3. The text has to equal an item exactly:
// for index 1, "2F8" without the "h" is not found, gives the message and becomes "2F8h".
void TPortsCfgDlg::CheckList(int index) {
    QComboBox* cb = COMCB[static_cast<std::size_t>(index)];
    if (cb->findText(cb->currentText()) >= 0) return;
    if (messages_) messages_->ProgMsgBox("Die Anschlussangabe ist inkorrekt!", "", mkFehler, mbOK);
    cb->setCurrentIndex(index); // the port's own standard
    // Sets the visible text as well, so that it matches the item even if that item was already the
    // current one.
    cb->setEditText(cb->itemText(index));
}

// Setting values does not run CheckList. An address without an item has no index to select, so it
// is shown through the edit text alone: 0x2E0 appears as "2E0h".
void TPortsCfgDlg::SetValues(const std::array<std::uint16_t, 4>& bases, bool noComCheck) {
    for (std::size_t i = 0; i < 4; ++i) {
        const QString text = baseText(bases[i]);
        const int at = COMCB[i]->findText(text);
        if (at >= 0)
            COMCB[i]->setCurrentIndex(at);
        else
            COMCB[i]->setEditText(text);
    }
    NoComCheckChkBox->setChecked(noComCheck);
}

// Reads each text as hex without its last character: "2F8h" becomes "2F8" and then 0x2F8. A text
// that does not parse, or a value above 0xFFFF, yields the standard of that port, so the result
// holds four usable numbers in port order.
std::array<std::uint16_t, 4> TPortsCfgDlg::Bases() const {
    std::array<std::uint16_t, 4> out{};
    for (std::size_t i = 0; i < 4; ++i) {
        QString text = COMCB[i]->currentText();
        text.chop(1); // the "h"
        bool ok = false;
        const uint value = text.toUInt(&ok, 16);
        out[i] = ok && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : kStandardBases[i];
    }
    return out;
}

// The caller's two values serve as input and output. They are written only after acceptance, so a
// cancelled dialog leaves both untouched.
bool RunPortsCfgDlg(QWidget* parent, IMessages* messages, std::array<std::uint16_t, 4>& bases, bool& noComCheck,
                    bool formFont) {
    TPortsCfgDlg dlg(parent, messages);
    ApplyFormFont(&dlg, formFont);
    dlg.SetValues(bases, noComCheck);
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    bases = dlg.Bases();
    noComCheck = dlg.NoComCheckChkBox->isChecked();
    return true;
}

// ---- TModemStatusWindow --------------------------------------------------------------------

TModemStatusWindow::TModemStatusWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName(QStringLiteral("TModemStatusWindow"));
    setWindowTitle(QStringLiteral("Modemstatus"));
    // Together with the window flag against focus, this keeps the window from taking the keyboard
    // away from the program the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The lamps sit on an opaque panel filling the window.
    auto* panel = new TMyPanel(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->addWidget(panel);
    auto* grid = new QGridLayout(panel);
    for (std::size_t i = 0; i < kLamps.size(); ++i) {
        auto* lamp = new Lamp(panel);
        lamp->setObjectName(QString::fromLatin1(kLamps[i].label) + QStringLiteral("Lamp"));
        lamp->setToolTip(QString::fromUtf8(kLamps[i].hint));
        auto* label = new QLabel(QString::fromLatin1(kLamps[i].label), panel);
        label->setToolTip(lamp->toolTip());
        grid->addWidget(lamp, 0, static_cast<int>(i), Qt::AlignHCenter);
        grid->addWidget(label, 1, static_cast<int>(i), Qt::AlignHCenter);
        // Only Lamp objects go into this array; the static_cast in SetLeds depends on that.
        lamps_[i] = lamp;
    }
    // Gives each lamp a valid colour before the first paint. It must come after the loop, because
    // SetLeds goes through all eight pointers.
    SetLeds({});
}

// The states are listed in the order of kLamps. An index outside 0 to 7 gives an invalid colour; a
// line that is off takes the button colour of the palette, so its lamp blends into the usual
// surface.
QColor TModemStatusWindow::LampColor(int index) const {
    const bool on[] = {leds_.Ring, leds_.CTS, leds_.DSR, leds_.DCD, leds_.RTS, leds_.DTR, leds_.RxD, leds_.TxD};
    if (index < 0 || index >= 8) return {};
    return on[index] ? QColor(kLamps[static_cast<std::size_t>(index)].on) : palette().color(QPalette::Button);
}

// State and colours are stored even while the window is hidden, so the next show paints the
// current state without another call.
void TModemStatusWindow::SetLeds(const ModemLeds& leds) {
    leds_ = leds;
    for (int i = 0; i < 8; ++i) static_cast<Lamp*>(lamps_[static_cast<std::size_t>(i)])->color = LampColor(i);
    if (isVisible()) update(); // nothing is painted while hidden
}

void TModemStatusWindow::PlaceAtScreenEdge() {
    QScreen* screen = this->screen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    // The size must be settled before the move, since the window's height decides its top edge.
    adjustSize();
    // QRect's bottom is the last row inside the area, hence the +1: with rows 0 to 1039 and a
    // frame 90 high, the top is 1039 - 90 + 1 = 950 and the window fills rows 950 to 1039.
    move(area.left(), area.bottom() - frameGeometry().height() + 1);
}

// Placing at each show follows a changed screen area, but also means that a position the user
// dragged the window to is not kept.
void TModemStatusWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    PlaceAtScreenEdge();
}

// Runs for a close, not for a mere hide(), so hiding the window from code does not call onClosed.
void TModemStatusWindow::closeEvent(QCloseEvent* e) {
    e->accept();
    if (onClosed) onClosed();
}

} // namespace kalmora
