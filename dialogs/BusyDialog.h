#pragma once
// A modal window of a long run that the user cannot close while the run is busy (no border
// icons, Esc and the close request refused), and that lets the interface breathe as it goes.

#include <QDialog>

namespace kalmora {

class TBusyDialog : public QDialog {
    Q_OBJECT
public:
    explicit TBusyDialog(QWidget* parent = nullptr);
    bool Busy() const { return busy_; }

protected:
    void SetBusy(bool busy) { busy_ = busy; }
    // The run is over: the window closes itself once the event loop runs again.
    void Finish();
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool busy_ = false;
};

} // namespace kalmora
